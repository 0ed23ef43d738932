import { create } from 'zustand';
import { playEventSound } from '../lib/eventSounds';
import { MessageSchema, PinSchema, readRecord, readRecordList } from '../api/schemas';
import { EV } from '../realtime/events';
import { useAuthStore } from '../auth/store';
import { encodeId, realmPort } from '../realms/port';
import { PAGE_SIZE, isPending, mergeBatch, mergeCatchUp, mergeNewest, olderPageStep, prependOlder, removeById, updateById, withReacted } from './timeline';
import { makeNonce, userRealmId } from './identity';
import type { PinRecord, RealmMessage, SendOptions, SendRequest, SendResult } from './model';
import { own } from '../lib/own';
import { isPlainObject } from '../lib/storage';

// The messages of the channels and threads of the realm in view, their pins
// and the user's scheduled messages: history pages over HTTP, sends over the
// realm socket with an optimistic entry matched later by its nonce.

export const SEND_TIMEOUT_MS = 12_000;
export const NOT_CONNECTED = 'Not connected';
/** Catching up after a drop asks at most this many pages; past them the older part is dropped and pages in again. */
export const CATCH_UP_MAX_PAGES = 60;

type Lists = Record<string, RealmMessage[]>;

interface MessageFields {
  messagesByChannel: Lists;
  messagesByThread: Lists;
  hasMore: Record<string, boolean>;
  loadingMore: Record<string, boolean>;
  /** channels whose list may miss messages (a reconnect, a realm switch): the newest page is fetched again on opening */
  staleByChannel: Record<string, boolean>;
  pinnedByChannel: Record<string, ReadonlySet<string>>;
  pinsByChannel: Record<string, PinRecord[]>;
  scheduledByChannel: Lists;
}

export interface MessageSnapshot {
  messagesByChannel: Lists;
  messagesByThread: Lists;
}

interface MessageActions {
  fetchMessages: (channelId: string, before?: number) => Promise<void>;
  /** The newest page again, merged in place (after a reconnect or a realm switch). */
  refreshLatest: (channelId: string) => Promise<void>;
  fetchThreadMessages: (threadId: string, before?: number) => Promise<void>;
  sendMessage: (channelId: string, options: SendOptions) => SendResult;
  retryMessage: (nonce: string) => void;
  dismissFailedMessage: (nonce: string) => void;
  addMessage: (message: RealmMessage) => void;
  addThreadMessage: (message: RealmMessage) => void;
  /** Messages from the socket in their order, merged as one change: those with a `thread_id` into their thread. */
  addMessages: (messages: readonly unknown[]) => void;
  editMessage: (messageId: string, content: string, embedsEnabled?: number) => void;
  editThreadMessage: (threadId: string, messageId: string, content: string, embedsEnabled?: number) => void;
  removeMessage: (messageId: string, channelId: string) => void;
  removeThreadMessage: (threadId: string, messageId: string) => void;
  requestEdit: (messageId: string, content: string) => void;
  requestDelete: (messageId: string) => void;
  toggleReaction: (messageId: string, emoji: string) => void;
  applyReactionUpdate: (messageId: string, reactions: unknown, threadId?: string | null) => void;
  pinMessage: (channelId: string, messageId: string) => Promise<void>;
  unpinMessage: (channelId: string, messageId: string) => Promise<void>;
  fetchPins: (channelId: string) => Promise<void>;
  addScheduledMessage: (message: RealmMessage) => void;
  publishScheduledMessage: (messageId: string, channelId: string, message: RealmMessage) => void;
  forwardMedia: (channelId: string, content: string, meta: { serverName: string; at: number }) => boolean;
  /** Marks every loaded channel list as possibly incomplete. */
  markAllStale: () => void;
  clearChannel: (channelId: string) => void;
  reset: () => void;
  getSnapshot: () => MessageSnapshot;
  loadSnapshot: (snapshot: Partial<MessageSnapshot>) => void;
}

export type MessageState = MessageFields & MessageActions;

