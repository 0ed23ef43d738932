import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { keybindServices } from '../../keybinds/services';
import { useAuthStore } from '../../auth/store';
import { setRealmPort, type RealmPort, type SocketLike } from '../../realms/port';
import { useChannelStore } from '../../channels/store';
import { useUIStore } from '../../layout/store';
import { layoutServices } from '../../components/layout/services';
import { registerStores } from './layout';

// The layout's hooks filled from the channel and message stores, against a fake realm.

const REALM = 'http://realm.test';

function fakeRealm(connected: boolean) {
  const patches: Array<{ path: string; body: unknown }> = [];
  const emitted: Array<[string, unknown]> = [];
  const socket: SocketLike = { connected, emit: (event, payload) => void emitted.push([event, payload]), on: () => {}, off: () => {} };
  const port: RealmPort = {
    realmUrl: () => REALM,
    get: async () => [] as never,
    post: async () => ({}) as never,
    patch: async (path, body) => {
      patches.push({ path, body });
      return { ok: true } as never;
    },
    del: async () => ({}) as never,
    socket: () => socket,
  };
  setRealmPort(port);
  return { patches, emitted };
}

let undo: () => void;
beforeEach(() => {
  useAuthStore.setState({ user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member' }, serverUrl: REALM, token: null });
  useChannelStore.getState().reset();
  useChannelStore.setState({
    channels: [
      { id: 'a', name: 'a', type: 'text', position: 0 },
      { id: 'v', name: 'v', type: 'voice', position: 1 },
      { id: 'b', name: 'b', type: 'text', position: 2, effective_permissions: 2 ** 20 },
    ] as never,
    activeChannelId: 'a',
    unreadByChannel: { a: 4, b: 2 },
    mentionByChannel: { a: 1 },
  });
  undo = registerStores();
});
afterEach(() => {
  undo();
  setRealmPort(null);
});

describe('layout wiring', () => {
  it('marks a channel read with the time in seconds and clears its counts; the realm mark covers every channel', async () => {
    const realm = fakeRealm(true);
    const before = Math.floor(Date.now() / 1000);
    keybindServices().markChannelRead('a');
    await Promise.resolve();
    expect(realm.patches).toHaveLength(1);
    expect(realm.patches[0].path).toBe('/api/channels/a/prefs');
    expect((realm.patches[0].body as { lastReadAt: number }).lastReadAt).toBeGreaterThanOrEqual(before);
    expect(useChannelStore.getState().unreadByChannel.a).toBe(0);
    expect(useChannelStore.getState().mentionByChannel.a).toBe(0);

    keybindServices().markAllChannelsRead();
    await Promise.resolve();
    expect(realm.patches.map((p) => p.path).slice(1)).toEqual(['/api/channels/a/prefs', '/api/channels/v/prefs', '/api/channels/b/prefs']);
    expect(useChannelStore.getState().unreadByChannel.b).toBe(0);
  });

  it('gives the key handler the channel list with counts, and channel switching', () => {
    fakeRealm(true);
    expect(keybindServices().channels()).toEqual([
      { id: 'a', unreadCount: 4, mentionCount: 1 },
      { id: 'v', unreadCount: 0, mentionCount: 0 },
      { id: 'b', unreadCount: 2, mentionCount: 0 },
    ]);
    keybindServices().setActiveChannel('b');
    expect(keybindServices().activeChannelId()).toBe('b');
  });

  it('deletes and forwards through the realm socket, and reports a forward without a connection', async () => {
    const online = fakeRealm(true);
    layoutServices().deleteMessage('m1');
    await layoutServices().forwardToChannel('b', { url: 'http://x/y.png', realmName: 'R', at: 1700000000 });
    expect(online.emitted).toEqual([
      ['message:delete', { messageId: 'm1' }],
      ['message:send', { channelId: 'b', content: 'http://x/y.png', forwardMeta: { serverName: 'R', at: 1700000000 } }],
    ]);
    expect(layoutServices().forwardTargets().channels.map((c) => c.id)).toEqual(['a', 'b']);

    fakeRealm(false);
    await expect(layoutServices().forwardToChannel('b', { url: 'u', realmName: 'R', at: 1 })).rejects.toThrow('Not connected');
  });

  it('opens the settings dialog on the asked tab', () => {
    layoutServices().openSettings('voice');
    expect(useUIStore.getState()).toMatchObject({ activeModal: 'profileSettings', modalData: { initialTab: 'voice' } });
    useUIStore.getState().closeModal();
  });

  it('allows unpinning by the channel right', () => {
    fakeRealm(true);
    useAuthStore.setState({ user: { id: 2, username: 'bob', accountType: 'local', permissions: 0xffff, role: 'member' } as never });
    expect(layoutServices().canPin('a')).toBe(false);
    expect(layoutServices().canPin('b')).toBe(true);
    useAuthStore.setState({ user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'admin' } as never });
    expect(layoutServices().canPin('a')).toBe(true);
  });
});

describe('the banner\'s "Reconnect"', () => {
  it('joins the prompt\'s voice channel through the layout, its theater through the room hooks', async () => {
    const { connectionBannerActions } = await import('./layout');
    const { registerLayoutServices } = await import('../../components/layout/services');
    const { setRealtimeRoomHooks } = await import('../../realtime/rooms');
    const voice: unknown[][] = [];
    const theater: unknown[][] = [];
    const undoLayout = registerLayoutServices({ joinVoice: (...args) => void voice.push(args) });
    const undoRooms = setRealtimeRoomHooks({ joinTheater: (...args) => void theater.push(args) });
    try {
      connectionBannerActions.onReconnect({ kind: 'voice', serverUrl: REALM, channelId: 'lounge' });
      connectionBannerActions.onReconnect({ kind: 'theater', serverUrl: REALM, channelId: 'cinema', channelName: 'Cinema' });
      connectionBannerActions.onReconnect({ kind: 'theater', serverUrl: REALM, channelId: 'stage' });
      expect(voice).toEqual([['lounge', { allowNoMicrophone: false }]]);
      expect(theater).toEqual([
        [REALM, 'cinema', 'Cinema'],
        [REALM, 'stage', null],
      ]);
    } finally {
      undoRooms();
      undoLayout();
    }
  });
});
