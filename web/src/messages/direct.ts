// The direct-message transport: a conversation's history (shown from the local database first, then replaced by the
// server's), live messages, sends, edits, deletes, reactions and scheduled messages of a central account. Messages are
// encrypted and decrypted through the conversation keys (loaded on first use, with the encryption code) and kept in
// the device's database as a cache. The conversations themselves (list, read marks, pins, retention, typing) are the
// direct chats' own (dms/store.ts); their state holds these lists, and these actions are part of it.
import type { StoreApi, UseBoundStore } from 'zustand';
import { readFailure } from '../api/errors';
import type { Decrypted, PayloadFormat } from '../crypto/messages';
import * as local from '../localdb/dmStorage';
import type { StoredDMMessage } from '../localdb/dmStorage';
import { playEventSound } from '../lib/eventSounds';
import { own } from '../lib/own';
import { useAuthStore } from '../auth/store';
import { EV } from '../realtime/events';
import * as api from '../dms/api';
import { readIncoming, readReactions, type Conversation, type IncomingDM } from '../dms/records';
import type { DirectMessage } from './model';
import { withOlderByTime } from './timeline';
import { inOrder, serial, type TimelineEvent, type TimelineTransport } from './timelineStore';

// The conversation keys' module, asked for once: each import() call of a built page also looks through the whole
// document for its preloads, which costs milliseconds per message once thousands of rows are drawn.
let keysModule: Promise<typeof import('../dmkeys/conversationKeys')> | null = null;
export const loadConversationKeys = () =>
  (keysModule ??= import('../dmkeys/conversationKeys').catch((error: unknown) => {
    keysModule = null;
    throw error;
  }));
const keys = loadConversationKeys;

export const PAGE_SIZE = 50;
export const SEND_TOO_LARGE = 'Attachment too large. Maximum is 50 MB per file.';
export const SEND_FAILED = 'Failed to send message';
export const NO_SYNC_KEY_LOG = '[DM Store] No sync key available';
export const NO_SENDER_TEXT = 'User or sync key not available';
export const NO_CONVERSATION_TEXT = 'Conversation not found';

export interface ScheduledDM {
  id: string;
  conversationId: string;
  text: string;
  hasAttachment: boolean;
  /** ms */
  scheduledAt: number;
}

export interface SendOptions {
  files?: readonly File[];
  nsfwTags?: readonly string[];
  /** ms */
  voiceExpiresAt?: number | null;
  /** seconds */
  scheduledAt?: number | null;
}

type ByConversation<T> = Record<string, T>;

/** The message half of the direct chats' state. */
export interface DirectMessageFields {
  messagesByConversation: ByConversation<DirectMessage[]>;
  hasOlderByConversation: ByConversation<boolean>;
  loadingOlderByConversation: ByConversation<boolean>;
  loadingMessagesByConversation: ByConversation<boolean>;
  scheduledDMs: ByConversation<ScheduledDM[]>;
  /** whether the conversation has an active key version (a format-1 message there was not written by a client) */
  keyActiveByConversation: ByConversation<boolean>;
}

export const EMPTY_DIRECT_MESSAGES: DirectMessageFields = {
  messagesByConversation: {},
  hasOlderByConversation: {},
  loadingOlderByConversation: {},
  loadingMessagesByConversation: {},
  scheduledDMs: {},
  keyActiveByConversation: {},
};

export interface DirectMessageActions {
  loadMessages: (conversationId: string) => Promise<void>;
  loadOlderMessages: (conversationId: string) => Promise<void>;
  handleIncomingMessage: (raw: unknown) => Promise<DirectMessage | null>;
  /** Messages from the socket in their order, applied as one change; answers those that could be read, in order. */
  handleIncomingMessages: (raws: readonly unknown[]) => Promise<DirectMessage[]>;
  handleDeliveryAck: (messageId: unknown) => void;
  handleMessageUpdate: (raw: unknown) => Promise<void>;
  removeMessageLocal: (messageId: unknown) => void;
  sendMessage: (otherUserId: string, text: string, options?: SendOptions) => Promise<DirectMessage | ScheduledDM | null>;
  toggleReaction: (messageId: string, emoji: string) => Promise<void>;
  applyReactionUpdate: (messageId: unknown, reactions: unknown) => void;
  editMessage: (messageId: string, text: string) => Promise<void>;
  deleteMessage: (messageId: string) => Promise<void>;
  addScheduledDM: (item: ScheduledDM) => void;
  publishScheduledDM: (id: unknown) => void;
  cancelScheduledDM: (conversationId: string, id: string) => Promise<void>;
}

