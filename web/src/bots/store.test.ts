import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { room } from '../realtime/rooms';
import { applyIncomingDm, COMMANDS_MAX_AGE_MS, consentRequest, installBotHooks, invokeResult, parseCommands, parseConversations, parseDmMessages, unreadBadge, useBotStore, type BotConsentRequest, type InvokeRequest } from './store';
import { setRealmPort, type SocketLike } from '../realms/port';
import { useUIStore } from '../layout/store';

const PING = { botId: 'b1', name: 'ping', description: 'Pings', options: [{ name: 'target', required: false }], botUsername: 'pinger', botDisplayName: 'Pinger' };

/** A realm whose command list and acknowledgements the test sets. */
function fakeRealm() {
  const state = {
    url: 'http://realm-a' as string | null,
    commands: [PING] as unknown[],
    failGet: false,
    gets: 0,
    dmGets: 0,
    ack: undefined as unknown,
    connected: true,
    socket: true,
  };
  const emitted: unknown[][] = [];
  const socket: SocketLike = {
    get connected() {
      return state.connected;
    },
    emit: (event: string, ...args: unknown[]) => {
      emitted.push([event, args[0]]);
      const done = args[1] as (a: unknown) => void;
      done(state.ack);
    },
    on: () => {},
    off: () => {},
  };
  setRealmPort({
    realmUrl: () => state.url,
    get: async <T,>(path: string) => {
      if (path === '/api/bots/dms') {
        state.dmGets += 1;
        return { conversations: [{ botId: 'b1', username: 'pinger', unread: 2 }] } as T;
      }
      state.gets += 1;
      if (state.failGet) throw new Error('down');
      return { commands: state.commands } as T;
    },
    post: async <T,>() => ({}) as T,
    patch: async <T,>() => ({}) as T,
    del: async <T,>() => ({}) as T,
    socket: () => (state.socket ? socket : null),
  });
  return { state, emitted };
}

const bots = () => useBotStore.getState();
const names = () => bots().commands.map((c) => c.name);
const REQUEST: InvokeRequest = { botId: 'b1', command: 'ping', channelId: 'c1', threadId: null, options: { target: 'x' } };

let unplugBots = () => {};
beforeEach(() => {
  unplugBots = installBotHooks();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_000_000);
  bots().reset();
  useUIStore.getState().closeModal();
});
afterEach(() => {
  unplugBots();
  vi.useRealTimers();
  setRealmPort(null);
});

