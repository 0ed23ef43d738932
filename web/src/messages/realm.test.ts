import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../auth/store';
import { setRealmPort, type RealmPort, type SocketLike } from '../realms/port';
import { MAX_PAGE_LIMIT, mergeBatch, mergeCatchUp, mergeNewest, olderPageStep, positionOf, removeById, updateById } from './timeline';
import { CATCH_UP_MAX_PAGES, NOT_CONNECTED, SEND_TIMEOUT_MS, useMessageStore } from './realm';
import type { RealmMessage } from './model';

const REALM = 'http://127.0.0.1:4200';
const ME = '7';

const msg = (id: string | number, created_at: number, extra: Partial<RealmMessage> = {}): RealmMessage => ({
  id: String(id),
  channel_id: 'c1',
  user_id: '2',
  username: 'bob',
  content: `m${id}`,
  created_at,
  ...extra,
});

/**
 * A realm holding `history` (oldest first) that pages with an exclusive `before` in seconds; `onGet` runs with each
 * request's number (from 1) before it is answered (it may change the history, or throw to fail the request).
 */
function fakeRealm(history: RealmMessage[], onGet?: (call: number) => void) {
  const socket = { connected: true as boolean, emit: vi.fn<(event: string, ...args: unknown[]) => unknown>(), on: vi.fn(), off: vi.fn() } satisfies SocketLike;
  const gets: Array<{ path: string; params?: Record<string, unknown> }> = [];
  let hold: Promise<void> | null = null;
  const port: RealmPort = {
    realmUrl: () => REALM,
    get: async <T,>(path: string, params?: Record<string, unknown>) => {
      gets.push({ path, params });
      onGet?.(gets.length);
      if (hold) await hold;
      const before = params?.before as number | undefined;
      const older = before === undefined ? history : history.filter((m) => m.created_at < before);
      return older.slice(-Number(params?.limit ?? 50)) as T;
    },
    post: async <T,>() => ({}) as T,
    patch: async <T,>() => ({}) as T,
    del: async <T,>() => ({}) as T,
    socket: () => socket,
  };
  setRealmPort(port);
  return {
    socket,
    gets,
    holdNext: () => {
      let release!: () => void;
      hold = new Promise((r) => (release = r));
      return () => {
        hold = null;
        release();
      };
    },
  };
}

const ids = (channel = 'c1') => (useMessageStore.getState().messagesByChannel[channel] ?? []).map((m) => m.id);
const store = () => useMessageStore.getState();

beforeEach(() => {
  useAuthStore.setState({ user: { id: ME, username: 'me', accountType: 'local', permissions: 0 }, serverUrl: REALM, token: null });
  store().reset();
});
afterEach(() => {
  vi.useRealTimers();
  setRealmPort(null);
});

