import { useCallback, useEffect, useRef, useState } from 'react';
import { desktopResult, isDesktop } from '../../lib/desktop';
import { formatMessageTime } from '../../settings/clock';
import { Button, FormError, Modal } from '../ui';
import { adminDelete, adminGet, adminPut, confirmAction, errorText } from './adminRequest';
import { CLOSE_AFTER_SYNC_MS, POLL_LIMIT_MS, POLL_MS, SIGN_IN_TIMED_OUT, desktopFailure, readDesktopStatus, readExport, type DesktopCookieStatus } from './cookieRules';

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
const fetchServerStatus = async () => readCookieStatus(await adminGet(PATH, 'Failed to load Theater YouTube cookie status'));
const fetchDesktopStatus = async () => readDesktopStatus(await desktopResult('theaterYouTubeCookieStatus'));

interface Statuses {
  server: CookieStatus;
  desktop: DesktopCookieStatus | null;
}

/** The server's status and, in the program, the desktop session's, read together. */
async function fetchStatus(): Promise<Statuses> {
  const [server, desktop] = await Promise.all([
    fetchServerStatus(),
    isDesktop() ? fetchDesktopStatus().catch(() => Promise.reject(new Error('Failed to load Theater YouTube cookie status'))) : Promise.resolve(null),
  ]);
  return { server, desktop };
}

