import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api';
import { formatMessageTime } from '../../settings/clock';
import { Button, Checkbox, FormError, Select } from '../ui';
import { adminCall, adminGet, adminPost, asList, errorText } from './adminRequest';
import { behaviorText, deliveryLabel, formOfWebhook, ipLockText, readWebhooks, webhookBody, type Webhook, type WebhookForm, type WebhookMode } from './webhookRules';

const fieldClass = 'w-full rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';
const MODE_BADGE: Record<WebhookMode, string> = { simple: '🔓 Simple', secured: '🔒 Secured Webhooks' };

const fetchWebhooks = async () => readWebhooks(asList(await adminGet('/api/admin/webhooks', 'Failed to load webhooks'), 'webhooks'));

/** A secret shown once: held only by this notice, never stored or logged. */
export interface SecretNotice {
  name: string;
  authMode: WebhookMode;
  inboundUrl: string | null;
  secret: string;
}

export function readSecretReply(reply: unknown, fallback: Webhook): SecretNotice | null {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  const w = typeof r.webhook === 'object' && r.webhook !== null ? (r.webhook as Record<string, unknown>) : {};
  if (typeof r.signingSecret !== 'string' || r.signingSecret === '') return null;
  return {
    name: typeof w.name === 'string' ? w.name : fallback.name,
    authMode: w.authMode === 'simple' ? 'simple' : w.authMode === 'secured' ? 'secured' : fallback.authMode,
    inboundUrl: typeof w.inboundUrl === 'string' ? w.inboundUrl : null,
    secret: r.signingSecret,
  };
}

async function copy(value: string | null, onFail: (text: string) => void) {
  if (!value) return;
  try {
    await navigator.clipboard.writeText(value);
  } catch {
    onFail('Failed to copy to clipboard');
  }
}

/** The one-time notice of a webhook's URL and secret. */
export function SecretNoticeBox({ notice, title, note, onCopyFailed, onClose }: { notice: SecretNotice; title: string; note: string; onCopyFailed: (text: string) => void; onClose: () => void }) {
  return (
    <div role="alert" className="flex flex-col gap-2 rounded border border-warning p-3" data-testid="webhook-secret-notice">
      <p className="font-semibold">{title}</p>
      <p className="text-xs text-text-hint">{note}</p>
      {notice.inboundUrl && (
        <div className="flex items-center gap-2">
          <span className="text-text-hint">Inbound URL</span>
          <code className="min-w-0 flex-1 break-all">{notice.inboundUrl}</code>
          <Button size="sm" variant="secondary" onClick={() => void copy(notice.inboundUrl, onCopyFailed)}>
            Copy URL
          </Button>
        </div>
      )}
      <div className="flex items-center gap-2">
        <span className="text-text-hint">{notice.authMode === 'simple' ? 'URL Token' : 'Signing Secret'}</span>
        <code className="min-w-0 flex-1 break-all">{notice.secret}</code>
        <Button size="sm" variant="secondary" onClick={() => void copy(notice.secret, onCopyFailed)}>
          Copy Secret
        </Button>
      </div>
      <div>
        <Button size="sm" variant="ghost" onClick={onClose}>
          Close
        </Button>
      </div>
    </div>
  );
}

/**
 * The webhooks `fetchHooks` answers: loaded when it changes (a reply for an
 * earlier one is dropped) and again by `reload`; a failed load goes to `onError`.
 */
export function useWebhookList(fetchHooks: () => Promise<Webhook[]>, onError: (text: string) => void) {
  const [hooks, setHooks] = useState<Webhook[] | null>(null);
  const reload = useCallback(() => fetchHooks().then(setHooks, (err: unknown) => onError(errorText(err, 'Failed to load webhooks'))), [fetchHooks, onError]);
  useEffect(() => {
    let live = true;
    fetchHooks().then(
      (next) => live && setHooks(next),
      (err: unknown) => live && onError(errorText(err, 'Failed to load webhooks')),
    );
    return () => {
      live = false;
    };
  }, [fetchHooks, onError]);
  return { hooks, reload };
}