/** What the message half reads of the conversations around it. */
export interface DirectMessagesState extends DirectMessageFields, DirectMessageActions {
  conversations: Conversation[];
}

/** The conversations' side, as the message half uses it. */
export interface DirectConversationHost {
  updateConversation: (conversationId: string, change: (c: Conversation) => Conversation) => void;
  /** the conversation first in the list, the others in their order */
  toFront: (conversationId: string) => void;
  /** the conversation is on screen */
  viewShows: (conversationId: string) => boolean;
  loadConversations: () => Promise<void>;
}

// The session of the direct chats (shared with the conversations' side): its generation (a reset makes every answer
// of an older session land nowhere), whether the device's database is open, the last read mark per conversation (ms).
export const directSession = { generation: 0, databaseReady: false };
export const lastRead = new Map<string, number>();
const messageLoads = new Map<string, Promise<void>>();

/** Forgets the message loads of the session (a reset). */
export function resetDirectMessages(): void {
  messageLoads.clear();
}

export const session = () => {
  const { user, token, syncKey } = useAuthStore.getState();
  const central = user?.accountType === 'central' && typeof token === 'string' && token !== '';
  return { user: central ? user : null, syncKey: central ? syncKey : null };
};

/** Local database work: skipped without a database, failures logged only (it is a cache). */
export async function stored<T>(work: () => Promise<T>, fallback: T): Promise<T> {
  if (!directSession.databaseReady) return fallback;
  try {
    return await work();
  } catch (error) {
    console.warn('[DM Store] local storage failed:', error);
    return fallback;
  }
}

const hasPayload = (m: IncomingDM): boolean => m.encryptedPayload !== null && m.encryptedPayload !== undefined && m.encryptedPayload !== '';

/** The client form of a server message from its decryption (null when it cannot be read). */
function readable(m: IncomingDM, result: Decrypted | null, conversationId: string, userId: string): DirectMessage | null {
  if (!result) return toClient(m, conversationId, userId, '', null);
  if (!result.ok) {
    if (m.messageType === 'system') return toClient(m, conversationId, userId, '', null);
    console.warn(`[DM Store] Message ${m.id} could not be decrypted: ${result.error}`);
    return null;
  }
  return toClient(m, conversationId, userId, result.text, result.format);
}

/** The client form of a server message, decrypted (null when it cannot be read). */
export async function decryptMessage(m: IncomingDM, conversationId: string, userId: string, syncKey: string | null): Promise<DirectMessage | null> {
  if (!hasPayload(m)) return readable(m, null, conversationId, userId);
  const { decryptIncoming } = await keys();
  return readable(m, await decryptIncoming(m.encryptedPayload, conversationId, syncKey), conversationId, userId);
}

/** `decryptMessage` for a page of messages: keys looked up once, the work in slices that leave the page its turn. */
async function decryptMessages(list: readonly IncomingDM[], conversationId: string, userId: string, syncKey: string | null): Promise<Array<DirectMessage | null>> {
  const payloads: unknown[] = [];
  for (const m of list) if (hasPayload(m)) payloads.push(m.encryptedPayload);
  const opened = payloads.length > 0 ? await (await keys()).decryptIncomingMany(payloads, conversationId, syncKey) : [];
  let next = 0;
  return list.map((m) => readable(m, hasPayload(m) ? opened[next++] : null, conversationId, userId));
}

/** The messages of a server reply's list that can be read as messages. */
function incomingOf(reply: unknown, userId: string): { count: number; incoming: IncomingDM[] } {
  const raw = (reply as { messages?: unknown } | null)?.messages;
  if (!Array.isArray(raw)) return { count: 0, incoming: [] };
  const incoming: IncomingDM[] = [];
  for (const r of raw as unknown[]) {
    const m = readIncoming(r, userId);
    if (m) incoming.push(m);
  }
  return { count: raw.length, incoming };
}

