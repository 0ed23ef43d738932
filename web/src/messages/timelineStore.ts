import type { StoreApi, UseBoundStore } from 'zustand';
import { createApplyQueue } from './batching';
import { keyHolds } from './timeline';

// One shape for every list of messages, whatever its source: a realm's channels and threads, direct conversations and
// group chats. A transport says where its lists live (its store) and how it reaches its server (pages, sends, edits,
// deletes, reactions, decryption); the timeline store made over it is what views read and call, and it applies the
// source's socket events in batches (batching.ts), in their order.

export type TimelineSource = 'realm' | 'direct' | 'group';

/** A message event of a socket as it came: its name, its payload and where it came from (a realm's address, else null). */
export interface TimelineEvent {
  event: string;
  payload: unknown;
  origin: string | null;
}

/** What a view asks of a list, and its transport carries out. */
interface TimelineActions<D, R> {
  /** the newest page (merged with what the list holds) */
  loadNewest: (key: string) => Promise<void>;
  send: (key: string, draft: D) => R;
  edit: (key: string, messageId: string, text: string) => Promise<void> | void;
  remove: (key: string, messageId: string) => Promise<void> | void;
  react: (key: string, messageId: string, emoji: string) => Promise<void> | void;
}

export interface TimelineTransport<S, M, D, R> extends TimelineActions<D, R> {
  source: TimelineSource;
  /** the store the lists live in */
  store: UseBoundStore<StoreApi<S>>;
  /** the list of `key`, oldest first (undefined before it was loaded) */
  list: (state: S, key: string) => readonly M[] | undefined;
  /** older messages may be paged in */
  hasOlder: (state: S, key: string) => boolean;
  loadingOlder: (state: S, key: string) => boolean;
  /** the page before the list's oldest message */
  loadOlder: (key: string) => Promise<void>;
  /** applies socket events in their order (new messages that come together as one change) */
  apply: (events: TimelineEvent[]) => void;
  /**
   * the change that makes `list` (the newest of `key`'s messages) its list, the older ones to be paged in again;
   * without it the store trims nothing
   */
  withNewest?: (state: S, key: string, list: M[]) => Partial<S>;
}

/**
 * While a view follows the end of a list, past WINDOW_MAX messages it keeps only its newest WINDOW_KEEP: the older
 * ones page in again when the view is scrolled up to them.
 */
export const WINDOW_MAX = 600;
export const WINDOW_KEEP = 400;

export interface TimelineStore<M, D, R> extends TimelineActions<D, R> {
  source: TimelineSource;
  useList: (key: string) => readonly M[] | undefined;
  useHasOlder: (key: string) => boolean;
  useLoadingOlder: (key: string) => boolean;
  list: (key: string) => readonly M[] | undefined;
  hasOlder: (key: string) => boolean;
  loadingOlder: (key: string) => boolean;
  /** the page before the oldest loaded message; a call while one is on its way answers that one */
  loadOlder: (key: string) => Promise<void>;
  /** Queues one socket event; applied with a coming frame (at most every 50 ms while busy) or `flush`. */
  receive: (event: string, payload: unknown, origin?: string | null) => void;
  /** Applies every queued event now. */
  flush: () => void;
  /** Keeps the list of `key` whole until the answer is called (a search reading it, a jump paging to a message). */
  hold: (key: string) => () => void;
  /**
   * Past `max` messages, lets the oldest go down to the newest `keep` (older pages can bring them back): not while
   * the list is held or an older page is on its way. Answers whether it did.
   */
  trim: (key: string, keep?: number, max?: number) => boolean;
}

export function createTimelineStore<S, M, D, R>(transport: TimelineTransport<S, M, D, R>): TimelineStore<M, D, R> {
  const { store } = transport;
  const queue = createApplyQueue<TimelineEvent>(transport.apply);
  // per key: the holds that keep its list whole, and the older page on its way (a page answered after a trim would
  // join the trimmed list with a gap in between)
  const holds = keyHolds();
  const paging = new Map<string, Promise<void>>();
  return {
    source: transport.source,
    useList: (key) => store((s) => transport.list(s, key)),
    useHasOlder: (key) => store((s) => transport.hasOlder(s, key)),
    useLoadingOlder: (key) => store((s) => transport.loadingOlder(s, key)),
    list: (key) => transport.list(store.getState(), key),
    hasOlder: (key) => transport.hasOlder(store.getState(), key),
    loadingOlder: (key) => transport.loadingOlder(store.getState(), key),
    loadNewest: transport.loadNewest,
    loadOlder: (key) => {
      const running = paging.get(key);
      if (running) return running;
      let asked: Promise<void>;
      try {
        asked = transport.loadOlder(key);
      } catch (error) {
        return Promise.reject(error as Error);
      }
      const page = asked.finally(() => paging.delete(key));
      paging.set(key, page);
      return page;
    },
    send: transport.send,
    edit: transport.edit,
    remove: transport.remove,
    react: transport.react,
    receive: (event, payload, origin = null) => queue.push({ event, payload, origin }),
    flush: queue.flush,
    hold: holds.hold,
    trim: (key, keep = WINDOW_KEEP, max = keep) => {
      const state = store.getState();
      const list = transport.list(state, key);
      if (!transport.withNewest || !list || list.length <= max || holds.has(key) || paging.has(key) || transport.loadingOlder(state, key)) return false;
      store.setState(transport.withNewest(state, key, list.slice(list.length - keep)));
      return true;
    },
  };
}

/**
 * Runs socket events in their order, each run of `newEvent` handed to `batch` at once; an asynchronous step ends before
 * the next begins (an edit or a delete never overtakes the message it names). Answers when all are done.
 */
export async function inOrder(events: readonly TimelineEvent[], newEvent: string, batch: (payloads: unknown[]) => Promise<unknown> | void, one: (event: TimelineEvent) => Promise<unknown> | void): Promise<void> {
  let run: unknown[] = [];
  for (const e of events) {
    if (e.event === newEvent) {
      run.push(e.payload);
      continue;
    }
    if (run.length) await batch(run);
    run = [];
    await one(e);
  }
  if (run.length) await batch(run);
}

/** A chain that runs applications one after the other (a later flush waits for the one before), failures logged. */
export function serial(label: string) {
  let chain: Promise<void> = Promise.resolve();
  return (work: () => Promise<void>): Promise<void> => {
    chain = chain.then(work).catch((error: unknown) => console.warn(`[${label}] applying events failed:`, error));
    return chain;
  };
}