describe('the command list', () => {
  it('is fetched again only when forced or older than 60 s; a failure keeps the list and stamps the time', async () => {
    const realm = fakeRealm();
    await bots().fetchCommands();
    expect(names()).toEqual(['ping']);
    expect(bots().commandsFetchedAt).toBe(1_000_000);

    realm.state.commands = [PING, { ...PING, name: 'pong' }];
    vi.setSystemTime(1_000_000 + COMMANDS_MAX_AGE_MS - 1000);
    await bots().fetchCommands();
    expect([realm.state.gets, names()]).toEqual([1, ['ping']]);
    await bots().fetchCommands(true);
    expect([realm.state.gets, names()]).toEqual([2, ['ping', 'pong']]);

    realm.state.failGet = true;
    vi.setSystemTime(1_000_000 + 3 * COMMANDS_MAX_AGE_MS);
    await bots().fetchCommands();
    expect([realm.state.gets, names(), bots().commandsFetchedAt]).toEqual([3, ['ping', 'pong'], 1_000_000 + 3 * COMMANDS_MAX_AGE_MS]);
    await bots().fetchCommands();
    expect(realm.state.gets).toBe(3);
  });

  it('belongs to its realm: another realm in view starts from an empty list and fetches at once', async () => {
    const realm = fakeRealm();
    await bots().fetchCommands();
    realm.state.url = 'http://realm-b';
    realm.state.failGet = true;
    await bots().fetchCommands();
    expect([realm.state.gets, names()]).toEqual([2, []]);
  });

  it('keeps the newest reply when an older forced fetch answers last', async () => {
    const realm = fakeRealm();
    const releases: Array<() => void> = [];
    let replies = 0;
    setRealmPort({
      realmUrl: () => realm.state.url,
      get: <T,>() => {
        const list = replies++ === 0 ? [{ ...PING, name: 'old' }] : [{ ...PING, name: 'new' }];
        return new Promise<T>((resolve) => releases.push(() => resolve({ commands: list } as T)));
      },
      post: async <T,>() => ({}) as T,
      patch: async <T,>() => ({}) as T,
      del: async <T,>() => ({}) as T,
      socket: () => null,
    });
    const first = bots().fetchCommands(true);
    const second = bots().fetchCommands(true);
    releases[1]();
    await second;
    releases[0]();
    await first;
    expect(names()).toEqual(['new']);
  });

  it('is fetched again, forced, on a realm (re)connect and on "bots:commands_updated"', async () => {
    const realm = fakeRealm();
    await bots().fetchCommands();
    room('reloadBots', 'http://realm-a');
    await vi.waitFor(() => expect(realm.state.gets).toBe(2));
    // the Bot DM conversations are read again with them
    await vi.waitFor(() => expect(bots().conversations.map((c) => [c.botId, c.unread])).toEqual([['b1', 2]]));
    expect(realm.state.dmGets).toBe(1);
    room('botCommandsUpdated', 'http://realm-a');
    await vi.waitFor(() => expect(realm.state.gets).toBe(3));
  });

  it('takes the realm\'s ephemeral replies and Bot DMs from the connection; a failed interaction only goes to the console', () => {
    fakeRealm();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    room('botEvent', 'http://realm-a', 'bot:ephemeral', { channelId: 'c9', username: 'pinger', content: 'pong' });
    room('botEvent', 'http://realm-a', 'bot:dm', { id: 'm1', botId: 'b1', username: 'pinger', sender: 'b1', content: 'hi', created_at: 5 });
    room('botEvent', 'http://realm-a', 'interaction:failed', { id: 'i1', reason: 'timeout' });
    expect(bots().ephemeralByChannel.c9.map((r) => r.content)).toEqual(['pong']);
    expect(bots().conversations.map((c) => [c.botId, c.unread])).toEqual([['b1', 1]]);
    expect(warn).toHaveBeenCalledWith('Bot interaction failed', { id: 'i1', reason: 'timeout' });
    warn.mockRestore();
  });

  it('reads the reply leniently', () => {
    expect(
      parseCommands({
        commands: [
          { botId: 7, name: 'roll', options: [{ name: 'sides', required: true }, { nope: 1 }], botUsername: 'dice', botDisplayName: '' },
          { name: 'orphan' },
          'junk',
        ],
      }),
    ).toEqual([{ botId: '7', name: 'roll', description: '', options: [{ name: 'sides', required: true }], botUsername: 'dice', botDisplayName: null }]);
    expect(parseCommands(null)).toEqual([]);
  });

  it.each([[[{ botId: 'b', name: 'x' }]], [{ commands: { botId: 'b', name: 'x' } }], [{ commands: 'x' }], ['commands'], [{ commands: [{ botId: ['b'], name: 'x' }, { botId: 'b' }] }]])(
    'reads the reply %j as no commands',
    (reply) => expect(parseCommands(reply)).toEqual([]),
  );
});

describe('invoke acknowledgements', () => {
  it.each([
    [null, { status: 'error' }],
    [[{ status: 'ok' }], { status: 'error' }],
    ['ok', { status: 'error' }],
    [{ status: ['ok'] }, { status: 'error' }],
    [{ status: 'ok', interactionId: 5 }, { status: 'ok', interactionId: '5' }],
    [{ status: 'ok', interactionId: null, error: 3 }, { status: 'ok' }],
    [{ status: 'ok', interactionId: { id: 1 } }, { status: 'ok' }],
    [{ status: 'denied', error: ['no'] }, { status: 'denied' }],
  ])('reads %j as %j', (ack, expected) => {
    expect(invokeResult(ack)).toEqual(expected);
  });

  const known = { botId: 'b1', name: 'ping', description: '', options: [], botUsername: 'pinger', botDisplayName: 'Pinger' };
  it.each([
    [{ status: 'consent_required' }, { botUsername: 'pinger', botDisplayName: 'Pinger', botAvatar: null, requestedScopes: ['interactions'] }],
    [{ status: 'consent_required', bot: ['x'], requestedScopes: 'read' }, { botUsername: 'pinger', botDisplayName: 'Pinger', botAvatar: null, requestedScopes: ['interactions'] }],
    [
      { status: 'consent_required', bot: { username: 5, displayName: {}, avatar: ['/a.png'] }, requestedScopes: ['read', 3, null, 'write'] },
      { botUsername: '5', botDisplayName: 'Pinger', botAvatar: null, requestedScopes: ['read', 'write'] },
    ],
  ])('fills the consent request of %j as %j', (ack, expected) => {
    expect(consentRequest(ack, 'b1', known, () => {})).toMatchObject({ botId: 'b1', ...expected });
  });
});