function toClient(m: IncomingDM, conversationId: string, userId: string, text: string, format: PayloadFormat | null): DirectMessage {
  const own = m.senderId === userId;
  return {
    id: m.id,
    conversationId,
    senderId: m.senderId,
    recipientId: m.recipientId,
    text,
    messageType: m.messageType,
    systemType: m.systemType,
    systemData: m.systemData,
    attachmentUrl: m.attachmentUrl,
    attachmentType: m.attachmentType,
    attachmentSize: m.attachmentSize,
    attachmentName: m.attachmentName,
    attachments: m.attachments,
    nsfwTags: m.nsfwTags,
    reactions: m.reactions ?? [],
    createdAt: m.createdAt,
    delivered: own ? m.delivered : true,
    read: own || m.messageType === 'system',
    voiceExpiresAt: m.voiceExpiresAt,
    editedAt: m.editedAt,
    format,
  };
}

const byTime = (a: DirectMessage, b: DirectMessage) => a.createdAt - b.createdAt;

/** The record kept in the local database: the decrypted text, never the payload. */
function storedForm(message: DirectMessage): StoredDMMessage {
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  const { format, scheduledAt, ...rest } = message;
  return rest;
}

/** Writes messages to the local database in one transaction (a cache: failures are logged only). */
export const storeMessages = (messages: readonly DirectMessage[]) => {
  if (messages.length > 0) void stored(() => local.saveMessages(messages.map(storedForm)), undefined);
};

type SetState = (partial: Partial<DirectMessageFields> | ((s: DirectMessagesState) => Partial<DirectMessageFields>)) => void;

