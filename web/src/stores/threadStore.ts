import { create } from 'zustand';
import * as v from 'valibot';
import { ThreadSchema, readRecord, readRecordList } from '../api/schemas';
import { isPlainObject } from '../lib/storage';
import { own } from '../lib/own';
import { EV } from '../realtime/events';
import { encodeId, realmPort } from './channelPort';

// The threads of the realm in view: each channel's list, the thread open in
// the side panel, and the realm calls that make, rename and delete them.
// Kept per realm through the realm registry's snapshots.

export type RealmThread = v.InferOutput<typeof ThreadSchema>;

interface ThreadFields {
  threadsByChannel: Record<string, RealmThread[]>;
  activeThreadId: string | null;
  activeThread: RealmThread | null;
}

export interface ThreadSnapshot {
  threadsByChannel: Record<string, RealmThread[]>;
}

interface ThreadActions {
  fetchThreads: (channelId: string) => Promise<void>;
  createThread: (channelId: string, messageId: string, name: string) => Promise<RealmThread | null>;
  renameThread: (threadId: string, name: string) => Promise<void>;
  deleteThread: (threadId: string) => Promise<void>;
  setActiveThread: (thread: RealmThread | null) => void;
  reset: () => void;
  getSnapshot: () => ThreadSnapshot;
  loadSnapshot: (snapshot: unknown) => void;
}

export type ThreadState = ThreadFields & ThreadActions;

const EMPTY: ThreadFields = { threadsByChannel: {}, activeThreadId: null, activeThread: null };

const readThread = (raw: unknown): RealmThread | null => readRecord(ThreadSchema, raw, 'thread');

/** Subscribes this client to the thread's messages. */
export function joinThread(threadId: string): void {
  realmPort().socket()?.emit(EV.threadJoin, threadId);
}

/** The lists with `thread` in place of its old entry (or none), wherever it is listed. */
function replaceEverywhere(lists: Record<string, RealmThread[]>, thread: RealmThread): Record<string, RealmThread[]> {
  const out: Record<string, RealmThread[]> = {};
  for (const [key, list] of Object.entries(lists)) out[key] = list.map((t) => (t.id === thread.id ? thread : t));
  return out;
}

export const useThreadStore = create<ThreadState>()((set, get) => ({
  ...EMPTY,

  fetchThreads: async (channelId) => {
    const reply = await realmPort().get('/api/threads', { channelId });
    // another channel's threads a realm may send along stay out of this list
    const list = readRecordList(ThreadSchema, reply, 'thread').filter((t) => t.channel_id === channelId);
    set((s) => ({ threadsByChannel: { ...s.threadsByChannel, [channelId]: list } }));
  },

  createThread: async (channelId, messageId, name) => {
    const thread = readThread(await realmPort().post('/api/threads', { channelId, messageId, name }));
    if (!thread) return null;
    set((s) => {
      const list = (own(s.threadsByChannel, thread.channel_id) ?? []).filter((t) => t.id !== thread.id);
      return { threadsByChannel: { ...s.threadsByChannel, [thread.channel_id]: [thread, ...list] }, activeThreadId: thread.id, activeThread: thread };
    });
    joinThread(thread.id);
    return thread;
  },

  renameThread: async (threadId, name) => {
    const thread = readThread(await realmPort().patch(`/api/threads/${encodeId(threadId)}`, { name }));
    if (!thread) return;
    set((s) => ({
      threadsByChannel: replaceEverywhere(s.threadsByChannel, thread),
      activeThread: s.activeThreadId === thread.id ? thread : s.activeThread,
    }));
  },

  deleteThread: async (threadId) => {
    await realmPort().del(`/api/threads/${encodeId(threadId)}`);
    // out of the list of its own channel, whichever thread is open
    set((s) => {
      const lists: Record<string, RealmThread[]> = {};
      for (const [key, list] of Object.entries(s.threadsByChannel)) lists[key] = list.filter((t) => t.id !== threadId);
      const closing = s.activeThreadId === threadId;
      return { threadsByChannel: lists, activeThreadId: closing ? null : s.activeThreadId, activeThread: closing ? null : s.activeThread };
    });
  },

  setActiveThread: (thread) => {
    set({ activeThreadId: thread?.id ?? null, activeThread: thread });
    if (thread) joinThread(thread.id);
  },

  reset: () => set({ ...EMPTY }),

  getSnapshot: () => ({ threadsByChannel: get().threadsByChannel }),

  loadSnapshot: (snapshot) => {
    const raw = isPlainObject(snapshot) && isPlainObject(snapshot.threadsByChannel) ? snapshot.threadsByChannel : {};
    const lists: Record<string, RealmThread[]> = {};
    for (const [key, list] of Object.entries(raw)) lists[key] = readRecordList(ThreadSchema, list, 'thread');
    set({ threadsByChannel: lists, activeThreadId: null, activeThread: null });
  },
}));
