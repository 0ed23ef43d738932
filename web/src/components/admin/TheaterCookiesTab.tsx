import { useCallback, useEffect, useState } from 'react';
import { isDesktop } from '../../lib/desktop';
import { formatMessageTime } from '../../stores/clock';
import { Button, FormError } from '../ui';
import { adminDelete, adminGet, adminPut, confirmAction, errorText } from './adminRequest';

interface CookieStatus {
  hasCookies: boolean;
  source: string | null;
  cookieCount: number;
  updatedAt: number | null;
  updatedBy: string | null;
}

export function readCookieStatus(reply: unknown): CookieStatus {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  const get = (k: string) => (Object.hasOwn(r, k) ? r[k] : undefined);
  const count = get('cookieCount');
  const at = get('updatedAt');
  return {
    hasCookies: get('hasCookies') === true,
    source: typeof get('source') === 'string' ? (get('source') as string) : null,
    cookieCount: typeof count === 'number' && Number.isFinite(count) ? count : 0,
    updatedAt: typeof at === 'number' && Number.isFinite(at) ? at : null,
    updatedBy: typeof get('updatedBy') === 'string' ? (get('updatedBy') as string) : null,
  };
}

const PATH = '/api/admin/theater-youtube-cookies';
const fetchStatus = async () => readCookieStatus(await adminGet(PATH, 'Failed to load Theater YouTube cookie status'));

/** The realm's cookie file for its video downloader: status, manual import of a cookies.txt export, removal. */
export function TheaterCookiesTab() {
  const [status, setStatus] = useState<CookieStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const refresh = useCallback(() => fetchStatus().then(setStatus, (err: unknown) => setError(errorText(err, 'Failed to load Theater YouTube cookie status'))), []);

  useEffect(() => {
    let live = true;
    fetchStatus().then(
      (next) => live && setStatus(next),
      (err: unknown) => live && setError(errorText(err, 'Failed to load Theater YouTube cookie status')),
    );
    return () => {
      live = false;
    };
  }, []);

  const importFile = async () => {
    setError(null);
    setMessage(null);
    if (!text.trim()) {
      setError('Paste a Netscape cookies.txt export first.');
      return;
    }
    setBusy(true);
    try {
      const next = readCookieStatus(await adminPut(PATH, { cookieText: text, source: 'manual_import' }, 'Failed to import the cookie file'));
      setText('');
      setMessage(`Imported ${next.cookieCount} YouTube cookies to the server.`);
      await refresh();
    } catch (err) {
      setError(errorText(err, 'Failed to import the cookie file'));
    } finally {
      setBusy(false);
    }
  };

  const revoke = async () => {
    if (!confirmAction('Remove the YouTube cookie file from this server?')) return;
    setError(null);
    setMessage(null);
    try {
      await adminDelete(PATH, 'Failed to remove the server-side cookie file');
      setMessage('Removed the server-side YouTube cookie file.');
      await refresh();
    } catch (err) {
      setError(errorText(err, 'Failed to remove the server-side cookie file'));
    }
  };

  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="admin-theater-cookies">
      <section className="flex flex-col gap-1 rounded border border-border p-3" data-testid="cookie-status">
        {status === null ? (
          <p className="text-text-muted">{error ? '' : 'Loading...'}</p>
        ) : status.hasCookies ? (
          <>
            <p>{`${status.cookieCount} cookies stored (${status.source ?? 'unknown source'})`}</p>
            {status.updatedAt !== null && <p className="text-text-muted">{`Updated ${formatMessageTime(status.updatedAt)}${status.updatedBy ? ` by ${status.updatedBy}` : ''}`}</p>}
          </>
        ) : (
          <p className="text-text-muted">No YouTube cookie file on this server.</p>
        )}
        <div className="flex gap-2 pt-1">
          <Button size="sm" variant="secondary" onClick={() => void refresh()}>
            Refresh
          </Button>
          {status?.hasCookies && (
            <Button size="sm" variant="danger" onClick={() => void revoke()}>
              Revoke Server Cookies
            </Button>
          )}
        </div>
      </section>
      {!isDesktop() && <p className="text-text-muted">One-click authorization is available only in the Vantoria desktop app. Use the manual import section below when you are in a browser.</p>}
      <section className="flex flex-col gap-2">
        <h4 className="font-semibold">Manual import</h4>
        <textarea className="rounded border border-border bg-bg-input px-3 py-2 font-mono" aria-label="Cookie file" rows={6} value={text} onChange={(e) => setText(e.target.value)} />
        <div>
          <Button size="sm" onClick={() => void importFile()} disabled={busy}>
            Import Cookie File
          </Button>
        </div>
      </section>
      <FormError error={error} />
      {message && (
        <p role="status" className="text-success">
          {message}
        </p>
      )}
    </div>
  );
}
