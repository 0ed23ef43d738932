import { useMemo, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { Button, FormError } from '../ui';
import { adminPost, errorText, useTransient } from './adminRequest';
import { checkTemplate, importToken, totpDigits, type TemplatePreview } from './templateRules';

const fieldClass = 'w-full rounded border border-border bg-bg-input px-3 py-2 text-sm text-text-primary';

/** Import of a chat-service server template: fetched by link or pasted, checked, previewed, then confirmed. */
export function TemplateTab() {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const [url, setUrl] = useState('');
  const [fetching, setFetching] = useState(false);
  const [fetchError, setFetchError] = useState<string | null>(null);
  const [text, setText] = useState('');
  // the text the shown result belongs to
  const [checked, setChecked] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [success, showSuccess] = useTransient(5000);
  const check = useMemo(() => (checked === null ? null : checkTemplate(checked)), [checked]);
  // the import opens only for the text as it stands, and only when it passes
  const importable = text.trim() !== '' && checked === text && check?.ok === true;

  const fetchTemplate = async () => {
    setFetchError(null);
    if (!url.trim()) {
      setFetchError('Please enter a Discord template URL');
      return;
    }
    setFetching(true);
    try {
      const reply = await adminPost<{ template?: unknown }>('/api/admin/fetch-template', { url: url.trim() }, 'Failed to fetch template');
      const next = JSON.stringify(reply?.template ?? null, null, 2);
      setText(next);
      setChecked(next);
      setConfirming(false);
    } catch (err) {
      setFetchError(`${errorText(err, 'Failed to fetch template')} — Try using Method 2 (Raw JSON) below instead.`);
    } finally {
      setFetching(false);
    }
  };

  return (
    <div className="flex flex-col gap-5" data-testid="admin-template">
      <section className="flex flex-col gap-2">
        <h4 className="font-semibold">Method 1: Import from URL (Recommended)</h4>
        <div className="flex gap-2">
          <input className={fieldClass} aria-label="Template URL" placeholder="https://discord.new/..." value={url} onChange={(e) => setUrl(e.target.value)} />
          <Button size="sm" onClick={() => void fetchTemplate()} disabled={fetching}>
            {fetching ? 'Fetching...' : 'Fetch Template'}
          </Button>
        </div>
        <FormError error={fetchError} />
      </section>
      <section className="flex flex-col gap-2">
        <h4 className="font-semibold">Method 2: Paste Raw JSON</h4>
        <textarea
          className={`${fieldClass} font-mono`}
          aria-label="Template JSON"
          rows={10}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setConfirming(false);
          }}
        />
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" onClick={() => setChecked(text)} disabled={!text.trim()}>
            Validate Template
          </Button>
          <Button size="sm" variant="danger" onClick={() => setConfirming(true)} disabled={!importable}>
            Import Template
          </Button>
        </div>
      </section>
      {check && checked === text && !check.ok && <FormError error={check.error} />}
      {check && checked === text && check.ok && <Preview preview={check.preview} />}
      {success && (
        <p role="status" className="text-sm text-success">
          {success}
        </p>
      )}
      {confirming && importable && check?.ok && (
        <ConfirmImport
          central={central}
          template={check.template}
          onCancel={() => setConfirming(false)}
          onDone={() => {
            setConfirming(false);
            setText('');
            setChecked(null);
            setUrl('');
            showSuccess('Template imported successfully!');
          }}
        />
      )}
    </div>
  );
}

function Preview({ preview }: { preview: TemplatePreview }) {
  const hoisted = preview.roles.filter((r) => r.hoist).length;
  const nsfw = preview.channels.filter((c) => c.nsfw).length;
  const overwrites = preview.channels.filter((c) => c.overwrites).length;
  return (
    <section className="flex flex-col gap-2 rounded border border-border p-3 text-sm" data-testid="template-preview">
      <h4 className="font-semibold">Template Valid - Preview</h4>
      <p>
        <span className="font-medium">{preview.name}</span>
        {preview.description && <span className="text-text-hint"> — {preview.description}</span>}
      </p>
      <p>{`Roles to import: ${preview.roles.length} (${hoisted} hoisted)`}</p>
      <ul className="ml-4 list-disc">
        {preview.roles.map((r, i) => (
          <li key={i}>
            <span style={r.color ? { color: r.color } : undefined}>{r.name}</span> {r.color ?? '[No color]'}
          </li>
        ))}
      </ul>
      <p>{`Categories: ${preview.categories.length}`}</p>
      <p>{`Channels: ${preview.channels.length} (${nsfw} NSFW, ${overwrites} with permission overwrites)`}</p>
      {preview.warnings.length > 0 && (
        <ul className="ml-4 list-disc text-warning" data-testid="template-warnings">
          {preview.warnings.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      )}
      <p className="rounded border border-danger px-3 py-2">
        Importing replaces this realm's structure: all current text and voice channels and categories are deleted, all roles except the default member role are removed, and the realm is renamed and rebuilt from this template.
      </p>
    </section>
  );
}

function ConfirmImport({ central, template, onCancel, onDone }: { central: boolean; template: unknown; onCancel: () => void; onDone: () => void }) {
  const [token, setToken] = useState('');
  const [totp, setTotp] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const generate = async () => {
    setError(null);
    try {
      await adminPost('/api/admin/generate-import-token', {}, 'Failed to generate token');
      setNote('Token generated! Check your server console for the verification token.');
    } catch (err) {
      setError(errorText(err, 'Failed to generate token'));
    }
  };

  const proceed = async () => {
    setError(null);
    let proof: { verificationToken: string } | { totp: string };
    if (central) {
      const digits = totpDigits(totp);
      if (!digits) {
        setError('Please enter a valid 6-digit TOTP code');
        return;
      }
      proof = { totp: digits };
    } else {
      const value = importToken(token);
      if (!value) {
        setError('Please enter the verification token from your server console');
        return;
      }
      proof = { verificationToken: value };
    }
    setBusy(true);
    try {
      await adminPost('/api/admin/import-template', { template, ...proof }, 'Failed to import template');
      onDone();
    } catch (err) {
      setError(errorText(err, 'Failed to import template'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section role="alertdialog" aria-label="Confirm Template Import" className="flex flex-col gap-3 rounded border border-danger p-4 text-sm">
      <h4 className="font-semibold">Confirm Template Import</h4>
      <p>
        This import is destructive: it deletes all current voice and text channels and categories, removes all roles except the default member role, renames the server and rebuilds it from the
        template.
      </p>
      <p className="font-semibold">This cannot be undone! Make sure you have a backup if needed.</p>
      {central ? (
        <label className="flex flex-col gap-1">
          <span>TOTP code</span>
          <input className={fieldClass} inputMode="numeric" aria-label="TOTP code" value={totp} onChange={(e) => setTotp(e.target.value)} />
        </label>
      ) : (
        <>
          <div>
            <Button size="sm" variant="secondary" onClick={() => void generate()}>
              Generate Token
            </Button>
          </div>
          {note && <p className="text-success">{note}</p>}
          <label className="flex flex-col gap-1">
            <span>Verification token</span>
            <input className={`${fieldClass} uppercase`} aria-label="Verification token" maxLength={8} value={token} onChange={(e) => setToken(e.target.value.toUpperCase())} />
          </label>
          <p className="text-xs text-text-hint">The token is displayed in your server console and expires in 10 minutes.</p>
        </>
      )}
      <FormError error={error} />
      <div className="flex gap-2">
        <Button size="sm" variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button size="sm" variant="danger" onClick={() => void proceed()} disabled={busy}>
          I Understand, Proceed with Import
        </Button>
      </div>
    </section>
  );
}