describe('history pages', () => {
  it('pages back 50 at a time to the beginning, without duplicates', async () => {
    const history = Array.from({ length: 120 }, (_, i) => msg(i + 1, 1000 + i));
    const realm = fakeRealm(history);
    await store().fetchMessages('c1');
    expect(ids()).toHaveLength(50);
    expect(store().hasMore.c1).toBe(true);
    await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(ids()).toEqual(history.map((m) => m.id));
    expect(store().hasMore.c1).toBe(false);
    expect(realm.gets[0].params).toEqual({ limit: 50 });
  });

  it('does not skip messages sharing the second of the cursor', async () => {
    // five messages in second 1000; the first page starts in the middle of them
    const history = [msg('a', 999), msg('b', 1000), msg('c', 1000), msg('d', 1000), ...Array.from({ length: 49 }, (_, i) => msg(`n${i}`, 1000 + (i < 1 ? 0 : i)))];
    fakeRealm(history);
    await store().fetchMessages('c1');
    expect(ids()[0]).toBe('d');
    await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(ids()).toEqual(history.map((m) => m.id));
  });

  const sameSecond = (count: number, at = 5000, from = 0) => Array.from({ length: count }, (_, i) => msg(`s${from + i}`, at));

  it.each([
    { name: 'a page that adds messages', page: sameSecond(50), added: 10, limit: 50, step: { step: 'done', hasMore: true } },
    { name: 'a short page that adds messages is the beginning', page: sameSecond(20), added: 20, limit: 50, step: { step: 'done', hasMore: false } },
    { name: 'a short page of known messages is the beginning', page: sameSecond(30), added: 0, limit: 100, step: { step: 'done', hasMore: false } },
    { name: 'an empty page is the beginning', page: [], added: 0, limit: 50, step: { step: 'done', hasMore: false } },
    { name: 'a full page of one known second doubles the limit', page: sameSecond(50), added: 0, limit: 50, step: { step: 'larger', limit: 100 } },
    { name: 'and doubles again', page: sameSecond(400), added: 0, limit: 400, step: { step: 'larger', limit: 800 } },
    { name: 'up to the cap', page: sameSecond(800), added: 0, limit: 800, step: { step: 'larger', limit: MAX_PAGE_LIMIT } },
    { name: 'at the cap: on past that second', page: sameSecond(MAX_PAGE_LIMIT), added: 0, limit: MAX_PAGE_LIMIT, step: { step: 'pastSecond' } },
    { name: 'a full page of known messages over two seconds: past the second', page: [msg('x', 4999), ...sameSecond(49)], added: 0, limit: 50, step: { step: 'pastSecond' } },
  ])('older page rule: $name', ({ page, added, limit, step }) => {
    expect(olderPageStep(page, added, limit)).toEqual(step);
  });

  it('reaches every message of a second holding more than a page, then shows the beginning', async () => {
    const history = sameSecond(260);
    const realm = fakeRealm(history);
    await store().fetchMessages('c1');
    expect(ids()).toHaveLength(50);
    await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(realm.gets.slice(1).map((g) => g.params)).toEqual([
      { limit: 50, before: 5001 },
      { limit: 100, before: 5001 },
    ]);
    while (store().hasMore.c1 !== false) await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(ids()).toEqual(history.map((m) => m.id));
    // the beginning only after a page of fewer than asked
    const last = realm.gets[realm.gets.length - 1].params;
    expect(history.filter((m) => m.created_at < Number(last?.before)).length).toBeLessThan(Number(last?.limit));
  });

  it('reaches the older seconds behind a crowded one', async () => {
    const history = [msg('old1', 4000), msg('old2', 4001), ...sameSecond(130)];
    fakeRealm(history);
    await store().fetchMessages('c1');
    for (let i = 0; i < 5 && store().hasMore.c1 !== false; i += 1) await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(ids()).toEqual(history.map((m) => m.id));
    expect(store().hasMore.c1).toBe(false);
  });

  it('past the cap keeps the newest messages of the second, claims no beginning and stops asking', async () => {
    const history = sameSecond(1200);
    const realm = fakeRealm(history);
    await store().fetchMessages('c1');
    for (let i = 0; i < 20; i += 1) await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(ids()).toEqual(history.slice(-MAX_PAGE_LIMIT).map((m) => m.id));
    expect(store().hasMore.c1).toBe(true);
    expect(Math.max(...realm.gets.map((g) => Number(g.params?.limit)))).toBe(MAX_PAGE_LIMIT);
    const asked = realm.gets.length;
    await store().fetchMessages('c1', store().messagesByChannel.c1[0].created_at);
    expect(realm.gets).toHaveLength(asked);
  });

  it('shares one request per channel in flight; two pages answered out of order never duplicate', async () => {
    const history = Array.from({ length: 60 }, (_, i) => msg(i + 1, 1000 + i));
    const realm = fakeRealm(history);
    await Promise.all([store().fetchMessages('c1'), store().fetchMessages('c1')]);
    expect(realm.gets).toHaveLength(1);
    store().addMessage(msg(61, 2000));
    await store().fetchMessages('c1', 1010);
    await store().fetchMessages('c1', 1010);
    expect(new Set(ids()).size).toBe(ids().length);
  });

  it('puts a message that arrived while the first page was loading after the page', async () => {
    const history = Array.from({ length: 10 }, (_, i) => msg(i + 1, 1000 + i));
    const realm = fakeRealm(history);
    const release = realm.holdNext();
    const loading = store().fetchMessages('c1');
    store().addMessage(msg('live', 2000));
    release();
    await loading;
    expect(ids()).toEqual([...history.map((m) => m.id), 'live']);
    expect(store().hasMore.c1).toBe(false);
  });

  it('fetches the newest page again after a reconnect and merges what was sent meanwhile', async () => {
    const history = Array.from({ length: 10 }, (_, i) => msg(i + 1, 1000 + i));
    fakeRealm(history);
    await store().fetchMessages('c1');
    const kept = store().messagesByChannel.c1[3];
    history.push(msg(11, 1100), msg(12, 1101));
    store().markAllStale();
    expect(store().staleByChannel.c1).toBe(true);
    await store().refreshLatest('c1');
    expect(ids()).toEqual(history.map((m) => m.id));
    expect(store().messagesByChannel.c1[3]).toBe(kept); // unchanged rows keep their identity
    expect(store().staleByChannel.c1).toBe(false);
  });

  it('replaces a list that the newest page no longer reaches, and pages the rest again', () => {
    const old = [msg(1, 10), msg(2, 11)];
    const page = Array.from({ length: 50 }, (_, i) => msg(100 + i, 500 + i));
    const merged = mergeNewest(old, page);
    expect(merged.gap).toBe(true);
    expect(merged.list.map((m) => m.id)).toEqual(page.map((m) => m.id));
  });
});

