import { useRef, useState, type FormEvent } from 'react';
import { createAuthenticatedApi } from '../../api/central';
import { failureText } from '../../api/errors';
import { Button } from '../ui';
import { Section } from './kit';

// Central staff tools: resetting another account's authenticator. The new
// secret is shown once, here, for the staff member to pass on; nothing of it
// is kept when the tab closes.

interface ResetResult {
  username: string;
  qrCode: string | null;
  manualCode: string;
}

const text = (x: unknown): string | null => (typeof x === 'string' && x !== '' ? x : null);

export function CentralStaffTab() {
  const [username, setUsername] = useState('');
  const [confirming, setConfirming] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ResetResult | null>(null);
  const codeField = useRef<HTMLInputElement>(null);

  const ask = (e?: FormEvent) => {
    e?.preventDefault();
    const name = username.trim();
    if (!name) return;
    setError(null);
    setCode('');
    setConfirming(name);
  };

  const confirm = async (e: FormEvent) => {
    e.preventDefault();
    if (confirming === null || !/^\d{6}$/.test(code) || busy) return;
    setBusy(true);
    setError(null);
    try {
      const { data } = await createAuthenticatedApi().post('/api/admin/reset-2fa', { username: confirming, totpCode: code });
      const reply = (typeof data === 'object' && data !== null ? data : {}) as Record<string, unknown>;
      setResult({ username: text(reply.username) ?? confirming, qrCode: text(reply.qrCode), manualCode: text(reply.manualCode) ?? '' });
      setUsername('');
      setCode('');
      setConfirming(null);
    } catch (failure) {
      setError(failureText(failure, 'Failed to reset 2FA. Please try again.'));
      setCode('');
      requestAnimationFrame(() => codeField.current?.focus());
    } finally {
      setBusy(false);
    }
  };

  return (
    <Section title="Central Staff Control" description="Admin tools for managing central accounts.">
      <div className="flex flex-col gap-2 rounded-md bg-bg-input/40 p-3 text-sm" data-testid="staff-reset-2fa">
        <h5 className="font-semibold">Reset User 2FA</h5>
        <p className="text-xs text-text-hint">
          Generates a new 2FA secret for the specified user. Share the QR code or manual code with them so they can re-enrol their authenticator app.
        </p>
        {confirming === null ? (
          <form className="flex gap-2" onSubmit={ask}>
            <input aria-label="Username" placeholder="Username" className="flex-1 rounded bg-bg-input px-2 py-1" value={username} onChange={(e) => setUsername(e.target.value)} />
            <Button type="submit" size="sm" disabled={username.trim() === ''}>
              Reset 2FA
            </Button>
          </form>
        ) : (
          <form className="flex flex-col gap-2" onSubmit={(e) => void confirm(e)}>
            <p>
              Enter your 2FA code to confirm reset for <strong>{confirming}</strong>.
            </p>
            <input
              ref={codeField}
              aria-label="2FA code"
              autoFocus
              inputMode="numeric"
              placeholder="000000"
              className="w-32 rounded bg-bg-input px-2 py-1 font-mono tracking-widest"
              value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))}
            />
            <div className="flex gap-2">
              <Button type="submit" size="sm" disabled={busy || !/^\d{6}$/.test(code)}>
                {busy ? 'Confirming…' : 'Confirm Reset'}
              </Button>
              <Button
                type="button"
                size="sm"
                variant="secondary"
                disabled={busy}
                onClick={() => {
                  setConfirming(null);
                  setCode('');
                  setError(null);
                }}
              >
                Cancel
              </Button>
            </div>
          </form>
        )}
        {error && (
          <p role="alert" className="text-red-400">
            {error}
          </p>
        )}
        {result && (
          <div className="flex flex-col gap-2" data-testid="staff-reset-result" role="status">
            <p className="text-green-400">2FA reset for {result.username}. Share the QR code or manual key below.</p>
            {result.qrCode && <img src={result.qrCode} alt="New 2FA QR Code" className="h-48 w-48 bg-white p-2" />}
            <p>
              Manual key: <code className="select-all break-all">{result.manualCode}</code>
            </p>
          </div>
        )}
      </div>
    </Section>
  );
}