/** The message actions of the direct chats' state, over its `set` and `get`. */
export function directMessageActions(set: SetState, get: () => DirectMessagesState, host: DirectConversationHost): DirectMessageActions {
  const current = () => directSession.generation;
  const setFor = <K extends keyof DirectMessageFields>(field: K, conversationId: string, value: DirectMessageFields[K] extends ByConversation<infer T> ? T : never) =>
    set((s) => ({ [field]: { ...(s[field] as object), [conversationId]: value } }) as Partial<DirectMessageFields>);
  /** A format-2 message (sent or received) shows that the conversation has a key: older format-1 ones get their mark at once. */
  const noteFormat = (conversationId: string, format: PayloadFormat | null | undefined) => {
    if (format === 2 && own(get().keyActiveByConversation, conversationId) !== true) setFor('keyActiveByConversation', conversationId, true);
  };
  const messagesOf = (conversationId: string): DirectMessage[] => own(get().messagesByConversation, conversationId) ?? [];
  const findMessage = (messageId: string): DirectMessage | null => {
    for (const list of Object.values(get().messagesByConversation)) {
      const found = list.find((m) => m.id === messageId);
      if (found) return found;
    }
    return null;
  };
  const replaceMessage = (messageId: string, change: (m: DirectMessage) => DirectMessage | null) =>
    set((s) => {
      const next: ByConversation<DirectMessage[]> = {};
      let changed = false;
      for (const [cid, list] of Object.entries(s.messagesByConversation)) {
        if (!list.some((m) => m.id === messageId)) {
          next[cid] = list;
          continue;
        }
        changed = true;
        next[cid] = list.flatMap((m) => {
          if (m.id !== messageId) return [m];
          const updated = change(m);
          return updated ? [updated] : [];
        });
      }
      return changed ? { messagesByConversation: next } : s;
    });
  const { updateConversation, toFront, viewShows } = host;

  const runLoadMessages = async (conversationId: string) => {
    const gen = current();
    const { user, syncKey } = session();
    if (!user) return;
    const userId = String(user.id);
    // 1. the device's copy at once
    const localCopy = (await stored(() => local.getMessagesByConversation(conversationId, PAGE_SIZE), [])) as DirectMessage[];
    if (gen !== current()) return;
    if (localCopy.length > 0 || !own(get().messagesByConversation, conversationId)) setFor('messagesByConversation', conversationId, localCopy);
    setFor('hasOlderByConversation', conversationId, true);
    // 2. share the active secret with devices that lack it; learn whether the conversation has a key
    void keys()
      .then((k) => k.shareActiveIfCached(conversationId))
      .then((active) => {
        if (active !== null && gen === current()) setFor('keyActiveByConversation', conversationId, active);
      })
      .catch(() => {});
    // 3. the server's newest
    const conversation = get().conversations.find((c) => c.id === conversationId);
    if (!conversation?.otherUserId) return;
    const reply = await api.getMessages(conversation.otherUserId);
    if (gen !== current()) return;
    const { count: sent, incoming } = incomingOf(reply, userId);
    const shown = new Map(messagesOf(conversationId).map((m) => [m.id, m]));
    const localById = new Map(localCopy.map((m) => [m.id, m]));
    const decrypted = await decryptMessages(incoming, conversationId, userId, syncKey);
    if (gen !== current()) return;
    const list: DirectMessage[] = [];
    const fresh: DirectMessage[] = [];
    incoming.forEach((m, i) => {
      const readable = decrypted[i];
      if (readable) {
        const before = shown.get(m.id) ?? localById.get(m.id);
        // the local read mark survives: the server does not send it
        if (before && readable.senderId !== userId) readable.read = before.read;
        list.push(readable);
        fresh.push(readable);
        return;
      }
      // a message this device can no longer read keeps its readable local copy
      const kept = localById.get(m.id) ?? shown.get(m.id);
      if (kept) list.push(kept);
    });
    storeMessages(fresh);
    list.sort(byTime);
    setFor('messagesByConversation', conversationId, list);
    setFor('hasOlderByConversation', conversationId, sent >= PAGE_SIZE);
    // 5. local copies the server no longer has: among those shown, every one when the server sent fewer than a
    // page, else those not older than the oldest it sent. The ids it sent count, readable or not.
    const returned = new Set(incoming.map((m) => m.id));
    const oldest = incoming.reduce((at, m) => Math.min(at, m.createdAt), Number.POSITIVE_INFINITY);
    const stale = localCopy.filter((m) => !returned.has(m.id) && (sent < PAGE_SIZE || m.createdAt >= oldest));
    for (const m of stale) void stored(() => local.deleteMessage(m.id), undefined);
  };

  return {
    loadMessages: (conversationId) => {
      const running = messageLoads.get(conversationId);
      if (running) return running;
      setFor('loadingMessagesByConversation', conversationId, true);
      const gen = current();
      const run = runLoadMessages(conversationId).finally(() => {
        messageLoads.delete(conversationId);
        if (gen === current()) setFor('loadingMessagesByConversation', conversationId, false);
      });
      messageLoads.set(conversationId, run);
      return run;
    },

    loadOlderMessages: async (conversationId) => {
      const s = get();
      if (own(s.loadingOlderByConversation, conversationId) || own(s.loadingMessagesByConversation, conversationId)) return;
      if (own(s.hasOlderByConversation, conversationId) === false) return;
      const conversation = s.conversations.find((c) => c.id === conversationId);
      const { user, syncKey } = session();
      const loaded = messagesOf(conversationId);
      if (!conversation?.otherUserId || !user || loaded.length === 0) return;
      const gen = current();
      setFor('loadingOlderByConversation', conversationId, true);
      try {
        const reply = await api.getMessages(conversation.otherUserId, loaded[0].createdAt);
        const { count: sent, incoming } = incomingOf(reply, String(user.id));
        const decrypted = (await decryptMessages(incoming, conversationId, String(user.id), syncKey)).filter((m): m is DirectMessage => m !== null);
        if (gen !== current()) return;
        // the conversation was marked read after these were written: they are read
        const mark = lastRead.get(conversationId);
        if (mark !== undefined) for (const m of decrypted) if (!m.read && m.createdAt <= mark) m.read = true;
        storeMessages(decrypted);
        decrypted.sort(byTime);
        setFor('messagesByConversation', conversationId, withOlderByTime(decrypted, messagesOf(conversationId)));
        setFor('hasOlderByConversation', conversationId, sent >= PAGE_SIZE);
      } finally {
        if (gen === current()) setFor('loadingOlderByConversation', conversationId, false);
      }
    },

    handleIncomingMessage: async (raw) => (await get().handleIncomingMessages([raw]))[0] ?? null,

    handleIncomingMessages: async (raws) => {
      const { user, syncKey } = session();
      if (!user) return [];
      const userId = String(user.id);
      const incoming: IncomingDM[] = [];
      for (const raw of raws) {
        const m = readIncoming(raw, userId);
        if (!m?.conversationId) continue;
        if (!syncKey && m.messageType !== 'system') {
          console.warn(NO_SYNC_KEY_LOG);
          continue;
        }
        incoming.push(m);
      }
      if (incoming.length === 0) return [];
      const gen = current();
      // decrypted a conversation at a time (its keys looked up once), kept in the order they came
      const byConversation = new Map<string, IncomingDM[]>();
      for (const m of incoming) byConversation.set(m.conversationId!, [...(byConversation.get(m.conversationId!) ?? []), m]);
      const read = new Map<IncomingDM, DirectMessage | null>();
      for (const [conversationId, list] of byConversation) {
        const decrypted = await decryptMessages(list, conversationId, userId, syncKey);
        list.forEach((m, i) => read.set(m, decrypted[i]));
      }
      if (gen !== current()) return [];
      const messages: DirectMessage[] = [];
      // per conversation: its list after the batch, and what the batch means for its row in the conversations
      const lists = new Map<string, { list: DirectMessage[]; at: Map<string, number>; last: DirectMessage; unread: number }>();
      // where the batch's messages already are in their lists (a busy conversation's list is long: it is looked
      // through once for them, not indexed whole)
      const batchIds = new Set(incoming.map((m) => m.id));
      for (const m of incoming) {
        let message = read.get(m);
        if (!message) continue;
        const conversationId = m.conversationId!;
        // what arrives in the conversation on screen is read as it is shown (its read mark follows), so the list
        // is not written again only to mark it
        if (!message.read && viewShows(conversationId)) message = { ...message, read: true };
        noteFormat(conversationId, message.format);
        let entry = lists.get(conversationId);
        if (!entry) {
          const list = messagesOf(conversationId).slice();
          const at = new Map<string, number>();
          list.forEach((x, i) => batchIds.has(x.id) && at.set(x.id, i));
          entry = { list, at, last: message, unread: 0 };
          lists.set(conversationId, entry);
        }
        const at = entry.at.get(message.id);
        if (at !== undefined) entry.list[at] = { ...message, delivered: entry.list[at].delivered || message.delivered };
        else {
          entry.at.set(message.id, entry.list.length);
          entry.list.push(message);
        }
        const mark = lastRead.get(conversationId);
        if (m.senderId !== userId && m.messageType !== 'system' && at === undefined && (mark === undefined || message.createdAt > mark)) entry.unread += 1;
        entry.last = message;
        // the conversations in the order of their last message in the batch
        lists.delete(conversationId);
        lists.set(conversationId, entry);
        messages.push(message);
      }
      storeMessages(messages);
      if (lists.size === 0) return messages;
      set((s) => {
        const next = { ...s.messagesByConversation };
        for (const [conversationId, { list }] of lists) next[conversationId] = list;
        return { messagesByConversation: next };
      });
      let unknown = false;
      for (const [conversationId, { last, unread }] of lists) {
        if (!get().conversations.some((c) => c.id === conversationId)) {
          unknown = true;
          continue;
        }
        updateConversation(conversationId, (c) => ({ ...c, lastMessageAt: last.createdAt, unreadCount: viewShows(conversationId) ? 0 : c.unreadCount + unread }));
      }
      if (unknown) await host.loadConversations();
      for (const conversationId of lists.keys()) toFront(conversationId);
      return messages;
    },

    handleDeliveryAck: (messageId) => {
      if (typeof messageId !== 'string') return;
      const found = findMessage(messageId);
      replaceMessage(messageId, (m) => (m.delivered ? m : { ...m, delivered: true }));
      if (found && !found.delivered) void stored(() => local.saveMessage(storedForm({ ...found, delivered: true })), undefined);
    },

    handleMessageUpdate: async (raw) => {
      const { user, syncKey } = session();
      if (!user) return;
      const m = readIncoming(raw, String(user.id));
      if (!m) return;
      const existing = findMessage(m.id);
      const conversationId = m.conversationId ?? existing?.conversationId;
      if (!conversationId || !existing) return;
      const decrypted = await decryptMessage(m, conversationId, String(user.id), syncKey);
      if (!decrypted) return;
      replaceMessage(m.id, (old) => {
        const next: DirectMessage = {
          ...old,
          text: decrypted.text,
          format: decrypted.format,
          messageType: decrypted.messageType,
          systemType: decrypted.systemType,
          systemData: decrypted.systemData,
          nsfwTags: decrypted.nsfwTags,
          editedAt: decrypted.editedAt,
          ...(m.reactions ? { reactions: m.reactions } : {}),
        };
        void stored(() => local.saveMessage(storedForm(next)), undefined);
        return next;
      });
    },

    removeMessageLocal: (messageId) => {
      if (typeof messageId !== 'string') return;
      replaceMessage(messageId, () => null);
      void stored(() => local.deleteMessage(messageId), undefined);
    },

    sendMessage: async (otherUserId, text, options = {}) => {
      const files = options.files ?? [];
      const trimmed = text.trim();
      if (!trimmed && files.length === 0) return null;
      const conversation = get().conversations.find((c) => c.otherUserId === otherUserId);
      if (!conversation) {
        console.warn('[DM Store] No conversation with this user');
        throw new Error(NO_CONVERSATION_TEXT);
      }
      const { user, syncKey } = session();
      if (!user || !syncKey) {
        console.warn(`[DM Store] ${NO_SENDER_TEXT}`);
        throw new Error(NO_SENDER_TEXT);
      }
      const gen = current();
      if (files.length > 0) playEventSound('uploading-attachment');
      try {
        const { encryptOutgoing } = await keys();
        const outgoing = await encryptOutgoing(
          trimmed,
          { conversationId: conversation.id, recipientUserId: otherUserId, sender: { id: String(user.id), username: user.username, displayName: user.displayName ?? null } },
          files.length > 0,
        );
        if (gen === current()) noteFormat(conversation.id, outgoing.format);
        const reply = await api.postMessage(
          otherUserId,
          {
            encryptedPayload: outgoing.encryptedPayload,
            notificationPreviewEnvelopes: outgoing.notificationPreviewEnvelopes,
            nsfwTags: files.length > 0 ? [...(options.nsfwTags ?? [])] : [],
            voiceExpiresAt: options.voiceExpiresAt ?? null,
            scheduledAt: options.scheduledAt ?? null,
          },
          files,
        );
        if (gen !== current()) return null;
        const m = readIncoming(reply, String(user.id));
        if (!m) throw new Error(SEND_FAILED);
        playEventSound('send-message');
        if (m.scheduledAt !== null) {
          const item: ScheduledDM = { id: m.id, conversationId: conversation.id, text: trimmed, hasAttachment: files.length > 0, scheduledAt: m.scheduledAt };
          get().addScheduledDM(item);
          return item;
        }
        const message: DirectMessage = { ...toClient(m, conversation.id, String(user.id), trimmed, outgoing.format), delivered: m.delivered, read: true };
        void stored(() => local.saveMessage(storedForm(message)), undefined);
        const list = messagesOf(conversation.id);
        // the socket can be faster than the reply
        if (!list.some((x) => x.id === message.id)) setFor('messagesByConversation', conversation.id, [...list, message]);
        updateConversation(conversation.id, (c) => ({ ...c, lastMessageAt: message.createdAt }));
        return message;
      } catch (error) {
        const failure = readFailure(error);
        if (failure.status === 413) throw new Error(SEND_TOO_LARGE, { cause: error });
        if (failure.error) throw new Error(failure.error, { cause: error });
        if (failure.isHttp || !(error instanceof Error) || !error.message) throw new Error(SEND_FAILED, { cause: error });
        throw error;
      }
    },

    toggleReaction: async (messageId, emoji) => {
      const reply = await api.postReaction(messageId, emoji);
      get().applyReactionUpdate(messageId, (reply as { reactions?: unknown })?.reactions);
    },

    applyReactionUpdate: (messageId, reactions) => {
      if (typeof messageId !== 'string') return;
      const list = readReactions(reactions, session().user ? String(session().user!.id) : null);
      if (!list) return;
      replaceMessage(messageId, (m) => {
        const next = { ...m, reactions: list };
        void stored(() => local.saveMessage(storedForm(next)), undefined);
        return next;
      });
    },

    editMessage: async (messageId, text) => {
      const trimmed = text.trim();
      if (!trimmed) return;
      const message = findMessage(messageId);
      if (!message) return;
      const { encryptEdit } = await keys();
      await api.patchMessage(messageId, await encryptEdit(trimmed, message.conversationId));
      playEventSound('editing-message');
      replaceMessage(messageId, (m) => {
        const next = { ...m, text: trimmed, editedAt: Date.now() };
        void stored(() => local.saveMessage(storedForm(next)), undefined);
        return next;
      });
    },

    // The local copy goes only once the server agreed.
    deleteMessage: async (messageId) => {
      await api.deleteMessage(messageId);
      playEventSound('deleting-message');
      get().removeMessageLocal(messageId);
    },

    addScheduledDM: (item) => setFor('scheduledDMs', item.conversationId, [...(own(get().scheduledDMs, item.conversationId) ?? []), item]),

    publishScheduledDM: (id) => {
      if (typeof id !== 'string') return;
      set((s) => {
        const next: ByConversation<ScheduledDM[]> = {};
        for (const [cid, list] of Object.entries(s.scheduledDMs)) next[cid] = list.filter((x) => x.id !== id);
        return { scheduledDMs: next };
      });
    },

    cancelScheduledDM: async (conversationId, id) => {
      await api.deleteMessage(id);
      setFor('scheduledDMs', conversationId, (own(get().scheduledDMs, conversationId) ?? []).filter((x) => x.id !== id));
    },
  };
}