/** The realm's cookie file for its video downloader: status, manual import of a cookies.txt export, removal. */
export function TheaterCookiesTab() {
  const [statuses, setStatuses] = useState<Statuses | null>(null);
  const status = statuses?.server ?? null;
  const [syncing, setSyncing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const refresh = useCallback(() => fetchStatus().then(setStatuses, (err: unknown) => setError(errorText(err, 'Failed to load Theater YouTube cookie status'))), []);

  useEffect(() => {
    let live = true;
    fetchStatus().then(
      (next) => live && setStatuses(next),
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

  // stable, so that the sync dialog's wait is not restarted by a render of this tab
  const closeSync = useCallback(() => setSyncing(false), []);
  const synced = useCallback(
    (text: string) => {
      setError(null);
      setMessage(text);
      void refresh();
    },
    [refresh],
  );

  const clearDesktop = async () => {
    setError(null);
    setMessage(null);
    const fallback = 'Failed to clear the desktop YouTube session';
    let failure: string | null;
    try {
      failure = desktopFailure(await desktopResult('theaterYouTubeCookieClear'), fallback);
    } catch (err) {
      failure = err instanceof Error && err.message ? err.message : fallback;
    }
    if (failure) {
      setError(failure);
      return;
    }
    await refresh();
    setMessage('Cleared the Vantoria desktop YouTube authorization session.');
  };

  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="admin-theater-cookies">
      <section className="flex flex-col gap-1 rounded border border-border p-3" data-testid="cookie-status">
        {status === null ? (
          <p className="text-text-hint">{error ? '' : 'Loading...'}</p>
        ) : status.hasCookies ? (
          <>
            <p>{`${status.cookieCount} cookies stored (${status.source ?? 'unknown source'})`}</p>
            {status.updatedAt !== null && <p className="text-text-hint">{`Updated ${formatMessageTime(status.updatedAt)}${status.updatedBy ? ` by ${status.updatedBy}` : ''}`}</p>}
          </>
        ) : (
          <p className="text-text-hint">No YouTube cookie file on this server.</p>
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
      {isDesktop() ? (
        <section className="flex flex-col gap-2 rounded border border-border p-3" data-testid="desktop-cookie-session">
          <h4 className="font-semibold">Desktop session</h4>
          <p className="text-text-hint">
            {statuses?.desktop?.loggedIn ? `Signed in to YouTube (${statuses.desktop.cookieCount} cookies).` : 'Not signed in to YouTube in the desktop app.'}
          </p>
          <div className="flex gap-2">
            <Button size="sm" onClick={() => setSyncing(true)}>
              Sync from Desktop App
            </Button>
            <Button size="sm" variant="secondary" onClick={() => void clearDesktop()}>
              Clear Desktop Session
            </Button>
          </div>
        </section>
      ) : (
        <p className="text-text-hint">One-click authorization is available only in the Vantoria desktop app. Use the manual import section below when you are in a browser.</p>
      )}
      {syncing && (
        <DesktopSyncDialog onClose={closeSync} onSynced={synced} />
      )}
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

type SyncStep = 'intro' | 'waiting' | 'syncing' | 'done';

/** One-click sync: the program's YouTube sign-in window, then its cookies handed to the realm. */
function DesktopSyncDialog({ onClose, onSynced }: { onClose: () => void; onSynced: (text: string) => void }) {
  const [step, setStep] = useState<SyncStep>('intro');
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const synced = useRef(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const sync = useCallback(async () => {
    setStep('syncing');
    setError(null);
    try {
      const exported = readExport(await desktopResult('theaterYouTubeCookieExport').catch(() => null));
      if ('error' in exported) throw new Error(exported.error);
      // the cookie file goes straight to the realm; it is kept nowhere on this side
      const reply = readCookieStatus(await adminPut(PATH, { cookieText: exported.cookieText, source: 'desktop_session' }, 'Failed to sync the desktop YouTube session'));
      const text = `Synced ${reply.cookieCount || exported.cookieCount} YouTube cookies from the desktop session.`;
      if (!live.current) return;
      setDone(text);
      setStep('done');
      onSynced(text);
      setTimeout(() => live.current && onClose(), CLOSE_AFTER_SYNC_MS);
    } catch (err) {
      if (!live.current) return;
      setError(err instanceof Error && err.message ? err.message : 'Failed to sync the desktop YouTube session');
      setStep('waiting');
    }
  }, [onClose, onSynced]);

  // while waiting, the program's status is read every 1.5 s; the first sign-in starts the sync once
  const waitingSince = useRef(0);
  useEffect(() => {
    if (step !== 'waiting') return;
    // a failed sync comes back here without a new sign-in window: the first one's time limit holds
    if (!synced.current || waitingSince.current === 0) waitingSince.current = Date.now();
    const started = waitingSince.current;
    const timer = setInterval(() => {
      void fetchDesktopStatus()
        .catch(() => null)
        .then((status) => {
          if (!live.current) return;
          if (status?.loggedIn && !synced.current) {
            synced.current = true;
            clearInterval(timer);
            void sync();
          } else if (Date.now() - started >= POLL_LIMIT_MS) {
            clearInterval(timer);
            setError(SIGN_IN_TIMED_OUT);
            setStep('intro');
          }
        });
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [step, sync]);

  const openWindow = async () => {
    setError(null);
    const fallback = 'Failed to open the YouTube authorization window';
    let failure: string | null;
    try {
      failure = desktopFailure(await desktopResult('theaterYouTubeCookieOpen'), fallback);
    } catch (err) {
      failure = err instanceof Error && err.message ? err.message : fallback;
    }
    if (failure) setError(failure);
    else setStep('waiting');
  };

  return (
    <Modal open onClose={onClose} title="Sync YouTube Cookies" className="max-w-md">
      <div className="flex flex-col gap-3 text-sm" data-testid="cookie-sync-dialog" data-step={step}>
        {step === 'intro' && (
          <>
            <p>Sign in to YouTube in a Vantoria window; its cookies are then handed to this server for Theater downloads.</p>
            <div>
              <Button size="sm" onClick={() => void openWindow()}>
                Open auth window
              </Button>
            </div>
          </>
        )}
        {step === 'waiting' && <p>Waiting for the desktop YouTube sign-in to finish. Leave the Vantoria auth window open until it reaches YouTube.</p>}
        {step === 'syncing' && <p>Syncing the desktop YouTube session…</p>}
        {step === 'done' && done && (
          <p role="status" className="text-success">
            {done}
          </p>
        )}
        <FormError error={error} />
      </div>
    </Modal>
  );
}
