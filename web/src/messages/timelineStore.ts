import type { StoreApi, UseBoundStore } from 'zustand';
import { createApplyQueue } from './batching';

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

export interface TimelineTransport<S, M, D, R> {
  source: TimelineSource;
  /** the store the lists live in */
  store: UseBoundStore<StoreApi<S>>;
  /** the list of `key`, oldest first (undefined before it was loaded) */
  list: (state: S, key: string) => readonly M[] | undefined;
  /** older messages may be paged in */
  hasOlder: (state: S, key: string) => boolean;
  loadingOlder: (state: S, key: string) => boolean;
  /** the newest page (merged with what the list holds) */
  loadNewest: (key: string) => Promise<void>;
  /** the page before the list's oldest message */
  loadOlder: (key: string) => Promise<void>;
  send: (key: string, draft: D) => R;
  edit: (key: string, messageId: string, text: string) => Promise<void> | void;
  remove: (key: string, messageId: string) => Promise<void> | void;
  react: (key: string, messageId: string, emoji: string) => Promise<void> | void;
  /** applies socket events in their order (new messages that come together as one change) */
  apply: (events: TimelineEvent[]) => void;
}

export interface TimelineStore<M, D, R> {
  source: TimelineSource;
  useList: (key: string) => readonly M[] | undefined;
  useHasOlder: (key: string) => boolean;
  useLoadingOlder: (key: string) => boolean;
  list: (key: string) => readonly M[] | undefined;
  hasOlder: (key: string) => boolean;
  loadNewest: (key: string) => Promise<void>;
  loadOlder: (key: string) => Promise<void>;
  send: (key: string, draft: D) => R;
  edit: (key: string, messageId: string, text: string) => Promise<void> | void;
  remove: (key: string, messageId: string) => Promise<void> | void;
  react: (key: string, messageId: string, emoji: string) => Promise<void> | void;
  /** Queues one socket event; applied with a coming frame (at most every 50 ms while busy) or `flush`. */
  receive: (event: string, payload: unknown, origin?: string | null) => void;
  /** Applies every queued event now. */
  flush: () => void;
}

export function createTimelineStore<S, M, D, R>(transport: TimelineTransport<S, M, D, R>): TimelineStore<M, D, R> {
  const { store } = transport;
  const queue = createApplyQueue<TimelineEvent>(transport.apply);
  return {
    source: transport.source,
    useList: (key) => store((s) => transport.list(s, key)),
    useHasOlder: (key) => store((s) => transport.hasOlder(s, key)),
    useLoadingOlder: (key) => store((s) => transport.loadingOlder(s, key)),
    list: (key) => transport.list(store.getState(), key),
    hasOlder: (key) => transport.hasOlder(store.getState(), key),
    loadNewest: transport.loadNewest,
    loadOlder: transport.loadOlder,
    send: transport.send,
    edit: transport.edit,
    remove: transport.remove,
    react: transport.react,
    receive: (event, payload, origin = null) => queue.push({ event, payload, origin }),
    flush: queue.flush,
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