describe('sending', () => {
  it('shows a pending row at once and replaces it by the echo with the same nonce', () => {
    const realm = fakeRealm([]);
    const result = store().sendMessage('c1', { content: 'hello' });
    expect(result.ok).toBe(true);
    const nonce = result.ok ? result.nonce! : '';
    expect(nonce).toMatch(/^n_[0-9a-z]+_[0-9a-z]{8}$/);
    expect(store().messagesByChannel.c1).toMatchObject([{ id: nonce, status: 'sending', content: 'hello', user_id: ME }]);
    expect(realm.socket.emit).toHaveBeenCalledWith('message:send', expect.objectContaining({ channelId: 'c1', content: 'hello', client_nonce: nonce, scheduled_at: null }));
    store().addMessage(msg('srv1', 1000, { user_id: ME, content: 'hello', client_nonce: nonce }));
    expect(ids()).toEqual(['srv1']);
    expect(store().messagesByChannel.c1[0].status).toBeUndefined();
  });

  it('fails after exactly 12 s; Retry sends the same nonce again; a late echo still replaces it', () => {
    vi.useFakeTimers();
    const realm = fakeRealm([]);
    const result = store().sendMessage('c1', { content: 'hi' });
    const nonce = result.ok ? result.nonce! : '';
    vi.advanceTimersByTime(SEND_TIMEOUT_MS - 1);
    expect(store().messagesByChannel.c1[0].status).toBe('sending');
    vi.advanceTimersByTime(1);
    expect(store().messagesByChannel.c1[0].status).toBe('failed');
    store().retryMessage(nonce);
    expect(store().messagesByChannel.c1[0].status).toBe('sending');
    const sends = realm.socket.emit.mock.calls.filter((c) => c[0] === 'message:send');
    expect(sends).toHaveLength(2);
    expect((sends[1][1] as { client_nonce: string }).client_nonce).toBe(nonce);
    vi.advanceTimersByTime(SEND_TIMEOUT_MS);
    store().addMessage(msg('srv', 1000, { user_id: ME, content: 'hi', client_nonce: nonce }));
    expect(ids()).toEqual(['srv']);
  });

  it('fails at once without a connection; dismiss removes the row', () => {
    const realm = fakeRealm([]);
    realm.socket.connected = false;
    const result = store().sendMessage('c1', { content: 'x' });
    expect(store().messagesByChannel.c1[0].status).toBe('failed');
    store().dismissFailedMessage(result.ok ? result.nonce! : '');
    expect(ids()).toEqual([]);
  });

  it('matches an echo without nonce by author, text, attachments and time (older realms)', () => {
    fakeRealm([]);
    store().sendMessage('c1', { content: 'same' });
    const pending = store().messagesByChannel.c1[0];
    store().addMessage(msg('other', pending.created_at, { user_id: '2', content: 'same' }));
    expect(ids()).toEqual([pending.id, 'other']);
    store().addMessage(msg('mine', pending.created_at + 119, { user_id: ME, content: 'same' }));
    expect(ids()).toEqual(['mine', 'other']);
  });

  it('reports a scheduled send without a connection instead of dropping it', () => {
    const realm = fakeRealm([]);
    realm.socket.connected = false;
    expect(store().sendMessage('c1', { content: 'later', scheduledAt: 2_000_000_000 })).toEqual({ ok: false, error: NOT_CONNECTED });
    realm.socket.connected = true;
    expect(store().sendMessage('c1', { content: 'later', scheduledAt: 2_000_000_000 })).toEqual({ ok: true, nonce: null });
    const payload = realm.socket.emit.mock.calls[0][1] as Record<string, unknown>;
    expect(payload.scheduled_at).toBe(2_000_000_000);
    expect('client_nonce' in payload).toBe(false);
    expect(ids()).toEqual([]);
  });
});

