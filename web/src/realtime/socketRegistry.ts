import type { ManagerOptions, Socket, SocketOptions } from 'socket.io-client';

// One socket.io connection per server base address: the central server and
// each realm. Every feature takes its socket from here, so a second connect
// for an address re-authenticates and reuses the socket it already has.

export const CLIENT_TYPE = 'desktop';

export const SOCKET_OPTIONS = {
  transports: ['websocket'],
  reconnection: true,
  reconnectionDelay: 1_000,
  reconnectionDelayMax: 5_000,
  reconnectionAttempts: Infinity,
} as const satisfies Partial<ManagerOptions & SocketOptions>;

export type SocketFactory = (url: string, options: Partial<ManagerOptions & SocketOptions>) => Socket;

type SocketLibrary = typeof import('socket.io-client');

// The socket library loads when a session starts (or with the first connect
// asked for before that), not with the page: the sign-in pages draw without it.
let library: SocketLibrary | null = null;
let loading: Promise<void> | null = null;

/** Loads the socket library (once). */
export function loadSockets(): Promise<void> {
  if (library) return Promise.resolve();
  loading ??= import('socket.io-client').then(
    (m) => {
      library = m;
    },
    (error: unknown) => {
      // a chunk that failed to arrive is asked for again next time
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** Whether the socket library is here, so that the page's registry can connect. */
export function socketsLoaded(): boolean {
  return library !== null;
}

const defaultFactory: SocketFactory = (url, options) => {
  if (!library) throw new Error('the socket library is not loaded yet');
  return library.io(url, options);
};

export interface SocketRegistry {
  /** The socket of `url`, created or re-authenticated with `token`, and connected. */
  connect(url: string, token: string): Socket;
  /** The socket of `url`; without one, the active address's socket, else the only socket, else none. */
  get(url?: string | null): Socket | null;
  /** Disconnects and forgets the socket of `url`; without one, every socket, and clears the active address. */
  disconnect(url?: string | null): void;
  setActiveUrl(url: string | null): void;
  activeUrl(): string | null;
  urls(): string[];
}

export function createSocketRegistry(factory: SocketFactory = defaultFactory): SocketRegistry {
  const sockets = new Map<string, Socket>();
  let active: string | null = null;

  const auth = (token: string) => ({ token, clientType: CLIENT_TYPE });

  return {
    connect(url, token) {
      const existing = sockets.get(url);
      if (existing) {
        // The new token goes out with the next handshake.
        existing.auth = auth(token);
        if (!existing.connected) existing.connect();
        return existing;
      }
      // forceNew: the registry is the only cache of connections.
      const socket = factory(url, { ...SOCKET_OPTIONS, transports: [...SOCKET_OPTIONS.transports], forceNew: true, auth: auth(token) });
      sockets.set(url, socket);
      return socket;
    },

    get(url) {
      if (url) return sockets.get(url) ?? null;
      if (active) return sockets.get(active) ?? null;
      if (sockets.size === 1) return sockets.values().next().value ?? null;
      return null;
    },

    disconnect(url) {
      if (url) {
        const socket = sockets.get(url);
        sockets.delete(url);
        socket?.disconnect();
        return;
      }
      const all = [...sockets.values()];
      sockets.clear();
      active = null;
      for (const socket of all) socket.disconnect();
    },

    setActiveUrl(url) {
      active = url;
    },

    activeUrl: () => active,
    urls: () => [...sockets.keys()],
  };
}

/** The page's socket registry. */
export const socketRegistry: SocketRegistry = createSocketRegistry();

export const getSocket = (url?: string | null): Socket | null => socketRegistry.get(url);

/**
 * Emits with an acknowledgement; settles once, on the answer or after
 * `timeoutMs`, whichever comes first. A missing or disconnected socket
 * answers null at once.
 */
export function emitWithAck<T = unknown>(socket: Socket | null, event: string, payload: unknown, timeoutMs = 10_000): Promise<T | null> {
  if (!socket?.connected) return Promise.resolve(null);
  return new Promise((resolve) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      resolve(null);
    }, timeoutMs);
    const done = (answer: T) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(answer);
    };
    if (payload === undefined) socket.emit(event, done);
    else socket.emit(event, payload, done);
  });
}
