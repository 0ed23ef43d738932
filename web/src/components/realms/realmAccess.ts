import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';

/**
 * The realm in view and how to reach it: for a central account the active
 * realm with its own token, for a local account the session's realm; its name
 * from the registry, else from the realm's information.
 */
export function useRealmAccess() {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const activeUrl = useServerStore((s) => s.activeServerUrl);
  const entry = useServerStore((s) => s.servers.find((e) => e.url === s.activeServerUrl));
  const sessionUrl = useAuthStore((s) => s.serverUrl);
  const sessionToken = useAuthStore((s) => s.token);
  const sessionInfo = useAuthStore((s) => s.serverInfo);
  const url = central ? activeUrl : sessionUrl;
  const token = central ? (entry?.token ?? null) : sessionToken;
  const info = sessionInfo ?? entry?.info;
  const name = entry?.name ?? (typeof info?.name === 'string' ? info.name : null);
  return { url, token, name, info };
}
