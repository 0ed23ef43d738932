// A line to the media service that the program's web process holds itself
// (`__KEVRA_SOCKET__`, offered to the app page alone), in the shape of the
// WebSocket a link uses. A page WebSocket carries every frame through the
// engine's network process; this one is read and written on the page's thread.
import type { MediaSocket, SocketFactory } from './link';

interface NativeSockets {
  /** The socket's id; 0 when the address is not the service's. */
  open(url: string, protocol: string, onEvent: (type: string, data: unknown) => void): number;
  /** False when the line is not open. */
  send(id: number, data: string | ArrayBuffer | ArrayBufferView): boolean;
  close(id: number, code: number): void;
}

const CONNECTING = 0 as const;
const OPEN = 1 as const;
const CLOSING = 2 as const;
const CLOSED = 3 as const;

class NativeSocket implements MediaSocket {
  binaryType: BinaryType = 'arraybuffer';
  readyState: MediaSocket['readyState'] = CONNECTING;
  onopen: MediaSocket['onopen'] = null;
  onerror: MediaSocket['onerror'] = null;
  onclose: MediaSocket['onclose'] = null;
  onmessage: MediaSocket['onmessage'] = null;
  private readonly id: number;

  constructor(
    private readonly api: NativeSockets,
    url: string,
    protocol: string,
  ) {
    this.id = api.open(url, protocol, (type, data) => this.event(type, data));
    if (!this.id) throw new Error('The media service is unavailable.');
  }

  // The link reads an event's data, code and reason alone.
  private event(type: string, data: unknown): void {
    const self = this as unknown as WebSocket;
    if (type === 'open') {
      this.readyState = OPEN;
      this.onopen?.call(self, { type } as Event);
    } else if (type === 'message') {
      if (this.readyState === OPEN) this.onmessage?.call(self, { type, data } as MessageEvent);
    } else if (type === 'error') {
      this.onerror?.call(self, { type } as Event);
    } else if (type === 'close') {
      this.readyState = CLOSED;
      const code = typeof data === 'number' ? data : 1006;
      this.onclose?.call(self, { type, code, reason: '', wasClean: code !== 1006 } as CloseEvent);
    }
  }

  send(data: string | ArrayBufferLike | Blob | ArrayBufferView): void {
    if (this.readyState === CONNECTING) throw new DOMException('The socket is still connecting.', 'InvalidStateError');
    if (data instanceof Blob) throw new TypeError('A media socket sends no blobs.');
    if (this.readyState === OPEN) this.api.send(this.id, data as string | ArrayBuffer | ArrayBufferView);
  }

  close(code = 1000): void {
    if (this.readyState === CLOSING || this.readyState === CLOSED) return;
    this.readyState = CLOSING;
    this.api.close(this.id, code);
  }
}

/** Sockets of the web process where the program offers them; null elsewhere. */
export function nativeSocketFactory(scope: typeof globalThis = globalThis): SocketFactory | null {
  const api = (scope as unknown as { __KEVRA_SOCKET__?: NativeSockets }).__KEVRA_SOCKET__;
  if (!api || typeof api.open !== 'function' || typeof api.send !== 'function' || typeof api.close !== 'function') return null;
  return (url, protocol) => new NativeSocket(api, url, protocol);
}