/** What a send of a direct conversation carries: the text and whatever goes with it. */
export interface DirectDraft extends SendOptions {
  text: string;
}

/** The direct chats' state as the transport reads it: the message half and which conversation is on screen. */
export interface DirectChatsLike extends DirectMessagesState {
  dmViewOpen: boolean;
  activeConversationId: string | null;
  markAsReadSoon: (conversationId: string) => void;
}

const field = (payload: unknown, key: string): unknown =>
  typeof payload === 'object' && payload !== null && Object.hasOwn(payload, key) ? (payload as Record<string, unknown>)[key] : undefined;

/** The message events of the central connection that the direct timeline applies. */
export const DIRECT_MESSAGE_EVENTS = [EV.dmMessage, EV.dmDeliveryAck, EV.dmSent, EV.dmReactionUpdate, EV.dmMessageUpdate, EV.dmMessageDelete, EV.dmMessagePublished] as const;

/**
 * The direct conversations as a timeline transport over their store, keyed by conversation. `emit` sends on the
 * central connection (the delivery mark of a message from the other user).
 */
export function directTransport(
  store: UseBoundStore<StoreApi<DirectChatsLike>>,
  emit: (event: string, payload?: unknown) => boolean,
): TimelineTransport<DirectChatsLike, DirectMessage, DirectDraft, Promise<DirectMessage | ScheduledDM | null>> {
  const s = () => store.getState();
  const applying = serial('DM Store');
  const received = async (payloads: unknown[]) => {
    const messages = await s().handleIncomingMessages(payloads);
    const me = String(useAuthStore.getState().user?.id);
    const read = new Set<string>();
    for (const message of messages) {
      if (message.senderId === me) continue;
      emit(EV.dmDelivered, { messageId: message.id });
      if (message.messageType === 'system') continue;
      const state = s();
      const inView = state.dmViewOpen && state.activeConversationId === message.conversationId;
      playEventSound(inView ? 'dm-message-current' : 'dm-message-other');
      if (inView) read.add(message.conversationId);
    }
    for (const conversationId of read) s().markAsReadSoon(conversationId);
  };
  const one = async ({ event, payload }: TimelineEvent) => {
    const state = s();
    if (event === EV.dmDeliveryAck) state.handleDeliveryAck(field(payload, 'messageId'));
    else if (event === EV.dmSent) {
      if (field(payload, 'delivered') === true) state.handleDeliveryAck(field(payload, 'messageId'));
    } else if (event === EV.dmReactionUpdate) state.applyReactionUpdate(field(payload, 'messageId'), field(payload, 'reactions'));
    else if (event === EV.dmMessageUpdate) await state.handleMessageUpdate(payload).catch(() => {});
    else if (event === EV.dmMessageDelete) state.removeMessageLocal(field(payload, 'messageId'));
    else if (event === EV.dmMessagePublished) state.publishScheduledDM(field(payload, 'id'));
  };
  const otherUserOf = (conversationId: string) => s().conversations.find((c) => c.id === conversationId)?.otherUserId ?? '';
  return {
    source: 'direct',
    store,
    list: (state, key) => own(state.messagesByConversation, key),
    hasOlder: (state, key) => own(state.hasOlderByConversation, key) ?? false,
    loadingOlder: (state, key) => own(state.loadingOlderByConversation, key) ?? false,
    loadNewest: (key) => s().loadMessages(key),
    loadOlder: (key) => s().loadOlderMessages(key),
    send: (key, { text, ...options }) => s().sendMessage(otherUserOf(key), text, options),
    edit: (_key, messageId, text) => s().editMessage(messageId, text),
    remove: (_key, messageId) => s().deleteMessage(messageId),
    react: (_key, messageId, emoji) => s().toggleReaction(messageId, emoji),
    apply: (events) => void applying(() => inOrder(events, EV.dmMessage, received, one)),
    withNewest: (state, key, list) => ({
      messagesByConversation: { ...state.messagesByConversation, [key]: list },
      hasOlderByConversation: { ...state.hasOlderByConversation, [key]: true },
    }),
  };
}
