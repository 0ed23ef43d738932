import { afterEach, describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { setRealmPort, type RealmPort } from '../realms/port';
import { WINDOW_KEEP, WINDOW_MAX, createTimelineStore } from './timelineStore';
import { realmTimeline } from './realmEvents';
import { useMessageStore } from './realm';
import { MAX_PAGE_LIMIT } from './timeline';
import type { RealmMessage } from './model';

// A chat over a stand-in server holding messages 0..total-1: the newest page opens it, older pages come from before
// the oldest loaded message; `answer` lets a test decide when an older page arrives.
type M = { id: string; at: number };
interface S {
  lists: Record<string, M[]>;
  older: Record<string, boolean>;
}
const PAGE = 50;
const msg = (at: number): M => ({ id: `m${at}`, at });
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => msg(from + i));

function chat(total: number, { trims = true } = {}) {
  const store = create<S>(() => ({ lists: {}, older: {} }));
  const waiting: Array<() => void> = [];
  let held = false;
  const timeline = createTimelineStore<S, M, string, void>({
    source: 'direct',
    store,
    list: (s, key) => s.lists[key],
    hasOlder: (s, key) => s.older[key] ?? false,
    loadingOlder: () => false,
    loadNewest: async (key) => store.setState((s) => ({ lists: { ...s.lists, [key]: range(total - PAGE, total) }, older: { ...s.older, [key]: total > PAGE } })),
    loadOlder: async (key) => {
      if (held) await new Promise<void>((resolve) => waiting.push(resolve));
      const oldest = store.getState().lists[key][0].at;
      const page = range(Math.max(0, oldest - PAGE), oldest);
      store.setState((s) => ({ lists: { ...s.lists, [key]: [...page, ...s.lists[key]] }, older: { ...s.older, [key]: page[0]?.at > 0 } }));
    },
    send: () => {},
    edit: () => {},
    remove: () => {},
    react: () => {},
    apply: () => {},
    ...(trims ? { withNewest: (s: S, key: string, list: M[]) => ({ lists: { ...s.lists, [key]: list }, older: { ...s.older, [key]: true } }) } : {}),
  });
  /** new messages behind the list, as the socket brings them */
  const receive = (key: string, from: number, to: number) => store.setState((s) => ({ lists: { ...s.lists, [key]: [...s.lists[key], ...range(from, to)] } }));
  const ids = (key: string) => timeline.list(key)!.map((m) => m.at);
  const holdPages = () => {
    held = true;
    return () => {
      held = false;
      waiting.splice(0).forEach((go) => go());
    };
  };
  return { store, timeline, receive, ids, holdPages };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a chat following its end keeps its newest messages', () => {
  it.each([
    ['at the window, nothing goes', WINDOW_MAX, WINDOW_MAX],
    ['past the window, down to the newest kept', WINDOW_MAX + 1, WINDOW_KEEP],
    ['far past it (a long burst), the same', 5_000, WINDOW_KEEP],
  ])('%s', async (_name, loaded, left) => {
    const { timeline, receive, ids } = chat(10_000);
    await timeline.loadNewest('c');
    receive('c', 10_000, 10_000 + loaded - PAGE);
    // the newest is what was received last, now at 10_000 + loaded - PAGE - 1
    const newest = 10_000 + loaded - PAGE - 1;
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(left !== loaded);
    expect(ids('c')).toHaveLength(left);
    expect(ids('c').at(-1)).toBe(newest);
    expect(ids('c')[0]).toBe(left === loaded ? 10_000 - PAGE : newest - left + 1);
    expect(timeline.hasOlder('c')).toBe(true);
  });

  it('keeps the list whole while it is held (the search open) and trims once every hold is let go', async () => {
    const { timeline, receive, ids } = chat(1_000);
    await timeline.loadNewest('c');
    receive('c', 1_000, 1_700);
    const search = timeline.hold('c');
    const jump = timeline.hold('c');
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(false);
    search();
    search();
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(false);
    expect(ids('c')).toHaveLength(750);
    jump();
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(true);
    expect(ids('c')).toEqual(range(1_300, 1_700).map((m) => m.at));
    // another chat was never held
    expect(timeline.trim('other')).toBe(false);
  });

  it('keeps the list whole while an older page is on its way (a jump paging back), so no gap opens', async () => {
    const { timeline, receive, ids, holdPages } = chat(1_000);
    await timeline.loadNewest('c');
    receive('c', 1_000, 1_700);
    const answer = holdPages();
    const page = timeline.loadOlder('c');
    // asked again meanwhile: the same page, not a second one
    expect(timeline.loadOlder('c')).toBe(page);
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(false);
    answer();
    await page;
    expect(ids('c')).toEqual(range(900, 1_700).map((m) => m.at));
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(true);
    expect(ids('c')[0]).toBe(1_300);
  });

  it('scrolled up after a trim, older pages bring every message let go back, in order', async () => {
    const { timeline, receive, ids } = chat(1_000);
    await timeline.loadNewest('c');
    receive('c', 1_000, 1_700);
    timeline.trim('c', WINDOW_KEEP, WINDOW_MAX);
    while (ids('c')[0] > 900) await timeline.loadOlder('c');
    await settle();
    expect(ids('c')).toEqual(range(900, 1_700).map((m) => m.at));
    while (timeline.hasOlder('c')) await timeline.loadOlder('c');
    expect(ids('c')).toEqual(range(0, 1_700).map((m) => m.at));
  });

  it('trims nothing of a source that gives no change for its newest messages', async () => {
    const { timeline, receive, ids } = chat(1_000, { trims: false });
    await timeline.loadNewest('c');
    receive('c', 1_000, 1_700);
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(false);
    expect(ids('c')).toHaveLength(750);
  });
});

