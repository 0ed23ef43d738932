import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';

vi.stubGlobal('localStorage', new MemoryStorage());

// A realm socket that records what is emitted; "theater:join" is answered as the test says.
const fake = vi.hoisted(() => {
  const emitted: Array<[string, unknown]> = [];
  let answer: (() => unknown) | null = null;
  const socket = {
    connected: true,
    emit: (event: string, payload: unknown) => {
      emitted.push([event, payload]);
    },
    on: () => {},
    off: () => {},
  };
  return { emitted, socket, setAnswer: (fn: typeof answer) => (answer = fn), answer: () => answer };
});

vi.mock('../realtime/socketRegistry', () => ({
  getSocket: () => fake.socket,
  emitWithAck: (_socket: unknown, event: string, payload: unknown, timeoutMs: number) => {
    fake.emitted.push([event, payload]);
    const reply = fake.answer()?.();
    // a silent realm: the registry settles with null after the time-out
    if (reply === undefined) return new Promise((resolve) => setTimeout(() => resolve(null), timeoutMs));
    return Promise.resolve(reply);
  },
  socketRegistry: { get: () => fake.socket },
}));
vi.mock('../realms/port', () => ({ realmInView: () => 'http://realm.test' }));

const { useTheaterStore, theaterHooks, resetTheaterStore, THEATER_TEXTS, JOIN_ACK_TIMEOUT_MS } = await import('./store');
const { expectedPositionMs } = await import('./sync');
const { saveRejoinRecord, readRejoinRecord } = await import('../realtime/rejoin');
const { useUIStore } = await import('../layout/store');

const store = () => useTheaterStore.getState();
const sounds: string[] = [];
const mediaCalls: string[] = [];
let mediaJoins = true;

const user = (id: string, over: Record<string, unknown> = {}) => ({ id, username: `user${id}`, micEnabled: false, muted: true, deafened: false, ...over });
const okAck = (over: Record<string, unknown> = {}) => ({
  ok: true,
  users: [user('1'), user('2')],
  you: '1',
  startedAt: 5000,
  queue: [{ id: 'q1', title: 'First', cache_status: 'ready' }],
  state: { channel_id: 't1', current_item_id: 'q1', position_ms: 0, duration_ms: 0, playing: false, updated_at: Date.now(), host_user_id: '1', videoUrl: null },
  ...over,
});

async function joined(ack: Record<string, unknown> = okAck()) {
  fake.setAnswer(() => ack);
  await store().joinTheater('t1', 'Cinema');
}

beforeEach(() => {
  resetTheaterStore();
  fake.emitted.length = 0;
  sounds.length = 0;
  mediaCalls.length = 0;
  mediaJoins = true;
  localStorage.clear();
  useUIStore.getState().clearRealtimeReconnectPrompt();
  theaterHooks.install({
    joinMedia: async (o) => {
      mediaCalls.push(`join ${o.channelId} muted=${o.muted}`);
      return mediaJoins;
    },
    leaveMedia: (channelId) => void mediaCalls.push(`leave ${channelId}`),
    setMicrophoneMuted: async (muted) => void mediaCalls.push(`mic muted=${muted}`),
    setDeafened: (d) => void mediaCalls.push(`deafened=${d}`),
    playSound: (name) => void sounds.push(name),
  });
});
afterEach(() => {
  theaterHooks.reset();
  vi.useRealTimers();
});

