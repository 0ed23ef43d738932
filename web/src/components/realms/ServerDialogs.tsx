import { useState } from 'react';
import { currentPageProtocol } from '../../api/realm';
import { leaveServer, useServerStore } from '../../realms/store';
import { addServerErrorText } from '../../realms/texts';
import { useUIStore } from '../../layout/store';
import { Button, Input, Modal } from '../ui';
import { isOffline } from './railRules';

// The dialogs that add, leave and review realms ("addServer", "leaveServer",
// "offlineServers"), shown when the interface store names them.

export function AddServerDialog() {
  const open = useUIStore((s) => s.activeModal === 'addServer');
  const closeModal = useUIStore((s) => s.closeModal);
  return (
    <Modal open={open} onClose={closeModal} title="Add Server">
      {open && <AddServerForm onDone={closeModal} />}
    </Modal>
  );
}

function AddServerForm({ onDone }: { onDone: () => void }) {
  const closeModal = onDone;
  const [url, setUrl] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const join = async () => {
    if (url.trim() === '' || running) return;
    setRunning(true);
    setError(null);
    try {
      await useServerStore.getState().addServer(url.trim());
      closeModal();
    } catch (err) {
      setError(addServerErrorText(err, currentPageProtocol()));
    } finally {
      setRunning(false);
    }
  };

  return (
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          void join();
        }}
      >
        <p className="text-text-secondary">Enter the URL of a Vantoria server to join it.</p>
        <Input
          label="Server URL"
          placeholder="https://chat.example.com or localhost:3000"
          value={url}
          onChange={(event) => setUrl(event.target.value)}
          error={error}
          autoFocus
        />
        <p className="text-xs text-text-hint">Want your own realm? The Vantoria documentation explains how to host a server.</p>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={closeModal}>
            Cancel
          </Button>
          <Button type="submit" disabled={url.trim() === '' || running}>
            Join Server
          </Button>
        </div>
      </form>
  );
}

export interface LeaveServerData {
  url: string;
  name: string;
  token: string | null;
}

export function LeaveServerDialog() {
  const open = useUIStore((s) => s.activeModal === 'leaveServer');
  const data = useUIStore((s) => s.modalData) as LeaveServerData | null;
  const closeModal = useUIStore((s) => s.closeModal);
  const [busy, setBusy] = useState(false);
  const valid = open && data && typeof data.url === 'string';

  const leave = async () => {
    if (!valid || busy) return;
    setBusy(true);
    try {
      await leaveServer(data.url, data.token ?? null);
    } finally {
      setBusy(false);
      closeModal();
    }
  };

  return (
    <Modal open={!!valid} onClose={closeModal} title="Leave Server">
      <p className="text-text-secondary">{`Leave ${data?.name ?? ''}?`}</p>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="secondary" onClick={closeModal} disabled={busy}>
          Cancel
        </Button>
        <Button variant="danger" onClick={() => void leave()} disabled={busy}>
          Leave
        </Button>
      </div>
    </Modal>
  );
}

export function OfflineServersDialog() {
  const open = useUIStore((s) => s.activeModal === 'offlineServers');
  const closeModal = useUIStore((s) => s.closeModal);
  const servers = useServerStore((s) => s.servers);
  const status = useServerStore((s) => s.serverStatus);
  if (!open) return null;
  const offline = servers.filter((e) => isOffline(status[e.url]));

  const leave = (url: string, name: string) => {
    if (!window.confirm(`Are you sure you want to leave "${name}"? This will remove it from your server list.`)) return;
    useServerStore.getState().removeServer(url);
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closeModal();
      }}
    >
      <div role="dialog" aria-label="Offline Servers" className="w-full max-w-md rounded-lg border border-border bg-bg-elevated p-5 shadow-xl">
        <h2 className="text-lg font-semibold text-text-primary">Offline Servers</h2>
        <p className="mb-4 text-sm text-text-hint">These servers couldn't be reached when you logged in</p>
        {offline.length === 0 ? (
          <p className="text-text-secondary">No offline servers</p>
        ) : (
          <ul className="flex flex-col gap-2" data-testid="offline-servers">
            {offline.map((e) => (
              <li key={e.url} className="flex items-center justify-between gap-3 rounded bg-bg-sidebar px-3 py-2">
                <div className="min-w-0">
                  <div className="truncate text-text-primary">{e.name}</div>
                  <div className="text-xs text-danger">{status[e.url] === 'reconnecting' ? 'Reconnecting...' : 'Disconnected'}</div>
                </div>
                <Button size="sm" variant="danger" onClick={() => leave(e.url, e.name)}>
                  Leave
                </Button>
              </li>
            ))}
          </ul>
        )}
        <div className="mt-5 flex justify-end">
          <Button variant="secondary" onClick={closeModal}>
            Close
          </Button>
        </div>
      </div>
    </div>
  );
}

/** "This Realm has changed": the realm the prompt names, else the first realm in that state. */
export function RealmTrustPrompt() {
  const promptUrl = useUIStore((s) => s.realmTrustPromptUrl);
  const setPromptUrl = useUIStore((s) => s.setRealmTrustPromptUrl);
  const servers = useServerStore((s) => s.servers);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const named = promptUrl ? servers.find((e) => e.url === promptUrl) : undefined;
  const realm =
    named?.realmTrust.state === 'changed'
      ? named
      : servers.find((e) => e.realmTrust.state === 'changed' && e.url !== dismissed && e.url !== promptUrl);
  if (!realm) return null;

  const clear = () => {
    setPromptUrl(null);
    setDismissed(realm.url);
  };
  const reapprove = async () => {
    setBusy(true);
    try {
      await useServerStore.getState().verifyRealmTrust(realm.url, true);
      setPromptUrl(null);
      if (useServerStore.getState().servers.find((e) => e.url === realm.url)?.realmTrust.state === 'trusted') {
        await useServerStore.getState().switchServer(realm.url);
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div role="alertdialog" aria-label="This Realm has changed" className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4">
      <div className="w-full max-w-md rounded-lg border border-warning bg-bg-elevated p-5 shadow-xl">
        <h2 className="text-lg font-semibold text-text-primary">This Realm has changed</h2>
        <p className="mt-2 text-text-secondary">
          {`${realm.name} is presenting a new identity. It may have been reset or replaced. Re-approve before using it again.`}
        </p>
        <div className="mt-5 flex flex-wrap justify-end gap-2">
          <Button variant="ghost" onClick={clear} disabled={busy}>
            Not now
          </Button>
          <Button
            variant="danger"
            disabled={busy}
            onClick={() => {
              useServerStore.getState().removeServer(realm.url);
              setPromptUrl(null);
            }}
          >
            Remove Realm
          </Button>
          <Button onClick={() => void reapprove()} disabled={busy}>
            Review &amp; Re-approve
          </Button>
        </div>
      </div>
    </div>
  );
}