describe('invoking a command', () => {
  it('answers "Not connected" without a connected realm socket, and emits nothing', async () => {
    const realm = fakeRealm();
    realm.state.socket = false;
    expect(await bots().invokeCommand(REQUEST)).toEqual({ status: 'error', error: 'Not connected' });
    realm.state.socket = true;
    realm.state.connected = false;
    expect(await bots().invokeCommand(REQUEST)).toEqual({ status: 'error', error: 'Not connected' });
    expect(realm.emitted).toEqual([]);
  });

  it('emits "interaction:invoke" with the request and reads the acknowledgement', async () => {
    const realm = fakeRealm();
    const cases: Array<[unknown, object]> = [
      [{ status: 'ok', interactionId: 'i1' }, { status: 'ok', interactionId: 'i1' }],
      [undefined, { status: 'error' }],
      [{ error: 'boom' }, { status: 'error' }],
      [{ status: 3 }, { status: 'error' }],
      [{ status: 'bot_offline' }, { status: 'bot_offline' }],
      [{ status: 'denied', error: 'Denied by you' }, { status: 'denied', error: 'Denied by you' }],
    ];
    for (const [ack, expected] of cases) {
      realm.state.ack = ack;
      expect(await bots().invokeCommand(REQUEST)).toEqual(expected);
    }
    expect(realm.emitted[0]).toEqual(['interaction:invoke', { botId: 'b1', command: 'ping', channelId: 'c1', threadId: null, options: { target: 'x' } }]);
    expect(invokeResult({ status: 'ok' })).toEqual({ status: 'ok' });
  });

  it('opens the consent dialog on "consent_required" and invokes once more only when allowed', async () => {
    const realm = fakeRealm();
    await bots().fetchCommands();
    realm.state.ack = { status: 'consent_required', bot: { username: 'pinger', avatar: '/a.png' } };
    expect(await bots().invokeCommand(REQUEST)).toEqual({ status: 'consent_required' });
    const ui = useUIStore.getState();
    expect(ui.activeModal).toBe('botConsent');
    const data = ui.modalData as BotConsentRequest;
    expect(data).toMatchObject({ botId: 'b1', botUsername: 'pinger', botDisplayName: 'Pinger', botAvatar: '/a.png', requestedScopes: ['interactions'] });

    realm.state.ack = { status: 'ok', interactionId: 'i2' };
    data.onDecided('denied');
    expect(realm.emitted).toHaveLength(1);
    data.onDecided('allowed');
    await vi.waitFor(() => expect(realm.emitted).toHaveLength(2));
    expect(realm.emitted[1]).toEqual(realm.emitted[0]);
  });
});