describe('changes from the realm', () => {
  it('edits, reacts, deletes and publishes scheduled messages; unknown ids change nothing', () => {
    fakeRealm([]);
    store().addMessage(msg(1, 1000, { reactions: [] }));
    store().addMessage(msg(1, 1000));
    expect(ids()).toEqual(['1']);
    const before = store().messagesByChannel;
    store().editMessage('nope', 'x');
    store().applyReactionUpdate('nope', []);
    store().removeMessage('nope', 'c1');
    expect(store().messagesByChannel).toBe(before);

    store().editMessage('1', 'changed', 0);
    expect(store().messagesByChannel.c1[0]).toMatchObject({ content: 'changed', edited: 1, embeds_enabled: 0 });
    store().applyReactionUpdate('1', [{ emoji: '👍', count: 2, users: [7, 3] }, { emoji: '🎉', count: 1, users: ['3'] }]);
    expect(store().messagesByChannel.c1[0].reactions?.map((r) => r.reacted)).toEqual([true, false]);
    expect(Object.isFrozen(store().messagesByChannel.c1[0])).toBe(true);

    store().addScheduledMessage(msg('s1', 1500, { scheduled_at: 1600 }));
    store().publishScheduledMessage('s1', 'c1', msg('s1', 1600));
    expect(store().scheduledByChannel.c1).toEqual([]);
    expect(ids()).toEqual(['1', 's1']);
    store().removeMessage('1', 'c1');
    expect(ids()).toEqual(['s1']);
  });

  it('keeps pending entries out of snapshots and refetches restored lists on opening', () => {
    fakeRealm([]);
    store().addMessage(msg(1, 1000));
    store().sendMessage('c1', { content: 'pending' });
    const snap = store().getSnapshot();
    expect(snap.messagesByChannel.c1.map((m) => m.id)).toEqual(['1']);
    store().reset();
    store().loadSnapshot(snap);
    expect(ids()).toEqual(['1']);
    expect(store().staleByChannel.c1).toBe(true);
    expect(store().hasMore.c1).toBeUndefined();
  });
});

