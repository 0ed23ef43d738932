import { create } from 'zustand';
import * as v from 'valibot';
import { ForumPostSchema, ThreadSchema, readRecord, readRecordList } from '../api/schemas';
import { isPlainObject } from '../lib/storage';
import { own } from '../lib/own';
import { EV } from '../realtime/events';
import { encodeId, realmPort } from '../realms/port';

// The threads of the realm in view: each channel's list, the thread open in
// the side panel, and the realm calls that make, rename and delete them.
// Kept per realm through the realm registry's snapshots.

export type RealmThread = v.InferOutput<typeof ThreadSchema>;
export type ForumPost = v.InferOutput<typeof ForumPostSchema>;

export interface PostAttachment {
  url: string;
  mime?: string;
  size?: number;
}

interface ThreadFields {
  threadsByChannel: Record<string, RealmThread[]>;
  activeThreadId: string | null;
  activeThread: RealmThread | null;
  /** a forum's posts, absent until loaded */
  forumPostsByChannel: Record<string, ForumPost[]>;
  /** the forum post open in its forum's view */
  openPostId: string | null;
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
  /** opens a forum post (joining its thread) or closes it */
  openPost: (postId: string | null) => void;
  fetchForumPosts: (channelId: string) => Promise<void>;
  createForumPost: (channelId: string, title: string, content: string, coverImage: string | null, attachments: PostAttachment[]) => Promise<ForumPost>;
  addForumPost: (post: unknown) => void;
  removeForumPost: (channelId: string, postId: string) => void;
  reset: () => void;
  getSnapshot: () => ThreadSnapshot;
  loadSnapshot: (snapshot: unknown) => void;
}

export type ThreadState = ThreadFields & ThreadActions;

const EMPTY: ThreadFields = { threadsByChannel: {}, activeThreadId: null, activeThread: null, forumPostsByChannel: {}, openPostId: null };

/** The realm's error text of a failed call, else null. */
function replyError(e: unknown): string | null {
  const data = (e as { response?: { data?: unknown } } | null)?.response?.data;
  const text = isPlainObject(data) ? data.error : undefined;
  return typeof text === 'string' && text.trim() ? text : null;
}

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

  openPost: (postId) => {
    set({ openPostId: postId });
    if (postId) joinThread(postId);
  },

  fetchForumPosts: async (channelId) => {
    const reply = await realmPort().get('/api/threads/forum', { channelId, archived: 1 });
    const list = readRecordList(ForumPostSchema, reply, 'forum post').filter((p) => p.channel_id === channelId);
    set((s) => ({ forumPostsByChannel: { ...s.forumPostsByChannel, [channelId]: list } }));
  },

  createForumPost: async (channelId, title, content, coverImage, attachments) => {
    const port = realmPort();
    const body = await port.post('/api/messages/forum', { channelId, content, attachments });
    const message = isPlainObject(body) ? body : {};
    const messageId = typeof message.id === 'string' || typeof message.id === 'number' ? String(message.id) : null;
    if (!messageId) throw new Error('Failed to create post');
    let thread: RealmThread | null;
    try {
      thread = readThread(await port.post('/api/threads', { channelId, messageId, name: title, coverImage }));
      if (!thread) throw new Error('Failed to create post');
    } catch (e) {
      // no body message is left behind without its post
      port.socket()?.emit(EV.messageDelete, { messageId });
      throw new Error(replyError(e) ?? 'Failed to create post', { cause: e });
    }
    const text = (v: unknown) => (typeof v === 'string' ? v : null);
    const post: ForumPost = {
      id: thread.id,
      channel_id: thread.channel_id,
      parent_message_id: thread.parent_message_id,
      name: thread.name,
      created_by: thread.created_by,
      created_at: thread.created_at,
      archived: false,
      last_message_at: null,
      author_username: text(message.username) ?? '',
      author_avatar: text(message.avatar),
      author_account_type: text(message.account_type) ?? 'local',
      author_display_name: text(message.display_name),
      preview_content: content,
      reply_count: 0,
      cover_image: coverImage,
      body_attachments: attachments.length ? attachments.map((a) => ({ ...a })) : null,
    };
    set((s) => {
      const list = (own(s.forumPostsByChannel, channelId) ?? []).filter((p) => p.id !== post.id);
      return { forumPostsByChannel: { ...s.forumPostsByChannel, [channelId]: [post, ...list] } };
    });
    return post;
  },

  addForumPost: (raw) => {
    const post = readRecord(ForumPostSchema, raw, 'forum post');
    if (!post) return;
    set((s) => {
      const list = own(s.forumPostsByChannel, post.channel_id);
      // a forum whose posts were never loaded gets them all on its next load
      if (!list || list.some((p) => p.id === post.id)) return {};
      return { forumPostsByChannel: { ...s.forumPostsByChannel, [post.channel_id]: [post, ...list] } };
    });
  },

  removeForumPost: (channelId, postId) =>
    set((s) => {
      const list = own(s.forumPostsByChannel, channelId);
      if (!list) return {};
      return { forumPostsByChannel: { ...s.forumPostsByChannel, [channelId]: list.filter((p) => p.id !== postId) } };
    }),

  reset: () => set({ ...EMPTY }),

  getSnapshot: () => ({ threadsByChannel: get().threadsByChannel }),

  loadSnapshot: (snapshot) => {
    const raw = isPlainObject(snapshot) && isPlainObject(snapshot.threadsByChannel) ? snapshot.threadsByChannel : {};
    const lists: Record<string, RealmThread[]> = {};
    for (const [key, list] of Object.entries(raw)) lists[key] = readRecordList(ThreadSchema, list, 'thread');
    set({ threadsByChannel: lists, activeThreadId: null, activeThread: null, forumPostsByChannel: {}, openPostId: null });
  },
}));
