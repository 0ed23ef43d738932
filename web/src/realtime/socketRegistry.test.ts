import { describe, expect, it, vi } from 'vitest';
import type { Socket } from 'socket.io-client';
import { createSocketRegistry, emitWithAck, SOCKET_OPTIONS } from './socketRegistry';

function fakeFactory() {
  const made: Array<{ url: string; options: Record<string, unknown>; socket: Socket & { connectCalls: number } }> = [];
  const factory = (url: string, options: Record<string, unknown>) => {
    const socket = {
      connected: false,
      auth: options.auth,
      connectCalls: 0,
      connect(this: { connectCalls: number }) {
        this.connectCalls++;
        return this;
      },
      disconnect: vi.fn(),
    } as unknown as Socket & { connectCalls: number };
    made.push({ url, options, socket });
    return socket;
  };
  return { made, factory };
}

describe('socket registry', () => {
  it('keeps one socket per address and sends the newest token at the next handshake', () => {
    const { made, factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    const first = registry.connect('http://realm', 'one');
    const second = registry.connect('http://realm', 'two');
    expect(second).toBe(first);
    expect(made).toHaveLength(1);
    expect(first.auth).toEqual({ token: 'two', clientType: 'desktop' });
    expect((first as Socket & { connectCalls: number }).connectCalls).toBe(1);
    expect(made[0].options).toMatchObject({
      ...SOCKET_OPTIONS,
      transports: ['websocket'],
      reconnectionAttempts: Infinity,
      auth: { token: 'one', clientType: 'desktop' },
    });
  });

  it('finds a socket by address, by the active address, or as the only one', () => {
    const { factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    expect(registry.get()).toBeNull();
    const a = registry.connect('http://a', 't');
    expect(registry.get()).toBe(a);
    const b = registry.connect('http://b', 't');
    expect(registry.get()).toBeNull();
    registry.setActiveUrl('http://b');
    expect(registry.get()).toBe(b);
    expect(registry.get('http://a')).toBe(a);
    expect(registry.get('http://c')).toBeNull();
  });

  it('disconnects one socket, or all of them and the active address', () => {
    const { made, factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    registry.connect('http://a', 't');
    registry.connect('http://b', 't');
    registry.setActiveUrl('http://a');
    registry.disconnect('http://a');
    expect(made[0].socket.disconnect).toHaveBeenCalled();
    expect(registry.urls()).toEqual(['http://b']);
    registry.disconnect();
    expect(made[1].socket.disconnect).toHaveBeenCalled();
    expect(registry.urls()).toEqual([]);
    expect(registry.activeUrl()).toBeNull();
    registry.connect('http://a', 't');
    expect(made).toHaveLength(3);
  });
});

describe('emit with acknowledgement', () => {
  it('settles once: on the answer, on the time-out, or at once without a connection', async () => {
    vi.useFakeTimers();
    let answer: ((v: unknown) => void) | null = null;
    const socket = { connected: true, emit: (_e: string, ack: (v: unknown) => void) => (answer = ack) } as unknown as Socket;
    const answered = emitWithAck(socket, 'voice:rooms:get', undefined, 1_000);
    answer!({ rooms: [1] });
    answer!({ rooms: [2] });
    await expect(answered).resolves.toEqual({ rooms: [1] });

    const silent = emitWithAck(socket, 'voice:rooms:get', undefined, 1_000);
    await vi.advanceTimersByTimeAsync(1_000);
    answer!({ late: true });
    await expect(silent).resolves.toBeNull();

    await expect(emitWithAck({ connected: false } as Socket, 'x', 1)).resolves.toBeNull();
    await expect(emitWithAck(null, 'x', 1)).resolves.toBeNull();
    vi.useRealTimers();
  });
});
