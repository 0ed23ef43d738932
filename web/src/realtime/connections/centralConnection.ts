import { AUTH_BASE } from '../../api/config';
import { confirmOrExpireCentralSession, useAuthStore } from '../../auth/store';
import { listUploader, useServerStore } from '../../realms/store';
import { CENTRAL_SESSION_DOUBTED, EV } from '../events';
import { listenAll, type Listenable } from '../listenAll';
import { CLIENT_TYPE, socketRegistry } from '../socketRegistry';
import { RESTART_RECONNECT_MS } from './activeRealm';

// The central server's connection while a central account is signed in:
// registers for direct messages on every connect, loads the realm list when
// the registry is empty, and doubts the session on a refused handshake.

type CentralConnectListener = (info: { reconnect: boolean }) => void;

const listeners = new Set<CentralConnectListener>();

/** Features that load on every central connect (conversations, notifications, group chats, calls). */
export function onCentralConnect(listener: CentralConnectListener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/**
 * A feature's events on the central connection, listened on each new central socket. Answers the undo, and `drop`
 * for a sign-out (the listeners come off; the next connect listens anew).
 */
export function listenOnCentralSocket(handlers: Record<string, (payload: unknown) => void>): { undo: () => void; drop: () => void } {
  let unlisten: (() => void) | null = null;
  let wired: unknown = null;
  const drop = () => {
    unlisten?.();
    unlisten = null;
    wired = null;
  };
  const undoConnect = onCentralConnect(() => {
    const socket = socketRegistry.get(AUTH_BASE);
    if (!socket || socket === wired) return;
    unlisten?.();
    unlisten = listenAll(socket as unknown as Listenable, handlers);
    wired = socket;
  });
  return {
    undo: () => {
      undoConnect();
      drop();
    },
    drop,
  };
}

function notify(reconnect: boolean): void {
  for (const listener of listeners) {
    try {
      listener({ reconnect });
    } catch {
      // one feature's failure never stops the others
    }
  }
}

export function startCentralConnection(): () => void {
  const auth = useAuthStore.getState();
  if (!auth.isAuthenticated || auth.user?.accountType !== 'central' || !auth.token) return () => {};
  const existing = socketRegistry.get(AUTH_BASE);
  const socket = existing?.connected ? existing : socketRegistry.connect(AUTH_BASE, auth.token);

  let connectedBefore = socket.connected;
  const onConnected = () => {
    socket.emit(EV.dmRegister);
    notify(connectedBefore);
    connectedBefore = true;
    // An empty registry loads the synced list; so does one whose last load failed.
    const registry = useServerStore.getState();
    if (registry.servers.length === 0 || listUploader.isHeld()) void registry.loadPersistedServers();
  };
  let retry: ReturnType<typeof setTimeout> | null = null;
  const onConnectError = (err: Error) => {
    if ((CENTRAL_SESSION_DOUBTED as readonly string[]).includes(err?.message)) {
      void confirmOrExpireCentralSession();
      return;
    }
    // a handshake the server refused is not tried again by the socket itself
    if (socket.active === false && retry === null) {
      retry = setTimeout(() => {
        retry = null;
        if (!socket.connected && !socket.active) socket.connect();
      }, RESTART_RECONNECT_MS);
    }
  };
  socket.on('connect', onConnected);
  socket.on('connect_error', onConnectError);
  // A refreshed central token goes out with the next handshake.
  const unsubscribe = useAuthStore.subscribe((s, before) => {
    if (s.token && s.token !== before.token) socket.auth = { token: s.token, clientType: CLIENT_TYPE };
  });
  if (socket.connected) {
    socket.emit(EV.dmRegister);
    notify(false);
  }
  return () => {
    unsubscribe();
    socket.off('connect', onConnected);
    socket.off('connect_error', onConnectError);
    if (retry !== null) clearTimeout(retry);
  };
}
