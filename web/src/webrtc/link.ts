// One peer connection's line to the program's media service: a WebSocket on
// 127.0.0.1 that carries commands (each answered in order), events, and binary
// frames of media and data (see src/media/protocol.md).

export interface Endpoint {
  url: string;
  secret: string;
  /** Whether the service records the microphone for the page (not while the engine's mock devices are in use). */
  microphone?: boolean;
}

export type EndpointSource = (fresh: boolean) => Promise<Endpoint>;

export const FRAME_AUDIO_OUT = 1;
export const FRAME_AUDIO_IN = 2;
export const FRAME_DATA_OUT = 3;
export const FRAME_DATA_IN = 4;
export const FRAME_VIDEO_OUT = 5;
export const FRAME_VIDEO_IN = 6;
export const FRAME_MICROPHONE = 7;

export type ServiceEvent = { ev: string } & Record<string, unknown>;

export interface LinkHandlers {
  onEvent(event: ServiceEvent): void;
  onFrame(kind: number, id: number, payload: Uint8Array): void;
  /** The line went down without `close` being called. */
  onLost(reason: string): void;
}

interface Pending {
  resolve(value: Record<string, unknown>): void;
  reject(error: Error): void;
}

/** What a link uses of a WebSocket. */
export type MediaSocket = Pick<WebSocket, 'binaryType' | 'readyState' | 'onopen' | 'onerror' | 'onclose' | 'onmessage' | 'send' | 'close'>;

/** The socket the page's environment offers (a seam for tests). */
export type SocketFactory = (url: string, protocol: string) => MediaSocket;

let defaultFactory: SocketFactory = (url, protocol) => new WebSocket(url, protocol);

/** The sockets links open from now on unless given their own (the page's WebSocket until then). */
export function setSocketFactory(factory: SocketFactory): void {
  defaultFactory = factory;
}

const OPEN_TIMEOUT_MS = 5000;
/** `readyState` of an open socket (WebSocket.OPEN). */
const OPEN = 1;

function openSocket(factory: SocketFactory, endpoint: Endpoint): Promise<MediaSocket> {
  return new Promise((resolve, reject) => {
    let socket: MediaSocket;
    try {
      socket = factory(endpoint.url, `vantoria-media.${endpoint.secret}`);
    } catch (error) {
      reject(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    socket.binaryType = 'arraybuffer';
    const timer = setTimeout(() => {
      socket.close();
      reject(new Error('The media service did not answer.'));
    }, OPEN_TIMEOUT_MS);
    socket.onopen = () => {
      clearTimeout(timer);
      socket.onopen = socket.onerror = socket.onclose = null;
      resolve(socket);
    };
    socket.onerror = socket.onclose = () => {
      clearTimeout(timer);
      socket.onopen = socket.onerror = socket.onclose = null;
      reject(new Error('The media service is unavailable.'));
    };
  });
}

export class MediaLink {
  private socket: MediaSocket | null = null;
  private readonly opened: Promise<MediaSocket>;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private closed = false;

  constructor(
    endpoints: EndpointSource,
    private readonly handlers: LinkHandlers,
    factory: SocketFactory = defaultFactory,
  ) {
    this.opened = (async () => {
      // A service that went away since the last connection is asked for again once.
      let socket: MediaSocket;
      try {
        socket = await openSocket(factory, await endpoints(false));
      } catch {
        socket = await openSocket(factory, await endpoints(true));
      }
      if (this.closed) {
        socket.close(1000);
        throw new Error('closed');
      }
      this.attach(socket);
      return socket;
    })();
    this.opened.catch((error: unknown) => {
      if (!this.closed) this.lose(error instanceof Error ? error.message : String(error));
    });
  }

  private attach(socket: MediaSocket): void {
    this.socket = socket;
    socket.onmessage = (event: MessageEvent<string | ArrayBuffer>) => {
      if (typeof event.data === 'string') this.receiveText(event.data);
      else this.receiveBinary(event.data);
    };
    socket.onclose = (event) => {
      if (!this.closed) this.lose(event.reason || `The media service closed the connection (${event.code}).`);
    };
  }

  private receiveText(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!message || typeof message !== 'object') return;
    const record = message as Record<string, unknown>;
    if (typeof record.id === 'number') {
      const waiting = this.pending.get(record.id);
      if (!waiting) return;
      this.pending.delete(record.id);
      if (record.ok === true) waiting.resolve(record);
      else waiting.reject(new Error(typeof record.error === 'string' ? record.error : 'The media service refused.'));
      return;
    }
    if (typeof record.ev === 'string') this.handlers.onEvent(record as ServiceEvent);
  }

  private receiveBinary(data: ArrayBuffer): void {
    if (data.byteLength < 4) return;
    const head = new DataView(data, 0, 4);
    this.handlers.onFrame(head.getUint8(0), head.getUint16(2), new Uint8Array(data, 4));
  }

  private lose(reason: string): void {
    if (this.closed) return;
    this.closed = true;
    this.failPending(reason);
    this.handlers.onLost(reason);
  }

  private failPending(reason: string): void {
    for (const waiting of this.pending.values()) waiting.reject(new Error(reason));
    this.pending.clear();
  }

  /** Sends a command and resolves with its reply. */
  async call(op: string, args: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
    if (this.closed) throw new Error('The peer connection is closed.');
    const socket = await this.opened;
    if (this.closed) throw new Error('The peer connection is closed.');
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ ...args, id, op }));
    });
  }

  /** Sends a binary frame; dropped while the line is not up. */
  sendFrame(kind: number, id: number, payload: Uint8Array): void {
    const socket = this.socket;
    if (!socket || this.closed || socket.readyState !== OPEN) return;
    const frame = new Uint8Array(4 + payload.byteLength);
    const head = new DataView(frame.buffer);
    head.setUint8(0, kind);
    head.setUint16(2, id);
    frame.set(payload, 4);
    socket.send(frame);
  }

  /** Asks the service to close the peer connection, then closes the line. */
  close(): void {
    if (this.closed) return;
    const socket = this.socket;
    if (socket && socket.readyState === OPEN) {
      socket.send(JSON.stringify({ id: this.nextId++, op: 'close' }));
    }
    this.closed = true;
    this.failPending('The peer connection is closed.');
    if (socket) socket.close(1000);
    else void this.opened.then((late) => late.close(1000)).catch(() => {});
  }
}
