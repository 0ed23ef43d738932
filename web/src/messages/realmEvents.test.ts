import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useViewAsStore } from '../permissions/viewAs';
import { useAuthStore } from '../auth/store';
import { setRealmPort, type RealmPort } from '../realms/port';
import { useChannelStore } from '../channels/store';
import { READ_MARK_INTERVAL_MS, resetReadMarks } from '../channels/read';
import { BACKGROUND_KEEP, QUEUE_FALLBACK_MS, flushMessageEvents, onBackgroundMessageNew, onMessageNew, queueMessageEvent, readMessageEvent, setMessageSoundHook } from './realmEvents';
import { mentionOf } from './timeline';
import { useMessageStore } from './realm';
import type { RealmMessage } from './model';
import { useServerStore } from '../realms/store';

const REALM = 'http://127.0.0.1:4200';
const OTHER = 'http://127.0.0.1:4201';
const msg = (id: string, extra: Partial<RealmMessage> = {}): RealmMessage => ({ id, channel_id: 'c2', user_id: '2', username: 'bob', content: 'hey', created_at: 1000, ...extra });

const sounds: string[] = [];
let unplugSounds = () => {};
const patches: unknown[] = [];

beforeEach(() => {
  useAuthStore.setState({ user: { id: '7', username: 'me', accountType: 'local', permissions: 0 }, serverUrl: REALM, token: null, serverInfo: { mentionAlias: '@everyone' } });
  const port: RealmPort = {
    realmUrl: () => REALM,
    get: async <T,>() => [] as T,
    post: async <T,>() => ({}) as T,
    patch: async <T,>(_p: string, body?: unknown) => (patches.push(body), {} as T),
    del: async <T,>() => ({}) as T,
    socket: () => null,
  };
  setRealmPort(port);
  useMessageStore.getState().reset();
  useChannelStore.getState().reset();
  resetReadMarks();
  useChannelStore.setState({ channels: [{ id: 'c1', name: 'a', type: 'basic', category_id: null, position: 0 }, { id: 'c2', name: 'b', type: 'basic', category_id: null, position: 1 }], activeChannelId: 'c1' });
  sounds.length = 0;
  patches.length = 0;
  // the first choice: what plays with every sound switch on
  unplugSounds = setMessageSoundHook((choices) => void sounds.push(choices[0]));
});
afterEach(() => {
  unplugSounds();
  setRealmPort(null);
});

describe('incoming messages on the realm in view', () => {
  it('counts unread and mentions in other channels, and picks the sound', () => {
    onMessageNew(msg('1'));
    onMessageNew(msg('2', { content: 'hi @me!' }));
    onMessageNew(msg('3', { content: 'all @everyone' }));
    onMessageNew(msg('4', { user_id: '7' }));
    onMessageNew(msg('5', { message_type: 'system' }));
    const s = useChannelStore.getState();
    expect([s.unreadByChannel.c2, s.mentionByChannel.c2]).toEqual([3, 2]);
    expect(sounds).toEqual(['message-in-server', 'message-mention', 'message-everyone']);
    expect(useMessageStore.getState().messagesByChannel.c2).toHaveLength(5);
  });

  it('marks the open channel read while at its bottom', () => {
    useChannelStore.getState().setAtBottom('c2', true);
    useChannelStore.setState({ activeChannelId: 'c2' });
    onMessageNew(msg('1'));
    expect(useChannelStore.getState().unreadByChannel.c2 ?? 0).toBe(0);
    expect(patches).toEqual([{ lastReadAt: expect.any(Number) }]);
  });

  it('counts a burst of attachment-only messages once; a published scheduled message counts nothing', () => {
    const file = { attachments: [{ url: '/uploads/a.png' }], content: '' };
    for (let i = 0; i < 5; i += 1) onMessageNew(msg(`b${i}`, { ...file, created_at: 1000 + i * 2 }));
    expect(useChannelStore.getState().unreadByChannel.c2).toBe(1);
    expect(sounds).toHaveLength(1);
    useMessageStore.getState().addScheduledMessage(msg('s1', { scheduled_at: 2000 }));
    onMessageNew(msg('s1', { created_at: 2000 }));
    expect(useChannelStore.getState().unreadByChannel.c2).toBe(1);
    expect(useMessageStore.getState().scheduledByChannel.c2).toEqual([]);
  });

  it('tests mentions case-insensitively with word boundaries; the alias counts only with scope "everyone"', () => {
    expect(mentionOf('Hi @ME', 'me', '7', '@everyone', 'everyone').mention).toBe(true);
    expect(mentionOf('hi @meow', 'me', '7', '@everyone', 'everyone').mention).toBe(false);
    expect(mentionOf('mail@me', 'me', '7', '@everyone', 'everyone').mention).toBe(false);
    expect(mentionOf('@7 look', 'me', '7', '@everyone', 'everyone').direct).toBe(true);
    expect(mentionOf('@everyone', 'me', '7', '@everyone', 'user')).toEqual({ direct: false, alias: true, mention: false });
  });
});