describe('Bot DMs', () => {
  const conv = (botId: string, unread = 0) => ({ botId, botUserId: `u-${botId}`, username: botId, displayName: null, avatar: null, unread, lastMessageAt: 1 });
  const dm = (botId: string, id = 'm9') => ({ id, botId, botUserId: `u-${botId}`, username: `${botId}-name`, displayName: 'Shown', avatar: '/a.png', sender: botId, content: 'hi', created_at: 50 });
  const msg = (botId: string, id: string) => ({ id, botId, sender: 'user', content: 'x', created_at: 1 });

  it.each([
    ['a closed conversation goes to the top with one more unread; unloaded messages stay unloaded', [conv('a'), conv('b', 4)], {}, null, 'b', ['b', 'a'], 5, undefined],
    ['the open conversation takes the message without an unread', [conv('a'), conv('b', 0)], { b: [msg('b', 'm1')] }, 'b', 'b', ['b', 'a'], 0, ['m1', 'm9']],
    ['another open conversation does not hide the unread', [conv('a')], { a: [msg('a', 'm1')] }, 'b', 'a', ['a'], 1, ['m1', 'm9']],
    ['a bot without a conversation gets one from the payload', [conv('a')], {}, null, 'z', ['z', 'a'], 1, undefined],
  ] as const)('%s', (_, conversations, messagesByBot, openBotId, botId, order, unread, loaded) => {
    const next = applyIncomingDm({ conversations: [...conversations], messagesByBot: { ...messagesByBot } as Record<string, never[]> }, dm(botId), openBotId)!;
    expect(next.conversations.map((c) => c.botId)).toEqual(order);
    expect(next.conversations[0]).toMatchObject({ unread, lastMessageAt: 50 });
    expect(next.messagesByBot[botId]?.map((m) => m.id)).toEqual(loaded);
  });

  it('makes a new conversation from the payload fields', () => {
    const next = applyIncomingDm({ conversations: [], messagesByBot: {} }, dm('z'), null)!;
    expect(next.conversations[0]).toEqual({ botId: 'z', botUserId: 'u-z', username: 'z-name', displayName: 'Shown', avatar: '/a.png', unread: 1, lastMessageAt: 50 });
  });

  it('ignores a payload that is not a message, and a message already listed', () => {
    expect(applyIncomingDm({ conversations: [], messagesByBot: {} }, { botId: 'a' }, null)).toBeNull();
    const again = applyIncomingDm({ conversations: [conv('a')], messagesByBot: { a: [{ ...msg('a', 'm9') }] } }, dm('a'), 'a')!;
    expect(again.messagesByBot.a).toHaveLength(1);
  });

  it.each([
    [0, '0'],
    [99, '99'],
    [100, '99+'],
  ])('an unread count of %i shows "%s"', (n, text) => expect(unreadBadge(n)).toBe(text));

  it('reads conversation and message lists leniently', () => {
    expect(parseConversations({ conversations: [{ botId: 7, username: 'x', unread: -3 }, { username: 'no id' }, null] })).toEqual([
      { botId: '7', botUserId: null, username: 'x', displayName: null, avatar: null, unread: 0, lastMessageAt: null },
    ]);
    expect(parseConversations('nonsense')).toEqual([]);
    expect(parseDmMessages({ messages: [{ id: 1, botId: 'a', content: 'c', created_at: 3 }, { id: 2 }] })).toEqual([{ id: '1', botId: 'a', sender: 'bot', content: 'c', created_at: 3 }]);
  });
});

describe('ephemeral replies', () => {
  beforeEach(() => useBotStore.getState().reset());

  it('are kept per channel in arrival order and dismissed one at a time; a payload without a channel is dropped', () => {
    const s = () => useBotStore.getState();
    s().addEphemeral({ channelId: 'c1', username: 'pinger', content: 'one', interaction: { command: 'ping' } });
    s().addEphemeral({ channelId: 'c1', username: 'pinger', displayName: 'Pinger', content: 'two' });
    s().addEphemeral({ channelId: 'c2', username: 'pinger', content: 'three' });
    s().addEphemeral({ username: 'pinger', content: 'nowhere' });
    s().addEphemeral({ channelId: '__proto__', username: 'p', content: 'odd key' });
    const c1 = s().ephemeralByChannel.c1;
    expect(c1.map((r) => [r.content, r.command, r.displayName])).toEqual([
      ['one', 'ping', null],
      ['two', null, 'Pinger'],
    ]);
    s().dismissEphemeral('c1', c1[0].key);
    expect(s().ephemeralByChannel.c1.map((r) => r.content)).toEqual(['two']);
    s().dismissEphemeral('c2', s().ephemeralByChannel.c2[0].key);
    expect(Object.hasOwn(s().ephemeralByChannel, 'c2')).toBe(false);
    expect(Object.hasOwn(s().ephemeralByChannel, '__proto__')).toBe(true);
  });
});
