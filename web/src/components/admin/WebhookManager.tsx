import { useCallback, useState } from 'react';
import { api } from '../../api';
import { Button, Checkbox, FormError } from '../ui';
import { adminCall, adminGet, adminPost, asList, errorText } from './adminRequest';
import { deliveryLabel, defaultWebhookForm, formOfWebhook, ipLockText, readWebhooks, webhookBody, type Webhook, type WebhookForm, type WebhookMode, type WebhookScope } from './webhookRules';
import { SecretNoticeBox, readSecretReply, useWebhookList, type SecretNotice } from './WebhooksTab';

export interface WebhookManagerProps {
  scopeType: WebhookScope;
  scopeId: string;
  title: string;
  description: string;
}

const fieldClass = 'w-full rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';
const MODE_TITLE: Record<WebhookMode, string> = { simple: 'Simple', secured: 'Secured Webhooks' };

/** The webhooks of one channel or category: create, edit and manage them by mode. */
export function WebhookManager({ scopeType, scopeId, title, description }: WebhookManagerProps) {
  const base = `/api/${scopeType === 'category' ? 'categories' : 'channels'}/${encodeURIComponent(scopeId)}/webhooks`;
  const [mode, setMode] = useState<WebhookMode>('simple');
  const [form, setForm] = useState<WebhookForm>(() => defaultWebhookForm('simple'));
  const [editingId, setEditingId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<SecretNotice | null>(null);

  const fetchHooks = useCallback(async () => readWebhooks(asList(await adminGet(base, 'Failed to load webhooks'), 'webhooks'), scopeType), [base, scopeType]);
  const { hooks, reload } = useWebhookList(fetchHooks, setError);

  const switchMode = (next: WebhookMode) => {
    setMode(next);
    setEditingId(null);
    setForm(defaultWebhookForm(next));
  };
  const clear = () => {
    setEditingId(null);
    setForm(defaultWebhookForm(mode));
  };

  const act = async (call: () => Promise<unknown>, fallback: string) => {
    setError(null);
    try {
      await call();
      await reload();
    } catch (err) {
      setError(errorText(err, fallback));
    }
  };

  const save = async () => {
    if (!form.name.trim()) {
      setError('Webhook name required');
      return;
    }
    setSaving(true);
    const body = webhookBody(form, scopeType);
    await act(async () => {
      if (editingId) {
        await adminCall(() => api.patch(`${base}/${encodeURIComponent(editingId)}`, body), 'Failed to save webhook');
      } else {
        const reply = await adminPost(base, body, 'Failed to save webhook');
        setNotice(readSecretReply(reply, { name: body.name, authMode: body.authMode } as Webhook));
      }
      clear();
    }, 'Failed to save webhook');
    setSaving(false);
  };

  const path = (w: Webhook) => `${base}/${encodeURIComponent(w.id)}`;
  const check = (label: string, key: 'inboundEnabled' | 'outboundEnabled' | 'ipLockEnabled' | 'actionAllowed', disabled = false) => (
    <label className="flex items-center gap-2">
      <Checkbox checked={form[key]} disabled={disabled} onChange={(e) => setForm({ ...form, [key]: e.target.checked })} />
      {label}
    </label>
  );
  const shown = (hooks ?? []).filter((w) => w.authMode === mode);

  return (
    <section className="flex flex-col gap-3 text-sm" data-testid="webhook-manager">
      <div>
        <h4 className="font-semibold">{title}</h4>
        <p className="text-text-hint">{description}</p>
      </div>
      <div className="flex gap-2" role="tablist">
        {(['simple', 'secured'] as const).map((m) => (
          <Button key={m} size="sm" role="tab" aria-selected={mode === m} variant={mode === m ? 'primary' : 'secondary'} onClick={() => switchMode(m)}>
            {m === 'simple' ? '🔓 Simple' : '🔒 Secured Webhooks'}
          </Button>
        ))}
      </div>
      {notice && (
        <SecretNoticeBox
          notice={notice}
          title={notice.authMode === 'simple' ? 'Save this simple webhook URL now' : 'Save this secured webhook secret now'}
          note={`${notice.name} will not show the full secret again after you close this panel.`}
          onCopyFailed={setError}
          onClose={() => setNotice(null)}
        />
      )}
      <div className="flex flex-col gap-2 rounded border border-border p-3">
        <p className="font-medium">{`${editingId ? 'Edit' : 'Create'} ${MODE_TITLE[mode]}`}</p>
        <p className="text-xs text-text-hint">
          {mode === 'simple'
            ? 'Simple webhooks work with tools that only accept a plain URL. Choose which inbound actions are allowed.'
            : 'Secured webhooks require signed requests and optionally support outbound callbacks.'}
        </p>
        <label className="flex flex-col gap-1">
          <span>Webhook Name</span>
          <input className={fieldClass} placeholder={mode === 'simple' ? 'Support Plugin' : 'Support Bridge'} value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        </label>
        {check('Enable inbound requests', 'inboundEnabled', mode === 'simple')}
        {mode === 'simple' ? (
          <>
            <p className="font-medium">Allowed Actions</p>
            {check('Lock to first caller IP', 'ipLockEnabled')}
            <p className="text-xs text-text-hint">Enabled by default. The first successful request binds this webhook to that source IP until you reset it.</p>
          </>
        ) : (
          <>
            {check('Enable outbound callbacks', 'outboundEnabled')}
            <label className="flex flex-col gap-1">
              <span>Callback URL</span>
              <input className={fieldClass} placeholder="https://example.com/webhooks/vantoria" value={form.callbackUrl} onChange={(e) => setForm({ ...form, callbackUrl: e.target.value })} />
            </label>
          </>
        )}
        {check(scopeType === 'category' ? 'Allow create or reuse channel in this category' : 'Allow message posting in this channel', 'actionAllowed')}
        <FormError error={error} />
        <div className="flex gap-2">
          <Button size="sm" onClick={() => void save()} disabled={saving}>
            {saving ? 'Saving…' : editingId ? 'Update Webhook' : 'Create Webhook'}
          </Button>
          <Button size="sm" variant="ghost" onClick={clear}>
            Clear
          </Button>
        </div>
      </div>
      {hooks === null && !error && <p className="text-text-hint">Loading webhooks…</p>}
      {hooks !== null && shown.length === 0 && <p className="text-text-hint">{`No ${mode} webhooks configured yet.`}</p>}
      {shown.map((w) => (
        <div key={w.id} className="flex flex-col gap-1 rounded border border-border p-3" data-testid={`managed-webhook-${w.name}`}>
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-semibold">
              {w.authMode === 'simple' ? '🔓' : '🔒'} {w.name}
            </span>
            <span className="rounded bg-bg-hover px-1.5 text-xs">{MODE_TITLE[w.authMode]}</span>
            <span className="rounded bg-bg-hover px-1.5 text-xs">{w.inboundEnabled ? 'Inbound On' : 'Inbound Off'}</span>
            {w.authMode === 'secured' && <span className="rounded bg-bg-hover px-1.5 text-xs">{w.outboundEnabled ? 'Outbound On' : 'Outbound Off'}</span>}
            <span className="rounded bg-bg-hover px-1.5 text-xs">{deliveryLabel(w.lastDeliveryStatus)}</span>
          </div>
          <p>
            <span className="text-text-hint">Inbound Endpoint: </span>
            <span className="break-all font-mono">{w.inboundUrl ?? 'Inbound disabled'}</span>
          </p>
          <p>
            <span className="text-text-hint">Secret Preview: </span>
            <span className="font-mono">{w.secretPreview ?? 'Unavailable'}</span>
          </p>
          <p className="text-text-hint">{w.authMode === 'simple' ? 'URL-only mode for plugins that just want a webhook URL.' : 'Signed requests required. Regenerate to show a new full secret once.'}</p>
          <p>
            <span className="text-text-hint">Behavior: </span>
            {scopeType === 'category' ? (w.actionAllowed ? 'Can create or reuse channels' : 'Channel creation disabled') : w.actionAllowed ? 'Can post messages' : 'Posting disabled'}
            {w.authMode === 'simple' && ` · IP lock: ${ipLockText(w)}`}
          </p>
          {w.authMode === 'secured' && w.callbackUrl && <p>{`Callback URL: ${w.callbackUrl}`}</p>}
          <div className="flex flex-wrap gap-2 pt-1">
            <Button
              size="sm"
              variant="secondary"
              onClick={() => {
                setEditingId(w.id);
                setForm(formOfWebhook(w));
              }}
            >
              Edit
            </Button>
            <Button size="sm" variant="secondary" onClick={() => void act(() => adminCall(() => api.patch(path(w), { enabled: !w.enabled }), 'Failed to update webhook'), 'Failed to update webhook')}>
              {w.enabled ? 'Disable' : 'Enable'}
            </Button>
            <Button
              size="sm"
              variant="secondary"
              onClick={() => void act(async () => setNotice(readSecretReply(await adminPost(`${path(w)}/regenerate-secret`, {}, 'Failed to regenerate secret'), w)), 'Failed to regenerate secret')}
            >
              Secret
            </Button>
            {w.authMode === 'simple' && w.ipLockEnabled && (
              <Button size="sm" variant="secondary" onClick={() => void act(() => adminCall(() => api.patch(path(w), { resetIpLock: true }), 'Failed to reset IP lock'), 'Failed to reset IP lock')}>
                Reset IP Lock
              </Button>
            )}
            <Button size="sm" variant="danger" onClick={() => void act(() => adminCall(() => api.delete(path(w)), 'Failed to delete webhook'), 'Failed to delete webhook')}>
              Delete
            </Button>
          </div>
        </div>
      ))}
    </section>
  );
}
