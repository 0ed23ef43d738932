import { useEffect, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useUIStore, type RealtimeReconnectPrompt } from '../../layout/store';
import { connectionBannerOf } from './connectionBanner';

export interface ConnectionBannerProps {
  /** Joins the prompt's voice channel, or its theater channel (from the voice and theater features). */
  onReconnect?: (prompt: RealtimeReconnectPrompt) => void;
  /** Forgets the rejoin record of that kind (from the realtime feature). */
  onForget?: (kind: RealtimeReconnectPrompt['kind']) => void;
}

function RestartCountdown() {
  const [n, setN] = useState(10);
  useEffect(() => {
    if (n <= 0) return;
    const id = setTimeout(() => setN((v) => v - 1), 1000);
    return () => clearTimeout(id);
  }, [n]);
  return <>{n > 0 ? `Realm is restarting... Reconnecting in ${n}s` : 'Realm is restarting... Waiting for Realm to start...'}</>;
}

/** The realm connection bars above the layout. */
export function ConnectionBanner({ onReconnect, onForget }: ConnectionBannerProps) {
  const ui = useUIStore();
  const isCentral = useAuthStore((s) => s.user?.accountType === 'central');
  const realmInView = useAuthStore((s) => s.serverUrl);
  const view = connectionBannerOf({
    status: ui.connectionStatus,
    isCentral,
    realmInView,
    blockedUrl: ui.sslBlockedServerUrl,
    prompt: ui.realtimeReconnectPrompt,
    restartPending: ui.serverRestartPending,
    pageProtocol: window.location.protocol,
  });
  if (view.kind === 'none') return null;
  const bar = 'px-4 py-1 text-center text-sm text-white';
  if (view.kind === 'ssl') {
    return (
      <div className={`fixed inset-x-0 top-0 z-40 bg-red-600 ${bar}`} role="alert">
        The Server its not using SSL, please use desktop to see the server.
      </div>
    );
  }
  const { prompt } = view;
  return (
    <div className="fixed inset-x-0 top-0 z-40 flex flex-col" data-testid="connection-banner">
      {prompt && (
        <div className={`bg-bg-elevated ${bar} text-text-primary`}>
          Zibs was unable to automatically reconnect you but you can try{' '}
          <button
            type="button"
            className="font-semibold underline"
            onClick={() => {
              ui.clearRealtimeReconnectPrompt();
              onReconnect?.(prompt);
            }}
          >
            Reconnect
          </button>{' '}
          |{' '}
          <button
            type="button"
            className="font-semibold underline"
            onClick={() => {
              onForget?.(prompt.kind);
              ui.clearRealtimeReconnectPrompt();
            }}
          >
            Its Good
          </button>
        </div>
      )}
      {view.restart && (
        <div className={`bg-amber-600 ${bar}`}>
          <RestartCountdown />
        </div>
      )}
      {view.status === 'reconnecting' && <div className={`bg-amber-600 ${bar}`}>Reconnecting...</div>}
      {view.status === 'disconnected' && <div className={`bg-red-600 ${bar}`}>Disconnected</div>}
    </div>
  );
}