const EMPTY: MessageFields = {
  messagesByChannel: {},
  messagesByThread: {},
  hasMore: {},
  loadingMore: {},
  staleByChannel: {},
  pinnedByChannel: {},
  pinsByChannel: {},
  scheduledByChannel: {},
};

// Outside the store: the failure timer and the send request of each nonce.
const timers = new Map<string, ReturnType<typeof setTimeout>>();
const requests = new Map<string, Record<string, unknown>>();
// One page request per channel and cursor in flight, shared by every caller.
const inFlight = new Map<string, Promise<void>>();
// Per channel: the second whose older messages could not be reached (more of
// that second than the largest page); paging stops there.
const outOfReach = new Map<string, number>();

// Per channel: the ids its list held when it was marked stale (a drop, a realm
// out of view). Catching up looks for these, never for messages that came after.
const heldAtDrop = new Map<string, ReadonlySet<string>>();
const confirmedIds = (list: readonly RealmMessage[]): Set<string> => new Set(list.filter((m) => !isPending(m)).map((m) => m.id));

/**
 * The change that makes `list` (the newest of the channel's messages) the channel's list: older pages are to be asked
 * for again, from wherever the list now begins.
 */
export function channelWithNewest(state: MessageFields, channelId: string, list: RealmMessage[]): Partial<MessageFields> {
  outOfReach.delete(channelId);
  return { messagesByChannel: { ...state.messagesByChannel, [channelId]: list }, hasMore: { ...state.hasMore, [channelId]: true } };
}

const myId = (): string | null => userRealmId(realmPort().realmUrl());
const nowSeconds = () => Math.floor(Date.now() / 1000);

/** A message as the realm sent it, read through its schema; null (and logged once) without a usable id. */
export function readMessage(raw: unknown): RealmMessage | null {
  return readRecord(MessageSchema, raw, 'message');
}

function normalize(raw: unknown, me: string | null): RealmMessage | null {
  const m = readMessage(raw);
  if (!m) return null;
  const reactions = withReacted(m.reactions, me);
  if (reactions) m.reactions = reactions;
  return Object.freeze(m);
}

const pageOf = (reply: unknown, me: string | null): RealmMessage[] =>
  (Array.isArray(reply) ? reply : []).map((r) => normalize(r, me)).filter((m): m is RealmMessage => m !== null);

/** Message lists by channel or thread id (a realm snapshot), every message read again through its schema. */
export function readMessageLists(value: unknown, me: string | null): Lists {
  if (!isPlainObject(value)) return {};
  const out: Lists = {};
  for (const [key, list] of Object.entries(value)) out[key] = pageOf(list, me);
  return out;
}

function clearTimer(nonce: string): void {
  const t = timers.get(nonce);
  if (t !== undefined) clearTimeout(t);
  timers.delete(nonce);
}

/** Applies `change` to whichever lists hold a pending entry with `nonce`. */
function setStatus(nonce: string, status: 'sending' | 'failed'): void {
  const patch = (lists: Lists): Lists => {
    let changed = false;
    const next: Lists = {};
    for (const [key, list] of Object.entries(lists)) {
      const i = list.findIndex((m) => isPending(m) && m.client_nonce === nonce);
      if (i < 0 || list[i].status === status) {
        next[key] = list;
        continue;
      }
      changed = true;
      next[key] = updateById(list, list[i].id, (m) => Object.freeze({ ...m, status }));
    }
    return changed ? next : lists;
  };
  useMessageStore.setState((s) => ({ messagesByChannel: patch(s.messagesByChannel), messagesByThread: patch(s.messagesByThread) }));
}

function emitSend(nonce: string): void {
  const request = requests.get(nonce);
  const socket = realmPort().socket();
  clearTimer(nonce);
  if (!request || !socket?.connected) {
    setStatus(nonce, 'failed');
    return;
  }
  socket.emit(EV.messageSend, request);
  timers.set(
    nonce,
    setTimeout(() => {
      timers.delete(nonce);
      setStatus(nonce, 'failed');
    }, SEND_TIMEOUT_MS),
  );
}