// A realm's channel through the realm's timeline: its history (oldest first) pages with an exclusive `before` second.
function realmChannel(history: RealmMessage[]) {
  let asked = 0;
  const port: RealmPort = {
    realmUrl: () => 'http://127.0.0.1:4200',
    get: async <T,>(_path: string, params?: Record<string, unknown>) => {
      asked += 1;
      const before = params?.before as number | undefined;
      return (before === undefined ? history : history.filter((m) => m.created_at < before)).slice(-Number(params?.limit ?? 50)) as T;
    },
    post: async <T,>() => ({}) as T,
    patch: async <T,>() => ({}) as T,
    del: async <T,>() => ({}) as T,
    socket: () => null,
  };
  setRealmPort(port);
  useMessageStore.getState().reset();
  return { asked: () => asked, ids: () => realmTimeline.list('c1')!.map((m) => m.id) };
}
const realmMsg = (id: string, at: number): RealmMessage => ({ id, channel_id: 'c1', user_id: '2', username: 'bob', content: id, created_at: at });

describe("a realm's channel keeps its newest messages through the realm's timeline", () => {
  afterEach(() => setRealmPort(null));

  it.each([
    { name: 'following its end, past the window: down to the newest kept', loaded: WINDOW_MAX + 1, hold: false, loading: false, left: WINDOW_KEEP },
    { name: 'held (a jump paging to its message): whole', loaded: WINDOW_MAX + 1, hold: true, loading: false, left: WINDOW_MAX + 1 },
    { name: 'an older page on its way: whole', loaded: WINDOW_MAX + 1, hold: false, loading: true, left: WINDOW_MAX + 1 },
    { name: 'at the window: whole', loaded: WINDOW_MAX, hold: false, loading: false, left: WINDOW_MAX },
  ])('$name', ({ loaded, hold, loading, left }) => {
    const history = Array.from({ length: loaded }, (_, i) => realmMsg(`m${i}`, 1000 + i));
    const { ids } = realmChannel(history);
    useMessageStore.setState({ messagesByChannel: { c1: history }, hasMore: { c1: false }, loadingMore: { c1: loading } });
    const release = hold ? realmTimeline.hold('c1') : () => {};
    expect(realmTimeline.trim('c1', WINDOW_KEEP, WINDOW_MAX)).toBe(left !== loaded);
    expect(ids()).toEqual(history.slice(-left).map((m) => m.id));
    // a trimmed channel pages its older messages in again; an untouched one still knows its beginning
    expect(realmTimeline.hasOlder('c1')).toBe(left !== loaded);
    release();
    if (hold) expect(realmTimeline.trim('c1', WINDOW_KEEP, WINDOW_MAX)).toBe(true);
  });

  it('pages a crowded second again once a trim let go of what was reached of it', async () => {
    // more messages in one second than the largest page, then a message a second
    const crowded = Array.from({ length: MAX_PAGE_LIMIT + 200 }, (_, i) => realmMsg(`s${i}`, 5000));
    const after = Array.from({ length: 300 }, (_, i) => realmMsg(`a${i}`, 5001 + i));
    const { asked, ids } = realmChannel([...crowded, ...after]);
    await realmTimeline.loadNewest('c1');
    for (let i = 0; i < 20; i += 1) await realmTimeline.loadOlder('c1');
    // the newest MAX_PAGE_LIMIT of the second were reached, no further: paging stops there
    expect(ids()).toEqual([...crowded.slice(-MAX_PAGE_LIMIT), ...after].map((m) => m.id));
    const stuck = asked();
    await realmTimeline.loadOlder('c1');
    expect(asked()).toBe(stuck);

    expect(realmTimeline.trim('c1', WINDOW_KEEP, WINDOW_MAX)).toBe(true);
    expect(ids()).toEqual([...crowded.slice(-100), ...after].map((m) => m.id));
    for (let i = 0; i < 20; i += 1) await realmTimeline.loadOlder('c1');
    expect(asked()).toBeGreaterThan(stuck);
    expect(ids()).toEqual([...crowded.slice(-MAX_PAGE_LIMIT), ...after].map((m) => m.id));
  });
});