/** Every webhook of the realm in one list: edit, enable, new secret, IP lock reset, delete. */
export function WebhooksTab() {
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: string; form: WebhookForm } | null>(null);
  const [notice, setNotice] = useState<SecretNotice | null>(null);
  const { hooks, reload } = useWebhookList(fetchWebhooks, setError);

  const act = async (call: () => Promise<unknown>, fallback: string) => {
    setError(null);
    try {
      await call();
      await reload();
      return true;
    } catch (err) {
      setError(errorText(err, fallback));
      return false;
    }
  };
  const path = (w: Webhook) => `/api/admin/webhooks/${encodeURIComponent(w.id)}`;
  const patch = (w: Webhook, body: unknown, fallback: string) => act(() => adminCall(() => api.patch(path(w), body), fallback), fallback);

  const save = async (w: Webhook) => {
    if (!editing) return;
    if (!editing.form.name.trim()) {
      setError('Webhook name required');
      return;
    }
    if (await patch(w, webhookBody(editing.form, w.scopeType), 'Failed to save webhook')) setEditing(null);
  };

  const regenerate = (w: Webhook) =>
    act(async () => {
      const reply = await adminPost(`${path(w)}/regenerate-secret`, {}, 'Failed to regenerate secret');
      setNotice(readSecretReply(reply, w));
    }, 'Failed to regenerate secret');

  if (!hooks) return error ? <FormError error={error} className="rounded border border-danger p-3 text-sm" /> : <p className="text-sm text-text-hint">Loading webhooks…</p>;

  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="admin-webhooks">
      <p className="text-text-hint">See all category and channel webhooks, edit them, or remove them from one place.</p>
      <FormError error={error} />
      {notice && (
        <SecretNoticeBox
          notice={notice}
          title={notice.authMode === 'simple' ? 'Simple webhook URL refreshed' : 'Secured webhook secret refreshed'}
          note={`${notice.name} will not show the full secret again after this panel is dismissed.`}
          onCopyFailed={setError}
          onClose={() => setNotice(null)}
        />
      )}
      {hooks.length === 0 && <p className="text-text-hint">No webhooks created yet</p>}
      {hooks.map((w) => (
        <div key={w.id} className="flex flex-col gap-1 rounded border border-border p-3" data-testid={`webhook-${w.name}`}>
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-semibold">{w.name}</span>
            <span className="rounded bg-bg-hover px-1.5 text-xs">{MODE_BADGE[w.authMode]}</span>
            <span className="rounded bg-bg-hover px-1.5 text-xs">{`${w.scopeType === 'category' ? 'Category' : 'Channel'}: ${w.scopeName ?? ''}`}</span>
            {!w.enabled && <span className="rounded bg-danger/30 px-1.5 text-xs">Disabled</span>}
          </div>
          <p>
            <span className="text-text-hint">Inbound URL: </span>
            <span className="break-all font-mono">{w.inboundUrl ?? 'Inbound disabled'}</span>
          </p>
          <p>
            <span className="text-text-hint">Behavior: </span>
            {behaviorText(w)}
            {' · '}
            {w.authMode === 'simple' ? `IP lock: ${ipLockText(w)}` : `Outbound: ${w.outboundEnabled ? 'Enabled' : 'Disabled'}`}
          </p>
          <p>
            <span className="text-text-hint">Secret Preview: </span>
            <span className="font-mono">{w.secretPreview ?? 'Unavailable'}</span>
          </p>
          <p>
            <span className="text-text-hint">Delivery: </span>
            {deliveryLabel(w.lastDeliveryStatus)} · {w.lastDeliveryAt !== null ? formatMessageTime(w.lastDeliveryAt) : 'Never'}
            {w.lastDeliveryError && <span className="text-danger"> · {w.lastDeliveryError}</span>}
          </p>
          {editing?.id === w.id ? (
            <WebhookEditor
              webhook={w}
              form={editing.form}
              onChange={(form) => setEditing({ id: w.id, form })}
              onSave={() => void save(w)}
              onCancel={() => setEditing(null)}
            />
          ) : (
            <div className="flex flex-wrap gap-2 pt-1">
              <Button size="sm" variant="secondary" onClick={() => setEditing({ id: w.id, form: formOfWebhook(w) })}>
                Edit
              </Button>
              <Button size="sm" variant="secondary" onClick={() => void patch(w, { enabled: !w.enabled }, 'Failed to update webhook')}>
                {w.enabled ? 'Disable' : 'Enable'}
              </Button>
              <Button size="sm" variant="secondary" onClick={() => void regenerate(w)}>
                Secret
              </Button>
              {w.authMode === 'simple' && w.ipLockEnabled && (
                <Button size="sm" variant="secondary" onClick={() => void patch(w, { resetIpLock: true }, 'Failed to reset IP lock')}>
                  Reset IP Lock
                </Button>
              )}
              <Button size="sm" variant="danger" onClick={() => void act(() => adminCall(() => api.delete(path(w)), 'Failed to delete webhook'), 'Failed to delete webhook')}>
                Delete
              </Button>
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

function WebhookEditor({ webhook, form, onChange, onSave, onCancel }: { webhook: Webhook; form: WebhookForm; onChange: (f: WebhookForm) => void; onSave: () => void; onCancel: () => void }) {
  const check = (label: string, key: 'inboundEnabled' | 'outboundEnabled' | 'ipLockEnabled' | 'actionAllowed') => (
    <label className="flex items-center gap-2">
      <Checkbox checked={form[key]} onChange={(e) => onChange({ ...form, [key]: e.target.checked })} />
      {label}
    </label>
  );
  return (
    <div className="flex flex-col gap-2 border-t border-border pt-2" data-testid="webhook-editor">
      <label className="flex flex-col gap-1">
        <span>Webhook Name</span>
        <input className={fieldClass} value={form.name} onChange={(e) => onChange({ ...form, name: e.target.value })} />
      </label>
      <label className="flex flex-col gap-1">
        <span>Mode</span>
        <Select
          className={fieldClass}
          value={form.authMode}
          onChange={(e) => {
            const authMode = e.target.value === 'simple' ? 'simple' : 'secured';
            onChange({ ...form, authMode, ipLockEnabled: authMode === 'simple' ? true : form.ipLockEnabled });
          }}
        >
          <option value="simple">Simple</option>
          <option value="secured">Secured Webhooks</option>
        </Select>
      </label>
      {form.authMode === 'secured' ? (
        <>
          {check('Inbound enabled', 'inboundEnabled')}
          {check('Outbound enabled', 'outboundEnabled')}
          <label className="flex flex-col gap-1">
            <span>Callback URL</span>
            <input className={fieldClass} placeholder="https://example.com/webhooks/vantoria" value={form.callbackUrl} onChange={(e) => onChange({ ...form, callbackUrl: e.target.value })} />
          </label>
        </>
      ) : (
        <>
          {check('Lock to first caller IP', 'ipLockEnabled')}
          <p className="text-xs text-text-hint">Enabled by default. The first successful request binds this webhook URL to that source IP until it is reset.</p>
          {webhook.lockedIp && <p className="text-xs text-text-hint">{`Current locked IP: ${webhook.lockedIp}`}</p>}
        </>
      )}
      {check(webhook.scopeType === 'category' ? 'Allow create/reuse channels' : 'Allow channel posting', 'actionAllowed')}
      <div className="flex gap-2">
        <Button size="sm" onClick={onSave}>
          Save
        </Button>
        <Button size="sm" variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
      </div>
    </div>
  );
}