function pendingFor(req: SendRequest, nonce: string): RealmMessage {
  const auth = useAuthStore.getState();
  const user = auth.user;
  const first = req.attachments[0];
  return Object.freeze({
    id: nonce,
    client_nonce: nonce,
    status: 'sending',
    channel_id: req.channelId,
    thread_id: req.threadId,
    user_id: myId() ?? '',
    username: user?.username ?? '',
    display_name: user?.displayName ?? null,
    verified: user?.verified === true,
    is_owner: user?.isOwner ? 1 : 0,
    avatar: user?.avatar ?? null,
    content: req.content,
    edited: 0,
    message_type: 'user',
    created_at: nowSeconds(),
    attachments: req.attachments.length ? req.attachments.map((a) => ({ url: a.url, mime: a.mime, size: a.size, thumbnailUrl: a.thumbnailUrl })) : null,
    attachment_url: first?.url ?? null,
    attachment_type: first?.mime ?? null,
    attachment_size: first?.size ?? null,
    voice_expires_at: req.voiceExpiresAt,
  } satisfies RealmMessage);
}

function wireRequest(req: SendRequest, nonce: string | null): Record<string, unknown> {
  const body: Record<string, unknown> = {
    channelId: req.channelId,
    content: req.content,
    attachments: req.attachments,
    threadId: req.threadId,
    replyToId: req.replyToId,
    forwardFromId: req.forwardFromId,
    nsfwTags: req.nsfwTags,
    voice_expires_at: req.voiceExpiresAt,
    scheduled_at: req.scheduledAt,
  };
  if (nonce !== null) body.client_nonce = nonce;
  return body;
}

const removeEverywhere = (lists: Lists, pred: (m: RealmMessage) => boolean): Lists => {
  let changed = false;
  const next: Lists = {};
  for (const [key, list] of Object.entries(lists)) {
    const kept = list.filter((m) => !pred(m));
    changed ||= kept.length !== list.length;
    next[key] = kept.length !== list.length ? kept : list;
  }
  return changed ? next : lists;
};

