import { useEffect } from 'react';
import { useAuthStore } from '../../auth/store';
import { startActiveRealmConnection } from './activeRealm';
import { startCentralConnection } from './centralConnection';

/**
 * The page's real-time connections while the main application is shown: the
 * central server's (central accounts) and the realm in view. Mounted once by
 * the main layout (the synced realm list loads at start from the root; the
 * unload's realm hooks come with the main layout's wiring, app/wiring/).
 */
export function useRealtimeConnections(): void {
  const central = useAuthStore((s) => s.isAuthenticated && s.user?.accountType === 'central' && !!s.token);

  useEffect(() => {
    if (!central) return;
    return startCentralConnection();
  }, [central]);

  useEffect(() => startActiveRealmConnection(), []);
}
