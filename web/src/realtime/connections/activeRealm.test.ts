import type { Socket } from 'socket.io-client';
import axios from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, fakeServer } from '../../api/testing/fakeHttp';
import { useAuthStore } from '../../auth/store';
import { useServerStore } from '../../realms/store';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { RESTART_RECONNECT_MS, startActiveRealmConnection } from './activeRealm';
import { readRejoinRecord, saveRejoinRecord } from '../rejoin';
import { setRealtimeRoomHooks } from '../rooms';
import { socketRegistry } from '../socketRegistry';

const REALM = 'http://127.0.0.1:4200';
const realAdapter = axios.defaults.adapter;

type Handler = (...args: unknown[]) => void;

function fakeSocket() {
  const handlers = new Map<string, Set<Handler>>();
  const managerHandlers = new Map<string, Set<Handler>>();
  const add = (map: Map<string, Set<Handler>>) => (event: string, fn: Handler) => {
    if (!map.has(event)) map.set(event, new Set());
    map.get(event)!.add(fn);
  };
  const remove = (map: Map<string, Set<Handler>>) => (event: string, fn: Handler) => map.get(event)?.delete(fn);
  const socket = {
    connected: false,
    active: true,
    auth: {},
    emitted: [] as unknown[][],
    on: add(handlers),
    off: remove(handlers),
    emit: (...args: unknown[]) => socket.emitted.push(args),
    connect: vi.fn(() => socket),
    disconnect: vi.fn(),
    io: { on: add(managerHandlers), off: remove(managerHandlers) },
    fire(event: string, ...args: unknown[]) {
      if (event === 'connect') socket.connected = true;
      if (event === 'disconnect') socket.connected = false;
      for (const fn of [...(handlers.get(event) ?? [])]) fn(...args);
    },
  };
  return socket;
}

let socket: ReturnType<typeof fakeSocket>;
let stop: () => void;

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('window', { alert: vi.fn() });
  axios.defaults.adapter = fakeServer(() => ({ body: { user: { id: 9 } } })).adapter;
  socket = fakeSocket();
  vi.spyOn(socketRegistry, 'connect').mockImplementation(() => socket as unknown as Socket);
  vi.spyOn(socketRegistry, 'get').mockImplementation((url) => (url === REALM ? (socket as unknown as Socket) : null));
  useSettingsStore.setState({ reconnectToRealtimeChannels: true });
  useUIStore.setState({ connectionStatus: 'disconnected', serverRestartPending: false, realtimeReconnectPrompt: null });
  useAuthStore.setState({ isAuthenticated: true, token: 'central', user: { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0, serverUserId: 9 } });
  useServerStore.setState({
    servers: [{ url: REALM, name: 'Realm', token: 'realm-token', info: null, prefs: { muted: false, badgeMode: 'all', mentionScope: 'everyone' }, realmTrust: { state: 'trusted', approvedIdentity: null, seenIdentity: null, approvedAt: null, lastSeenAt: null, lastError: null } }],
    activeServerUrl: REALM,
    serverStatus: {},
    serverLayout: [{ type: 'server', url: REALM }],
    serverFolders: [],
  });
  vi.useFakeTimers();
  stop = startActiveRealmConnection();
});

afterEach(() => {
  stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  axios.defaults.adapter = realAdapter;
});

const ui = () => useUIStore.getState();
const status = () => useServerStore.getState().serverStatus[REALM];