describe('merging a batch of incoming messages', () => {
  const pending = (nonce: string, content: string, created_at = 1000): RealmMessage => ({ ...msg(nonce, created_at, { user_id: ME, content, client_nonce: nonce }), status: 'sending' });
  it.each([
    { what: 'appends in arrival order, an older one included', list: ['1', '2'], batch: [msg(4, 1004), msg(3, 1003)], out: ['1', '2', '4', '3'], answered: [] },
    { what: 'drops ids already in the list or earlier in the batch', list: ['1', '2'], batch: [msg(2, 1002), msg(5, 1005), msg(5, 1005)], out: ['1', '2', '5'], answered: [] },
    { what: 'replaces the pending entry with the same nonce in place', list: ['1', 'n_a', '2'], batch: [msg(9, 1009, { client_nonce: 'n_a', user_id: ME })], out: ['1', '9', '2'], answered: ['n_a'] },
    { what: 'replaces a pending entry of the same text without a nonce', list: ['n_b', '1'], batch: [msg(8, 1001, { user_id: ME, content: 'text n_b' })], out: ['8', '1'], answered: ['n_b'] },
    { what: 'keeps one copy, at the pending place, of a message a page brought first', list: ['n_c', '1', '7'], batch: [msg(7, 1007, { client_nonce: 'n_c', user_id: ME })], out: ['7', '1'], answered: ['n_c'] },
    { what: 'answers each pending entry once', list: ['n_d', 'n_e'], batch: [msg(10, 1000, { user_id: ME, content: 'text n_d' }), msg(11, 1000, { user_id: ME, content: 'text n_d' })], out: ['10', 'n_e', '11'], answered: ['n_d'] },
  ])('$what', ({ list, batch, out, answered }) => {
    const start = list.map((id) => (id.startsWith('n_') ? pending(id, `text ${id}`) : msg(id, 1000 + Number(id))));
    const merged = mergeBatch(start, batch, ME);
    expect(merged.list.map((m) => m.id)).toEqual(out);
    expect(merged.answered).toEqual(answered);
    for (const [i, m] of merged.list.entries()) expect(positionOf(merged.list, m.id)).toBe(i);
    // the list it came from is untouched and still answers by id
    expect(start.map((m) => m.id)).toEqual(list);
    for (const [i, m] of start.entries()) expect(positionOf(start, m.id)).toBe(i);
  });

  it('answers the same list when nothing is new, and keeps unchanged messages', () => {
    const start = [msg(1, 1001), msg(2, 1002)];
    expect(mergeBatch(start, [msg(1, 1001)], ME).list).toBe(start);
    const next = mergeBatch(start, [msg(3, 1003)], ME).list;
    expect(next[0]).toBe(start[0]);
    expect(removeById(updateById(next, '2', (m) => ({ ...m, content: 'x' })), '1').map((m) => [m.id, m.content])).toEqual([['2', 'x'], ['3', 'm3']]);
  });
});

