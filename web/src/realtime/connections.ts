import { useEffect } from 'react';
import { useAuthStore } from '../stores/authStore';
import { useServerStore } from '../stores/serverStore';
import { startActiveRealmConnection } from './activeRealm';
import { startCentralConnection } from './centralConnection';
import { installRealtimeUnload } from './unload';

/**
 * The page's real-time connections while the main application is shown: the
 * central server's (central accounts), the realm in view, and the load of the
 * synced realm list at start. Mounted once by the main layout.
 */
export function useRealtimeConnections(): void {
  const central = useAuthStore((s) => s.isAuthenticated && s.user?.accountType === 'central' && !!s.token);

  useEffect(() => installRealtimeUnload(), []);

  useEffect(() => {
    if (!central) return;
    void useServerStore.getState().loadPersistedServers();
  }, [central]);

  useEffect(() => {
    if (!central) return;
    return startCentralConnection();
  }, [central]);

  useEffect(() => startActiveRealmConnection(), []);
}
