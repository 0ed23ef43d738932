import { describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { WINDOW_KEEP, WINDOW_MAX, createTimelineStore } from './timelineStore';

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

  it('trims nothing of a source that keeps its own window (the realm channels)', async () => {
    const { timeline, receive, ids } = chat(1_000, { trims: false });
    await timeline.loadNewest('c');
    receive('c', 1_000, 1_700);
    expect(timeline.trim('c', WINDOW_KEEP, WINDOW_MAX)).toBe(false);
    expect(ids('c')).toHaveLength(750);
  });
});