export const useMessageStore = create<MessageState>()((set, get) => {
  /** Merges into the lists, reading each list as it is now; one store change for the whole batch. */
  const mergeAll = (batch: readonly RealmMessage[], intoThreads: (m: RealmMessage) => boolean) => {
    const me = myId();
    const groups = new Map<string, { field: 'messagesByChannel' | 'messagesByThread'; key: string; items: RealmMessage[] }>();
    for (const m of batch) {
      const field = intoThreads(m) ? 'messagesByThread' : 'messagesByChannel';
      const key = field === 'messagesByThread' ? String(m.thread_id) : m.channel_id;
      const g = groups.get(`${field}|${key}`) ?? { field, key, items: [] };
      g.items.push(m);
      groups.set(`${field}|${key}`, g);
    }
    const s = get();
    const changed: Partial<Record<'messagesByChannel' | 'messagesByThread', Lists>> = {};
    for (const { field, key, items } of groups.values()) {
      const lists = changed[field] ?? s[field];
      const list = own(lists, key) ?? [];
      const { list: next, answered } = mergeBatch(list, items, me);
      for (const nonce of answered) {
        clearTimer(nonce);
        requests.delete(nonce);
      }
      if (next !== list) changed[field] = { ...lists, [key]: next };
    }
    if (changed.messagesByChannel || changed.messagesByThread) set(changed as Partial<MessageFields>);
  };

  const askPage = async (channelId: string, before: number | undefined, limit: number): Promise<RealmMessage[]> => {
    const params: Record<string, unknown> = { limit };
    if (before !== undefined) params.before = before;
    return pageOf(await realmPort().get(`/api/messages/${encodeId(channelId)}`, params), myId());
  };

  /**
   * The page older than second `before`. It is asked from one second later:
   * other messages of that same second come back too and are de-duplicated,
   * so none of them is skipped (see olderPageStep for a second holding more
   * than a page).
   */
  const loadOlder = async (channelId: string, before: number): Promise<void> => {
    let limit = PAGE_SIZE;
    for (;;) {
      const page = await askPage(channelId, before + 1, limit);
      const { list: next, added } = prependOlder(own(get().messagesByChannel, channelId) ?? [], page);
      const step = olderPageStep(page, added, limit);
      if (step.step === 'larger') {
        limit = step.limit;
        continue;
      }
      if (step.step === 'done') {
        set((s) => ({ messagesByChannel: { ...s.messagesByChannel, [channelId]: next }, hasMore: { ...s.hasMore, [channelId]: step.hasMore } }));
        return;
      }
      break;
    }
    // Past the cap: on from the second itself. When nothing older comes, the
    // beginning is still unknown (that second holds more than was reached),
    // and the same cursor is not asked again.
    const page = await askPage(channelId, before, PAGE_SIZE);
    const { list: next, added } = prependOlder(own(get().messagesByChannel, channelId) ?? [], page);
    if (added === 0) outOfReach.set(channelId, before);
    set((s) => ({
      messagesByChannel: { ...s.messagesByChannel, [channelId]: next },
      hasMore: { ...s.hasMore, [channelId]: added === 0 || page.length >= PAGE_SIZE },
    }));
  };

  /**
   * The newest messages again after a drop: pages back from the newest until
   * a page holds a message of `held` (what the list had before the drop; not
   * the messages that arrived since) or the channel's beginning, then merges
   * them all into the list as it is by then.
   */
  const catchUp = async (channelId: string, held: ReadonlySet<string>): Promise<void> => {
    const fetched: RealmMessage[][] = [];
    const seen = new Set<string>();
    let before: number | undefined;
    let limit = PAGE_SIZE;
    let reached = false;
    let beginning = false;
    for (let pages = 0; pages < CATCH_UP_MAX_PAGES; ) {
      // from one second past the oldest message so far: that second's other messages come too
      const page = await askPage(channelId, before === undefined ? undefined : before + 1, limit);
      // An older page repeats the second it was asked from, and that second may have gained messages since the pages
      // before it were asked for (they come live): only what comes before the first message already seen is older.
      const cut = before === undefined ? -1 : page.findIndex((m) => seen.has(m.id));
      const fresh = (cut >= 0 ? page.slice(0, cut) : page).filter((m) => !seen.has(m.id) && (seen.add(m.id), true));
      if (page.some((m) => held.has(m.id)) || page.length < limit) {
        fetched.unshift(fresh);
        reached = true;
        beginning = !page.some((m) => held.has(m.id));
        break;
      }
      if (before !== undefined) {
        const step = olderPageStep(page, fresh.length, limit);
        if (step.step === 'larger') {
          limit = step.limit;
          continue;
        }
        if (step.step === 'pastSecond') break;
      }
      fetched.unshift(fresh);
      pages += 1;
      limit = PAGE_SIZE;
      before = page[0].created_at;
      // drawn as it comes: a long catch-up is many small changes, not one large one
      const sofar = fetched.flat();
      set((s) => ({ messagesByChannel: { ...s.messagesByChannel, [channelId]: mergeCatchUp(own(s.messagesByChannel, channelId) ?? [], sofar, held, 'pending') } }));
    }
    const all = fetched.flat();
    set((s) => ({
      messagesByChannel: { ...s.messagesByChannel, [channelId]: mergeCatchUp(own(s.messagesByChannel, channelId) ?? [], all, held, reached) },
      hasMore: { ...s.hasMore, [channelId]: !reached ? true : beginning ? false : (own(s.hasMore, channelId) ?? true) },
      staleByChannel: { ...s.staleByChannel, [channelId]: false },
    }));
  };

  const loadPage = (channelId: string, before: number | undefined): Promise<void> => {
    const key = `${channelId}|${before ?? ''}`;
    const running = inFlight.get(key);
    if (running) return running;
    const run = (async () => {
      set((s) => ({ loadingMore: { ...s.loadingMore, [channelId]: true } }));
      try {
        if (before !== undefined) {
          await loadOlder(channelId, before);
          return;
        }
        const held = heldAtDrop.get(channelId) ?? confirmedIds(own(get().messagesByChannel, channelId) ?? []);
        heldAtDrop.delete(channelId);
        if (held.size > 0) {
          try {
            await catchUp(channelId, held);
          } catch (error) {
            // the pages drawn so far are not what was held: the next try looks for the same messages
            if (!heldAtDrop.has(channelId)) heldAtDrop.set(channelId, held);
            throw error;
          }
          return;
        }
        const page = await askPage(channelId, undefined, PAGE_SIZE);
        const merged = mergeNewest(own(get().messagesByChannel, channelId) ?? [], page);
        set((s) => ({
          messagesByChannel: { ...s.messagesByChannel, [channelId]: merged.list },
          hasMore: {
            ...s.hasMore,
            [channelId]: !merged.reachesOlder ? page.length >= PAGE_SIZE : merged.gap || (own(s.hasMore, channelId) ?? true),
          },
          staleByChannel: { ...s.staleByChannel, [channelId]: false },
        }));
      } catch {
        // the list stays as it was; the next scroll asks again
      } finally {
        set((s) => ({ loadingMore: { ...s.loadingMore, [channelId]: false } }));
        inFlight.delete(key);
      }
    })();
    inFlight.set(key, run);
    return run;
  };

  return {
    ...EMPTY,

    fetchMessages: async (channelId, before) => {
      if (own(get().loadingMore, channelId) || (before !== undefined && outOfReach.get(channelId) === before)) return;
      await loadPage(channelId, before);
    },

    refreshLatest: async (channelId) => {
      // a page still loading (asked before the drop) ends first; then the gap is looked for
      for (;;) {
        const running = [...inFlight.entries()].filter(([k]) => k.startsWith(`${channelId}|`)).map(([, p]) => p);
        if (!running.length) break;
        await Promise.allSettled(running);
      }
      await loadPage(channelId, undefined);
    },

    fetchThreadMessages: async (threadId, before) => {
      try {
        const params: Record<string, unknown> = { limit: PAGE_SIZE };
        if (before !== undefined) params.before = before + 1;
        const page = pageOf(await realmPort().get(`/api/threads/${encodeId(threadId)}/messages`, params), myId());
        const list = own(get().messagesByThread, threadId) ?? [];
        const next = before === undefined ? mergeNewest(list, page).list : prependOlder(list, page).list;
        set((s) => ({ messagesByThread: { ...s.messagesByThread, [threadId]: next } }));
      } catch {
        // ignored
      }
    },

    sendMessage: (channelId, options) => {
      const req: SendRequest = {
        channelId,
        content: options.content,
        attachments: options.attachments ?? [],
        threadId: options.threadId ?? null,
        replyToId: options.replyToId ?? null,
        forwardFromId: options.forwardFromId ?? null,
        nsfwTags: options.nsfwTags ?? [],
        voiceExpiresAt: options.voiceExpiresAt ?? null,
        scheduledAt: options.scheduledAt ?? null,
      };
      const { threadId, scheduledAt } = req;
      const socket = realmPort().socket();
      if (scheduledAt !== null) {
        // Nothing is shown until the realm answers "message:scheduled", so a
        // scheduled send without a connection is reported, never dropped.
        if (!socket?.connected) return { ok: false, error: NOT_CONNECTED };
        socket.emit(EV.messageSend, wireRequest(req, null));
        playEventSound('send-message');
        return { ok: true, nonce: null };
      }
      const nonce = makeNonce();
      requests.set(nonce, wireRequest(req, nonce));
      const pending = pendingFor(req, nonce);
      const field = threadId ? 'messagesByThread' : 'messagesByChannel';
      const key = threadId ?? channelId;
      set((s) => ({ [field]: { ...s[field], [key]: [...(own(s[field], key) ?? []), pending] } }) as Partial<MessageFields>);
      emitSend(nonce);
      playEventSound('send-message');
      return { ok: true, nonce };
    },

    retryMessage: (nonce) => {
      if (!requests.has(nonce)) {
        get().dismissFailedMessage(nonce);
        return;
      }
      setStatus(nonce, 'sending');
      emitSend(nonce);
    },

    dismissFailedMessage: (nonce) => {
      clearTimer(nonce);
      requests.delete(nonce);
      const pred = (m: RealmMessage) => isPending(m) && m.client_nonce === nonce;
      set((s) => ({ messagesByChannel: removeEverywhere(s.messagesByChannel, pred), messagesByThread: removeEverywhere(s.messagesByThread, pred) }));
    },

    addMessage: (raw) => {
      const message = normalize(raw, myId());
      if (message) mergeAll([message], () => false);
    },

    addThreadMessage: (raw) => {
      const message = normalize(raw, myId());
      if (message?.thread_id) mergeAll([message], () => true);
    },

    addMessages: (raws) => {
      const me = myId();
      mergeAll(raws.map((r) => normalize(r, me)).filter((m): m is RealmMessage => m !== null), (m) => !!m.thread_id);
    },

    editMessage: (messageId, content, embedsEnabled) => {
      const edit = (m: RealmMessage) => Object.freeze({ ...m, content, edited: 1, embeds_enabled: embedsEnabled ?? m.embeds_enabled });
      set((s) => {
        let changed = false;
        const lists: Lists = {};
        for (const [key, list] of Object.entries(s.messagesByChannel)) {
          lists[key] = updateById(list, messageId, edit);
          changed ||= lists[key] !== list;
        }
        return changed ? { messagesByChannel: lists } : s;
      });
    },

    editThreadMessage: (threadId, messageId, content, embedsEnabled) => {
      const list = own(get().messagesByThread, threadId);
      if (!list) return;
      const next = updateById(list, messageId, (m) => Object.freeze({ ...m, content, edited: 1, embeds_enabled: embedsEnabled ?? m.embeds_enabled }));
      if (next !== list) set((s) => ({ messagesByThread: { ...s.messagesByThread, [threadId]: next } }));
    },

    removeMessage: (messageId, channelId) => {
      const list = own(get().messagesByChannel, channelId);
      const next = list && removeById(list, messageId);
      if (next && next !== list) set((s) => ({ messagesByChannel: { ...s.messagesByChannel, [channelId]: next } }));
    },

    removeThreadMessage: (threadId, messageId) => {
      const list = own(get().messagesByThread, threadId);
      const next = list && removeById(list, messageId);
      if (next && next !== list) set((s) => ({ messagesByThread: { ...s.messagesByThread, [threadId]: next } }));
    },

    requestEdit: (messageId, content) => {
      const socket = realmPort().socket();
      if (!socket) return;
      socket.emit(EV.messageEdit, { messageId, content });
      playEventSound('editing-message');
    },

    requestDelete: (messageId) => {
      const socket = realmPort().socket();
      if (!socket) return;
      socket.emit(EV.messageDelete, { messageId });
      playEventSound('deleting-message');
    },

    toggleReaction: (messageId, emoji) => {
      const socket = realmPort().socket();
      if (socket) socket.emit(EV.messageReact, { messageId, emoji });
    },

    applyReactionUpdate: (messageId, reactions, threadId) => {
      const next = withReacted(reactions, myId()) ?? [];
      const change = (m: RealmMessage) => Object.freeze({ ...m, reactions: next });
      if (threadId) {
        const list = own(get().messagesByThread, threadId);
        if (!list) return;
        const updated = updateById(list, messageId, change);
        if (updated !== list) set((s) => ({ messagesByThread: { ...s.messagesByThread, [threadId]: updated } }));
        return;
      }
      for (const [key, list] of Object.entries(get().messagesByChannel)) {
        const updated = updateById(list, messageId, change);
        if (updated !== list) {
          set((s) => ({ messagesByChannel: { ...s.messagesByChannel, [key]: updated } }));
          return;
        }
      }
    },

    pinMessage: async (channelId, messageId) => {
      await realmPort().post(`/api/channels/${encodeId(channelId)}/pins`, { messageId });
      set((s) => ({ pinnedByChannel: { ...s.pinnedByChannel, [channelId]: new Set([...(own(s.pinnedByChannel, channelId) ?? []), messageId]) } }));
      await get().fetchPins(channelId);
    },

    unpinMessage: async (channelId, messageId) => {
      await realmPort().del(`/api/channels/${encodeId(channelId)}/pins/${encodeId(messageId)}`);
      set((s) => {
        const ids = new Set(own(s.pinnedByChannel, channelId) ?? []);
        ids.delete(messageId);
        return { pinnedByChannel: { ...s.pinnedByChannel, [channelId]: ids } };
      });
      await get().fetchPins(channelId);
    },

    fetchPins: async (channelId) => {
      try {
        const reply = await realmPort().get(`/api/channels/${encodeId(channelId)}/pins`);
        const pins: PinRecord[] = readRecordList(PinSchema, reply, 'pin');
        set((s) => ({
          pinsByChannel: { ...s.pinsByChannel, [channelId]: pins },
          pinnedByChannel: { ...s.pinnedByChannel, [channelId]: new Set(pins.map((p) => String(p.message_id))) },
        }));
      } catch {
        // ignored
      }
    },

    addScheduledMessage: (raw) => {
      const message = normalize(raw, myId());
      if (!message) return;
      const list = own(get().scheduledByChannel, message.channel_id) ?? [];
      if (list.some((m) => m.id === message.id)) return;
      set((s) => ({ scheduledByChannel: { ...s.scheduledByChannel, [message.channel_id]: [...list, message] } }));
    },

    publishScheduledMessage: (messageId, channelId, raw) => {
      const message = normalize(raw, myId());
      set((s) => {
        const scheduled = (own(s.scheduledByChannel, channelId) ?? []).filter((m) => m.id !== messageId);
        const list = own(s.messagesByChannel, channelId) ?? [];
        const next = message && !list.some((m) => m.id === message.id) ? [...list, message] : list;
        return { scheduledByChannel: { ...s.scheduledByChannel, [channelId]: scheduled }, messagesByChannel: { ...s.messagesByChannel, [channelId]: next } };
      });
    },

    forwardMedia: (channelId, content, meta) => {
      const socket = realmPort().socket();
      if (!socket?.connected) return false;
      socket.emit(EV.messageSend, { channelId, content, forwardMeta: { serverName: meta.serverName, at: meta.at } });
      return true;
    },

    markAllStale: () => {
      // the first mark after a catch-up names what was held before the drop
      for (const [id, list] of Object.entries(get().messagesByChannel)) if (!heldAtDrop.has(id)) heldAtDrop.set(id, confirmedIds(list));
      set((s) => ({ staleByChannel: Object.fromEntries(Object.keys(s.messagesByChannel).map((id) => [id, true])) }));
    },

    clearChannel: (channelId) => {
      outOfReach.delete(channelId);
      heldAtDrop.delete(channelId);
      set((s) => {
        const lists = { ...s.messagesByChannel };
        delete lists[channelId];
        return { messagesByChannel: lists };
      });
    },

    reset: () => {
      for (const t of timers.values()) clearTimeout(t);
      timers.clear();
      requests.clear();
      inFlight.clear();
      outOfReach.clear();
      heldAtDrop.clear();
      set({ ...EMPTY });
    },

    getSnapshot: () => {
      const strip = (lists: Lists): Lists => Object.fromEntries(Object.entries(lists).map(([k, l]) => [k, l.filter((m) => !isPending(m))]));
      const s = get();
      return { messagesByChannel: strip(s.messagesByChannel), messagesByThread: strip(s.messagesByThread) };
    },

    loadSnapshot: (snap) => {
      const lists = (v: unknown): Lists => readMessageLists(v, myId());
      const messagesByChannel = lists(snap.messagesByChannel);
      heldAtDrop.clear();
      for (const [id, list] of Object.entries(messagesByChannel)) heldAtDrop.set(id, confirmedIds(list));
      set({
        ...EMPTY,
        messagesByChannel,
        messagesByThread: lists(snap.messagesByThread),
        // whatever happened while the realm was in the background is fetched again on opening
        staleByChannel: Object.fromEntries(Object.keys(messagesByChannel).map((id) => [id, true])),
      });
    },
  };
});