describe('joining', () => {
  it('joins the room and then its media, with one chime', async () => {
    await joined();
    const s = store();
    expect(s).toMatchObject({ activeChannelId: 't1', theaterServerUrl: 'http://realm.test', theaterChannelName: 'Cinema', selfUserId: '1', hostUserId: '1', error: null });
    expect(s.users.map((u) => u.id)).toEqual(['1', '2']);
    expect(s.roomUsersByChannel.t1).toHaveLength(2);
    expect(s.queue.map((q) => q.id)).toEqual(['q1']);
    expect(s.joiningChannelIds).toEqual([]);
    expect(mediaCalls).toEqual(['join t1 muted=true']);
    expect(sounds).toEqual(['voice-user-joined']);
    // the realm then announces the own join: no second chime
    store().handleUserJoined({ channelId: 't1', user: user('1') });
    expect(sounds).toEqual(['voice-user-joined']);
  });

  it('joins hostless when the acknowledgement has no state', async () => {
    await joined(okAck({ state: undefined }));
    expect(store()).toMatchObject({ activeChannelId: 't1', state: null, hostUserId: null });
    expect(mediaCalls).toEqual(['join t1 muted=true']);
  });

  it.each([
    ['the realm refuses with its text', () => ({ ok: false, error: 'Room full' }), 'Room full'],
    ['the realm refuses without a text', () => ({ ok: false }), THEATER_TEXTS.joinFailed],
    ['the realm never answers', () => undefined, THEATER_TEXTS.joinFailed],
  ])('%s', async (_name, answer, error) => {
    vi.useFakeTimers();
    saveRejoinRecord({ kind: 'theater', serverUrl: 'http://realm.test', channelId: 't1', channelName: 'Cinema', userId: null });
    fake.setAnswer(answer);
    const join = store().joinTheater('t1', 'Cinema');
    await vi.advanceTimersByTimeAsync(JOIN_ACK_TIMEOUT_MS);
    await join;
    expect(store()).toMatchObject({ activeChannelId: null, error, joiningChannelIds: [] });
    expect(mediaCalls).toEqual([]);
    // a failed rejoin offers "Reconnect" and forgets the record
    expect(useUIStore.getState().realtimeReconnectPrompt).toMatchObject({ kind: 'theater', channelId: 't1' });
    expect(readRejoinRecord()).toBeNull();
  });

  it('undoes it all when the media room does not connect', async () => {
    mediaJoins = false;
    store().handleRoomsSnapshot([{ channelId: 't9', users: [user('7')], startedAt: 1 }]);
    await joined();
    expect(fake.emitted.filter(([e]) => e === 'theater:leave')).toEqual([['theater:leave', { channelId: 't1' }]]);
    expect(store()).toMatchObject({ activeChannelId: null, selfUserId: null, hostUserId: null, users: [], queue: [], state: null, error: THEATER_TEXTS.mediaUnavailable });
    expect(store().roomUsersByChannel).toEqual({ t9: [expect.objectContaining({ id: '7' })], t1: [] });
  });
});

describe('leaving', () => {
  it('empties only the left room and keeps the diagnostics', async () => {
    store().handleRoomsSnapshot([{ channelId: 't9', users: [user('7')], startedAt: 1 }]);
    await joined();
    store().leaveTheater();
    const s = store();
    expect(fake.emitted.at(-1)).toEqual(['theater:leave', { channelId: 't1' }]);
    expect(mediaCalls.at(-1)).toBe('leave t1');
    expect(s).toMatchObject({ activeChannelId: null, users: [], queue: [], state: null, hostUserId: null });
    expect(s.roomUsersByChannel).toEqual({ t9: [expect.objectContaining({ id: '7' })], t1: [] });
    expect(s.roomStartedAtByChannel).toEqual({ t9: 1, t1: null });
    expect(s.debugEvents.map((e) => e.message)).toContain('leave channel=t1');
  });

  it('cleans up without a word to the realm', async () => {
    await joined();
    fake.emitted.length = 0;
    store().cleanup();
    expect(fake.emitted).toEqual([]);
    expect(store().activeChannelId).toBeNull();
  });
});

