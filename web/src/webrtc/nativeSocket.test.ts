import { describe, expect, it, vi } from 'vitest';
import { MediaLink } from './link';
import { nativeSocketFactory } from './nativeSocket';

type OnEvent = (type: string, data: unknown) => void;

/** The web process's sockets as the page sees them, each answering as the test tells it. */
function fakeSockets() {
  const opened: { url: string; protocol: string; emit: OnEvent; sent: unknown[]; closed: number | null }[] = [];
  const api = {
    open: vi.fn((url: string, protocol: string, emit: OnEvent) => {
      if (!url.startsWith('ws://127.0.0.1:')) return 0;
      opened.push({ url, protocol, emit, sent: [], closed: null });
      return opened.length;
    }),
    send: vi.fn((id: number, data: unknown) => (opened[id - 1].sent.push(data), true)),
    close: vi.fn((id: number, code: number) => {
      opened[id - 1].closed = code;
    }),
  };
  return { opened, factory: nativeSocketFactory({ __KEVRA_SOCKET__: api } as unknown as typeof globalThis)! };
}

const endpoint = { url: 'ws://127.0.0.1:4000/pc', secret: 's3' };

describe('the web process sockets', () => {
  it('are offered only where the program puts them', () => {
    expect(nativeSocketFactory({} as typeof globalThis)).toBeNull();
    expect(nativeSocketFactory({ __KEVRA_SOCKET__: { open: () => 1 } } as unknown as typeof globalThis)).toBeNull();
  });

  it('carry a link: commands out as text, replies, events and frames in, close asked once', async () => {
    const { opened, factory } = fakeSockets();
    const events: unknown[] = [];
    const frames: [number, number, number[]][] = [];
    const link = new MediaLink(async () => endpoint, {
      onEvent: (e) => events.push(e),
      onFrame: (kind, id, payload) => frames.push([kind, id, [...payload]]),
      onLost: () => {},
    }, factory);
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    const line = opened[0];
    expect([line.url, line.protocol]).toEqual([endpoint.url, 'vantoria-media.s3']);

    const reply = link.call('init', { a: 1 });
    line.emit('open', undefined);
    await vi.waitFor(() => expect(line.sent).toHaveLength(1));
    expect(JSON.parse(line.sent[0] as string)).toEqual({ a: 1, id: 1, op: 'init' });
    line.emit('message', JSON.stringify({ id: 1, ok: true, playsAudio: true }));
    await expect(reply).resolves.toMatchObject({ playsAudio: true });

    line.emit('message', JSON.stringify({ ev: 'ice', candidate: 'c' }));
    line.emit('message', new Uint8Array([2, 0, 0, 7, 9, 8]).buffer);
    expect(events).toEqual([{ ev: 'ice', candidate: 'c' }]);
    expect(frames).toEqual([[2, 7, [9, 8]]]);

    link.sendFrame(1, 3, new Uint8Array([5]));
    expect([...(line.sent[1] as Uint8Array)]).toEqual([1, 0, 0, 3, 5]);

    link.close();
    expect(JSON.parse(line.sent[2] as string)).toMatchObject({ op: 'close' });
    expect(line.closed).toBe(1000);
    link.close();
    line.emit('close', 1000);
    expect(line.sent).toHaveLength(3);
  });

  it('a line the web process refuses or loses fails the link with its reason', async () => {
    const { opened, factory } = fakeSockets();
    const lost = vi.fn();
    const refused = new MediaLink(async () => ({ ...endpoint, url: 'ws://192.0.2.1:4000/pc' }), { onEvent() {}, onFrame() {}, onLost: lost }, factory);
    await expect(refused.call('init')).rejects.toThrow('The media service is unavailable.');

    const link = new MediaLink(async () => endpoint, { onEvent() {}, onFrame() {}, onLost: lost }, factory);
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    opened[0].emit('open', undefined);
    const pending = link.call('init');
    await vi.waitFor(() => expect(opened[0].sent).toHaveLength(1));
    opened[0].emit('error', undefined);
    opened[0].emit('close', 1006);
    await expect(pending).rejects.toThrow('The media service closed the connection (1006).');
    expect(lost).toHaveBeenLastCalledWith('The media service closed the connection (1006).');
  });
});