describe('the connection of the realm in view', () => {
  it('says it is in the foreground, and on connect asks for the rooms', () => {
    expect(socket.emitted[0]).toEqual(['client:foreground']);
    expect(ui().connectionStatus).toBe('reconnecting');
    socket.fire('connect');
    expect(ui().connectionStatus).toBe('connected');
    expect(status()).toBe('connected');
    expect(socket.emitted.map((e) => e[0])).toEqual(expect.arrayContaining(['voice:rooms:get', 'theater:rooms:get']));
  });

  it('shows the restart after a server-side close and connects again after 10 s', async () => {
    socket.fire('connect');
    socket.fire('disconnect', 'io server disconnect');
    expect(ui().serverRestartPending).toBe(true);
    expect(ui().connectionStatus).toBe('disconnected');
    await vi.advanceTimersByTimeAsync(RESTART_RECONNECT_MS - 1);
    expect(socket.connect).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.connect).toHaveBeenCalledTimes(1);
    socket.fire('connect');
    expect(ui().serverRestartPending).toBe(false);
  });

  it('remembers the voice channel on a drop, but not on a disconnect it asked for', () => {
    let inVoice = true;
    const undo = setRealtimeRoomHooks({
      voiceChannel: () => (inVoice ? { serverUrl: REALM, channelId: 'v1', channelName: 'Lounge', pending: false } : null),
      cleanupVoice: () => void (inVoice = false),
    });
    try {
      socket.fire('connect');
      socket.fire('disconnect', 'io client disconnect');
      expect(readRejoinRecord()).toBeNull();
      expect(status()).toBe('idle');
      socket.fire('connect');
      socket.fire('disconnect', 'transport close');
      expect(readRejoinRecord()).toMatchObject({ kind: 'voice', serverUrl: REALM, channelId: 'v1', userId: '9' });
      expect(inVoice).toBe(false);
    } finally {
      undo();
    }
  });

  it('reloads the bots on a real connect and their commands on "bots:commands_updated"', () => {
    const reloadBots = vi.fn();
    const botCommandsUpdated = vi.fn();
    const undo = setRealtimeRoomHooks({ reloadBots, botCommandsUpdated });
    try {
      socket.fire('connect');
      socket.fire('bots:commands_updated');
      expect([reloadBots.mock.calls, botCommandsUpdated.mock.calls]).toEqual([[[REALM]], [[REALM]]]);
    } finally {
      undo();
    }
  });

  it('raises the rejoin prompt when the channel was not rejoined within 10 s', async () => {
    const joinVoice = vi.fn();
    const undo = setRealtimeRoomHooks({ joinVoice });
    try {
      saveRejoinRecord({ kind: 'voice', serverUrl: REALM, channelId: 'v1', channelName: 'Lounge', userId: '9' });
      socket.fire('connect');
      expect(joinVoice).toHaveBeenCalledWith(REALM, 'v1', 'Lounge');
      await vi.advanceTimersByTimeAsync(10_000);
      expect(ui().realtimeReconnectPrompt).toMatchObject({ kind: 'voice', channelId: 'v1', channelName: 'Lounge' });
    } finally {
      undo();
    }
  });

  it.each([
    [{ removeServer: true, message: '  Bye  ' }, 'Bye', 0],
    [{ removeServer: false }, 'You were kicked from this server.', 1],
  ])('a kick %j alerts %j and leaves %d realms', (payload, text, left) => {
    saveRejoinRecord({ kind: 'voice', serverUrl: REALM, channelId: 'v1', channelName: null, userId: '9' });
    socket.fire('connect');
    socket.fire('server:kicked', payload);
    expect((window.alert as unknown as ReturnType<typeof vi.fn>).mock.calls[0][0]).toBe(text);
    expect(useServerStore.getState().servers).toHaveLength(left);
    expect(readRejoinRecord()).toBeNull();
    expect(ui().connectionStatus).toBe('disconnected');
  });

  it.each([
    ['Removed from server', 0],
    ['Banned from server', 0],
    ['xhr poll error', 1],
  ])('a refused handshake "%s" leaves %d realms', (message, left) => {
    socket.fire('connect_error', new Error(message));
    expect(useServerStore.getState().servers).toHaveLength(left);
  });

  it('a handshake the realm refused is tried again after 10 s; one the socket retries itself is left to it', async () => {
    socket.fire('connect');
    socket.fire('disconnect', 'transport close');
    // the socket's own retry, still under way
    socket.fire('connect_error', new Error('xhr poll error'));
    await vi.advanceTimersByTimeAsync(RESTART_RECONNECT_MS);
    expect(socket.connect).not.toHaveBeenCalled();
    // the realm refused the handshake: the socket gives up
    socket.active = false;
    socket.fire('connect_error', new Error('Server restarting'));
    await vi.advanceTimersByTimeAsync(RESTART_RECONNECT_MS - 1);
    expect(socket.connect).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.connect).toHaveBeenCalledTimes(1);
  });

  it('merges "server:info" into the entry', () => {
    socket.fire('server:info', { name: 'Renamed', serverIcon: '/i.png', registrationOpen: 'yes' });
    const entry = useServerStore.getState().servers[0];
    expect(entry).toMatchObject({ name: 'Renamed', icon: `${REALM}/i.png`, info: { name: 'Renamed', serverIcon: '/i.png' } });
    expect(entry.info).not.toHaveProperty('registrationOpen');
  });
});
