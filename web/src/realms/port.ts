import { createApi } from '../api/realm';
import { socketRegistry } from '../realtime/socketRegistry';
import { useAuthStore } from '../auth/store';
import { useServerStore } from './store';

// The channel and message stores reach the realm in view through this port:
// HTTP through the realm client, real-time through the socket registry.
// Tests put a fake in its place.

export interface SocketLike {
  connected: boolean;
  emit: (event: string, ...args: unknown[]) => unknown;
  on: (event: string, handler: (...args: never[]) => void) => unknown;
  off: (event: string, handler?: (...args: never[]) => void) => unknown;
}

export interface RealmPort {
  /** The base address of the realm in view, or null. */
  realmUrl: () => string | null;
  get: <T = unknown>(path: string, params?: Record<string, unknown>) => Promise<T>;
  post: <T = unknown>(path: string, body?: unknown) => Promise<T>;
  patch: <T = unknown>(path: string, body?: unknown) => Promise<T>;
  del: <T = unknown>(path: string) => Promise<T>;
  /** The socket of the realm in view, or null. */
  socket: () => SocketLike | null;
}

/** The realm in view: the active realm of a central account, the session's realm of a local one. */
export function realmInView(): string | null {
  const auth = useAuthStore.getState();
  if (auth.user?.accountType === 'central') return useServerStore.getState().activeServerUrl;
  return auth.serverUrl;
}

export const defaultRealmPort: RealmPort = {
  realmUrl: realmInView,
  get: async (path, params) => (await createApi(realmInView()).get(path, params ? { params } : undefined)).data,
  post: async (path, body) => (await createApi(realmInView()).post(path, body)).data,
  patch: async (path, body) => (await createApi(realmInView()).patch(path, body)).data,
  del: async (path) => (await createApi(realmInView()).delete(path)).data,
  // never the registry's fallback: without a realm in view there is no realm socket
  socket: () => {
    const url = realmInView();
    return url ? (socketRegistry.get(url) as unknown as SocketLike | null) : null;
  },
};

let port: RealmPort = defaultRealmPort;

export const realmPort = (): RealmPort => port;

/** Tests only: answers the port back to the default. */
export function setRealmPort(next: RealmPort | null): void {
  port = next ?? defaultRealmPort;
}

export const encodeId = (id: string): string => encodeURIComponent(id);