describe('events of the joined room only', () => {
  beforeEach(async () => {
    await joined();
    sounds.length = 0;
  });

  it('ignores users, syncs, reactions and state of another channel', () => {
    const before = store();
    store().handleUserJoined({ channelId: 't2', user: user('5') });
    store().handleUserLeft({ channelId: 't2', userId: '2' });
    store().handleSync({ channelId: 't2', positionMs: 99_000, playing: true });
    store().handleReaction({ channelId: 't2', userId: '2', emoji: '🔥', at: 1 });
    store().handleHostChanged({ channelId: 't2', hostUserId: '2' });
    store().handleUserState({ channelId: 't2', userId: '2', muted: false });
    expect(store().users).toBe(before.users);
    expect(store().state).toBe(before.state);
    expect(store().reactions).toEqual([]);
    expect(store().hostUserId).toBe('1');
    expect(sounds).toEqual([]);
  });

  it('takes a sync or reaction that names no channel as the joined room\'s', () => {
    vi.useFakeTimers();
    store().handleSync({ currentItemId: 'q1', positionMs: 4000, playing: false });
    store().handleReaction({ userId: '2', emoji: '👍', at: 5 });
    expect(store().state).toMatchObject({ channel_id: 't1', position_ms: 4000 });
    expect(store().reactions.map((r) => r.emoji)).toEqual(['👍']);
  });

  it('chimes for others joining and leaving the joined room', () => {
    store().handleUserJoined({ channelId: 't1', user: user('3') });
    store().handleUserLeft({ channelId: 't1', userId: '3' });
    expect(sounds).toEqual(['voice-user-joined', 'voice-user-left']);
  });

  it('merges only the given fields of a user state', () => {
    store().handleUserState({ channelId: 't1', userId: '2', muted: false });
    expect(store().users.find((u) => u.id === '2')).toMatchObject({ muted: false, deafened: false, micEnabled: false });
    expect(store().users.find((u) => u.id === '1')).toMatchObject({ muted: true });
    store().handleUserState({ channelId: 't1', userId: '1', deafened: true });
    expect(store().selfDeafened).toBe(true);
  });

  it('resets the skip vote when the current item changes', async () => {
    store().handleSync({ channelId: 't1', currentItemId: 'q1', playing: true, positionMs: 0 });
    useTheaterStore.setState({ mySkipVote: true });
    store().handleSync({ channelId: 't1', currentItemId: 'q1', playing: false, positionMs: 500 });
    expect(store().mySkipVote).toBe(true);
    store().handleSync({ channelId: 't1', currentItemId: 'q2', playing: true, positionMs: 0 });
    expect(store().mySkipVote).toBe(false);
  });

  it('follows a sync with a future stamp from now', () => {
    const now = Date.now();
    store().handleSync({ channelId: 't1', currentItemId: 'q1', positionMs: 10_000, playing: true, updatedAt: now + 2000 });
    expect(Math.abs(expectedPositionMs(store().state, now) - 10_000)).toBeLessThan(50);
  });

  it('keeps reactions for 4 s, at most 50', () => {
    vi.useFakeTimers();
    for (let i = 0; i < 60; i += 1) store().handleReaction({ channelId: 't1', userId: '2', emoji: '🔥', at: i });
    expect(store().reactions).toHaveLength(50);
    expect(store().reactions[0]).toMatchObject({ id: '2-10' });
    vi.advanceTimersByTime(4000);
    expect(store().reactions).toEqual([]);
  });
});

describe('own switches', () => {
  beforeEach(async () => {
    await joined();
    mediaCalls.length = 0;
    sounds.length = 0;
  });

  it('switching the microphone on unmutes the media room, off mutes it', async () => {
    await store().toggleMic();
    expect(mediaCalls).toEqual(['mic muted=false']);
    expect(store().users.find((u) => u.id === '1')).toMatchObject({ micEnabled: true, muted: false });
    expect(fake.emitted.at(-1)).toEqual(['theater:mic-state', { channelId: 't1', micEnabled: true }]);
    await store().toggleMic();
    expect(mediaCalls).toEqual(['mic muted=false', 'mic muted=true']);
    expect(sounds).toEqual(['voice-unmute', 'voice-mute']);
  });

  it('deafening mutes the room and undeafening gives the microphone back as it was', async () => {
    await store().toggleMic();
    mediaCalls.length = 0;
    store().toggleDeafen();
    store().toggleDeafen();
    await Promise.resolve();
    expect(mediaCalls).toEqual(['deafened=true', 'mic muted=true', 'deafened=false', 'mic muted=false']);
    expect(store().users.find((u) => u.id === '1')).toMatchObject({ deafened: false, muted: false });
    expect(fake.emitted.at(-1)).toEqual(['theater:deafen-state', { channelId: 't1', deafened: false }]);
  });
});

describe('rooms snapshot', () => {
  it('keeps only the listed rooms and their known hosts', () => {
    useTheaterStore.setState({ hostUserIdByChannel: { a: 'h', gone: 'x' }, roomUsersByChannel: { gone: [] } });
    store().handleRoomsSnapshot([{ channelId: 'a', users: [user('1')], startedAt: 10 }, { channelId: 'b', users: [] }, { nope: true }]);
    expect(store().hostUserIdByChannel).toEqual({ a: 'h', b: null });
    expect(Object.keys(store().roomUsersByChannel)).toEqual(['a', 'b']);
    expect(store().roomStartedAtByChannel).toEqual({ a: 10, b: null });
  });
});