describe('background realms', () => {
  it('appends to the snapshot (newest few hundred kept) and counts there', () => {
    useServerStore.setState({ snapshots: { [OTHER]: { messagesByChannel: { c9: Array.from({ length: BACKGROUND_KEEP }, (_, i) => msg(`o${i}`, { channel_id: 'c9' })) } } } });
    onBackgroundMessageNew(OTHER, msg('new', { channel_id: 'c9', content: 'ping @me' }));
    onBackgroundMessageNew(OTHER, msg('new', { channel_id: 'c9' }));
    const snap = useServerStore.getState().snapshots[OTHER] as { messagesByChannel: Record<string, RealmMessage[]>; unreadByChannel: Record<string, number>; mentionByChannel: Record<string, number> };
    const list = snap.messagesByChannel.c9;
    expect([list.length, list[0].id, list.at(-1)!.id]).toEqual([BACKGROUND_KEEP, 'o1', 'new']);
    expect([snap.unreadByChannel.c9, snap.mentionByChannel.c9]).toEqual([2, 1]);
    expect(sounds).toEqual(['message-mention']);
  });
});

describe('view-as session', () => {
  it('follows the user record and ends for another realm', () => {
    const s = () => useViewAsStore.getState();
    s().beginSession({ serverUrl: REALM, role: { id: 3, name: 'Mods', permissions: 1 }, roles: [{ id: 3, name: 'Mods', permissions: 1 }] });
    s().syncFromUser({ serverUrl: REALM, user: { viewAsRole: { roleId: 3, roleName: 'Mods' } } });
    expect(s().role?.name).toBe('Mods');
    s().syncFromUser({ serverUrl: REALM, user: {} });
    expect(s().active).toBe(false);
    s().syncFromUser({ serverUrl: REALM, user: { viewAsRole: { roleId: 9, roleName: 'Guests' }, permissions: 5 } });
    expect(s().role).toEqual({ id: 9, name: 'Guests', permissions: 5 });
    s().syncFromUser({ serverUrl: OTHER, user: { viewAsRole: { roleId: 9, roleName: 'Guests' } } });
    expect(s().active).toBe(false);
  });
});

describe('message events of a realm', () => {
  it.each([
    [{ messageId: 5, content: 'hi', embeds_enabled: 1 }, { messageId: '5', content: 'hi', embeds_enabled: 1 }],
    [{ messageId: 'm1', threadId: 't1', content: 7, embeds_enabled: '1' }, { messageId: 'm1', threadId: 't1', content: '', embeds_enabled: undefined }],
    [{ messageId: null }, null],
    [{ messageId: { id: 'm1' } }, null],
    [{ content: 'hi' }, null],
    [[{ messageId: 'm1' }], null],
    ['m1', null],
  ])('reads %j as %j', (raw, expected) => {
    const read = readMessageEvent(raw);
    if (expected === null) expect(read).toBeNull();
    else expect(read).toMatchObject(expected);
  });
});