describe('catching up after a drop', () => {
  /** `n` messages of the realm after the held ones, `perSecond` to a second. */
  const missed = (from: number, n: number, perSecond = 1) => Array.from({ length: n }, (_, i) => msg(from + i, 5000 + Math.floor(i / perSecond)));

  /** A realm whose first `count` messages the list holds; the rest comes while the socket is down. */
  async function heldThenMissed(history: RealmMessage[], count: number) {
    const onServer = history.slice(0, count);
    fakeRealm(onServer);
    await store().fetchMessages('c1');
    onServer.push(...history.slice(count));
    return ids();
  }

  it.each([
    { what: '1,300 missed, nothing live first', live: 0, perSecond: 1 },
    { what: '1,300 missed, live messages arrived before the pages', live: 5, perSecond: 1 },
    { what: '1,300 missed, 130 to a second', live: 5, perSecond: 130 },
  ])('closes the gap: $what', async ({ live, perSecond }) => {
    const history = [...Array.from({ length: 60 }, (_, i) => msg(i + 1, 1000 + i)), ...missed(100, 1300, perSecond)];
    const heldIds = await heldThenMissed(history, 60);
    // the drop; the newest `live` came over the socket before the pages
    store().markAllStale();
    store().addMessages(history.slice(history.length - live));
    // every list on the way is in order, without copies (a long catch-up is drawn page by page)
    const order = new Map(history.map((m, i) => [m.id, i]));
    const seen: string[][] = [];
    const stop = useMessageStore.subscribe((s) => seen.push((s.messagesByChannel.c1 ?? []).map((m) => m.id)));
    await store().refreshLatest('c1');
    stop();
    expect(seen.filter((l) => l.length > heldIds.length + live).length).toBeGreaterThan(2);
    for (const l of seen) expect(l.every((id, i) => i === 0 || order.get(id)! > order.get(l[i - 1])!)).toBe(true);
    // one run of the realm's newest messages, from the held ones (or before) to the end: no hole, no copy
    const got = ids();
    expect(got).toEqual(history.slice(-got.length).map((m) => m.id));
    expect(got).toEqual(expect.arrayContaining(heldIds));
    expect(store().hasMore.c1).toBe(true);
  });

  it("keeps a message of the pages' second that comes during the catch-up after the pages", async () => {
    // 200 missed in one second; while the catch-up pages back, one more of that second is posted and arrives live
    const history = [...Array.from({ length: 60 }, (_, i) => msg(i + 1, 1000 + i)), ...missed(100, 200, 200)];
    const heldIds = await heldThenMissed(history, 60);
    store().markAllStale();
    fakeRealm(history, (call) => {
      if (call !== 2) return;
      const live = msg(400, 5000);
      history.push(live);
      store().addMessage(live);
    });
    const order = new Map(history.map((m, i) => [m.id, i]));
    order.set('400', history.length);
    const seen: string[][] = [];
    const stop = useMessageStore.subscribe((s) => seen.push((s.messagesByChannel.c1 ?? []).map((m) => m.id)));
    await store().refreshLatest('c1');
    stop();
    for (const l of seen) expect(l.every((id, i) => i === 0 || order.get(id)! > order.get(l[i - 1])!)).toBe(true);
    // one run of the realm's messages, from the held ones (or before) to the live one, once each
    const got = ids();
    expect(got).toEqual(history.slice(-got.length).map((m) => m.id));
    expect(got).toEqual(expect.arrayContaining(heldIds));
    expect(got.at(-1)).toBe('400');
  });

  it('keeps a pending send after the pages and drops a held message deleted meanwhile', async () => {
    const history = Array.from({ length: 10 }, (_, i) => msg(i + 1, 1000 + i));
    fakeRealm(history);
    await store().fetchMessages('c1');
    const sent = store().sendMessage('c1', { content: 'mine' });
    const now = [...history.filter((m) => m.id !== '9'), ...missed(100, 120)];
    fakeRealm(now);
    await store().refreshLatest('c1');
    expect(ids()).toEqual([...now.map((m) => m.id), sent.ok ? sent.nonce : '']);
    expect(store().hasMore.c1).toBe(false);
  });

  it.each([
    { what: 'pages still coming', reached: 'pending' as const, pages: [10, 11], out: ['0', '1', '2', '3', '5', '6', '10', '11', '20', 'n_a'] },
    { what: 'pages that reached the held messages', reached: true, pages: [3, 5, 6, 10, 11], out: ['0', '1', '2', '3', '5', '6', '10', '11', '20', 'n_a'] },
    { what: 'pages that did not reach them', reached: false, pages: [10, 11], out: ['10', '11', '20', 'n_a'] },
  ])('keeps what the list got since the drop in order when it is older than the pages: $what', ({ reached, pages, out }) => {
    // held 1-3; since the drop the list got 0 (an older page), 5-6 (an earlier catch-up's pages), 20 (live) and an
    // own send stamped by a clock behind the realm's
    const list = [msg(0, 999), msg(1, 1001), msg(2, 1002), msg(3, 1003), msg(5, 1005), msg(6, 1006), msg(20, 1020), { ...msg('n_a', 900), status: 'sending' as const }];
    const fetched = pages.map((n) => msg(n, 1000 + n));
    expect(mergeCatchUp(list, fetched, new Set(['1', '2', '3']), reached).map((m) => m.id)).toEqual(out);
    // the same when the held ids were taken late, with the live message among them: it stays after the pages
    expect(mergeCatchUp(list, fetched, new Set(['1', '2', '3', '20']), reached).map((m) => m.id)).toEqual(out);
  });

  it('a catch-up that fails part way looks for the same held messages next time (no hole behind its first pages)', async () => {
    const history = [...Array.from({ length: 60 }, (_, i) => msg(i + 1, 1000 + i)), ...missed(100, 300)];
    const heldIds = await heldThenMissed(history, 60);
    store().markAllStale();
    fakeRealm(history, (call) => {
      if (call === 3) throw new Error('realm gone');
    });
    await store().refreshLatest('c1');
    await store().refreshLatest('c1');
    expect(ids()).toEqual(history.slice(history.length - heldIds.length - 300).map((m) => m.id));
  });

  it('past its page limit drops the held part instead of leaving a hole', async () => {
    const history = [...Array.from({ length: 10 }, (_, i) => msg(i + 1, 1000 + i)), ...missed(100, CATCH_UP_MAX_PAGES * 50 + 10)];
    await heldThenMissed(history, 10);
    await store().refreshLatest('c1');
    // a contiguous run of the newest messages, none of the held ones
    const got = ids();
    expect(got).toEqual(history.slice(-got.length).map((m) => m.id));
    expect(got.length).toBeGreaterThan((CATCH_UP_MAX_PAGES - 1) * 49);
    expect(got.some((id) => Number(id) <= 10)).toBe(false);
    expect(store().hasMore.c1).toBe(true);
  });
});