describe('queued message events', () => {
  const list = (channel = 'c2') => useMessageStore.getState().messagesByChannel[channel] ?? [];

  it('applies a frame of events in their order: new messages, edits, deletes and reactions inside one batch', () => {
    const q = (event: string, payload: unknown, realm: string | null = REALM) => queueMessageEvent(realm, event, payload);
    q('message:new', msg('a'));
    q('message:new', msg('b'));
    q('message:new', msg('a')); // the same message twice
    q('message:edited', { messageId: 'a', content: 'edited a' });
    q('message:deleted', { messageId: 'b', channelId: 'c2' });
    q('message:new', msg('c', { created_at: 900 })); // older than the others: kept in arrival order
    q('message:reaction:update', { messageId: 'c', reactions: [{ emoji: '👍', count: 1, users: ['7'] }] });
    q('message:edited', { messageId: 'gone', content: 'x' }); // unknown: nothing
    q('message:new', msg('x', { channel_id: 'c3' }), OTHER); // another realm's, queued before the switch
    expect(list()).toEqual([]);
    flushMessageEvents();
    expect(list().map((m) => [m.id, m.content, m.edited ?? 0])).toEqual([['a', 'edited a', 1], ['c', 'hey', 0]]);
    expect(list()[1].reactions).toEqual([{ emoji: '👍', count: 1, users: ['7'], reacted: true }]);
    // a message that came twice counts once
    expect(useChannelStore.getState().unreadByChannel.c2).toBe(3);
    expect(useMessageStore.getState().messagesByChannel.c3).toBeUndefined();
    const snap = useServerStore.getState().snapshots[OTHER] as { messagesByChannel: Record<string, RealmMessage[]> };
    expect(snap.messagesByChannel.c3.map((m) => m.id)).toEqual(['x']);
  });

  it('merges a frame of new messages as one store change and marks the open channel read once', () => {
    useChannelStore.getState().setAtBottom('c2', true);
    useChannelStore.setState({ activeChannelId: 'c2' });
    let changes = 0;
    const stop = useMessageStore.subscribe(() => void (changes += 1));
    for (let i = 0; i < 30; i += 1) queueMessageEvent(REALM, 'message:new', msg(`m${i}`));
    flushMessageEvents();
    stop();
    expect(list()).toHaveLength(30);
    expect(changes).toBe(1);
    expect(patches).toHaveLength(1);
  });

  it('spaces the read marks of a busy channel: the first at once, then one a second, the last always', () => {
    vi.useFakeTimers();
    try {
      useChannelStore.getState().setAtBottom('c2', true);
      useChannelStore.setState({ activeChannelId: 'c2' });
      for (let i = 0; i < 25; i += 1) {
        onMessageNew(msg(`m${i}`));
        vi.advanceTimersByTime(100);
      }
      // 2.5 s of messages: at 0, 1 s and 2 s, and the waiting one after the last
      expect(patches).toHaveLength(3);
      vi.advanceTimersByTime(READ_MARK_INTERVAL_MS);
      expect(patches).toHaveLength(4);
      vi.advanceTimersByTime(10 * READ_MARK_INTERVAL_MS);
      expect(patches).toHaveLength(4);
      expect(useChannelStore.getState().unreadByChannel.c2 ?? 0).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('applies a quiet channel with the next frame and a busy one at most every few frames, a hidden page by its timer', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    // frames every 16 ms
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => setTimeout(() => run(performance.now()), 16));
    vi.stubGlobal('cancelAnimationFrame', (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
    try {
      // well past any application by the tests before
      vi.advanceTimersByTime(600_000);
      queueMessageEvent(REALM, 'message:new', msg('m0'));
      vi.advanceTimersByTime(16);
      expect(list()).toHaveLength(1);
      // 100 messages a second: applied in batches no closer than the gap, none left waiting
      const applied: number[] = [];
      const stop = useMessageStore.subscribe(() => void applied.push(performance.now()));
      for (let i = 1; i <= 100; i += 1) {
        queueMessageEvent(REALM, 'message:new', msg(`m${i}`));
        vi.advanceTimersByTime(10);
      }
      vi.advanceTimersByTime(100);
      stop();
      expect(list()).toHaveLength(101);
      // a second of them: no more than 20 store changes (one every third frame or so), none closer than 50 ms
      expect(applied.length).toBeGreaterThan(10);
      expect(applied.length).toBeLessThanOrEqual(21);
      for (let k = 1; k < applied.length; k += 1) expect(applied[k] - applied[k - 1]).toBeGreaterThanOrEqual(50);
      // after a quiet spell: the next frame again
      vi.advanceTimersByTime(1000);
      queueMessageEvent(REALM, 'message:new', msg('late'));
      vi.advanceTimersByTime(16);
      expect(list().at(-1)!.id).toBe('late');
      // no frames at all (a hidden page): the timer applies the queue
      vi.stubGlobal('requestAnimationFrame', () => 1);
      queueMessageEvent(REALM, 'message:new', msg('hidden'));
      vi.advanceTimersByTime(QUEUE_FALLBACK_MS - 1);
      expect(list().at(-1)!.id).toBe('late');
      vi.advanceTimersByTime(1);
      expect(list().at(-1)!.id).toBe('hidden');
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('keeps channels out of view to their newest messages', () => {
    for (let i = 0; i < 2 * BACKGROUND_KEEP + 1; i += 1) queueMessageEvent(REALM, 'message:new', msg(`m${i}`));
    flushMessageEvents();
    expect(list()).toHaveLength(BACKGROUND_KEEP);
    expect(list().at(-1)!.id).toBe(`m${2 * BACKGROUND_KEEP}`);
    expect(useMessageStore.getState().hasMore.c2).toBe(true);
  });
});
