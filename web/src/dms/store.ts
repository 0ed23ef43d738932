// Direct chats of a central account: conversations, their history (shown
// from the local database first, then replaced by the server's), live
// messages, read and unread marks, reactions, edits, deletes, pins, scheduled
// messages and typing. Messages are encrypted and decrypted through the
// conversation keys (loaded on first use, with the encryption code).
import { create } from 'zustand';
import { readFailure } from '../api/errors';
import { AUTH_BASE } from '../api/config';
import type { Decrypted, PayloadFormat } from '../crypto/messages';
import * as local from '../localdb/dmStorage';
import type { StoredDMMessage } from '../localdb/dmStorage';
import { playEventSound } from '../lib/eventSounds';
import { own } from '../lib/own';
import { EV } from '../realtime/events';
import { socketRegistry } from '../realtime/socketRegistry';
import type { DirectMessage } from '../messages/model';
import { withOlderByTime } from '../messages/timeline';
import { useAuthStore } from '../auth/store';
import * as api from './api';
import { readConversation, readConversations, readIncoming, readReactions, type Conversation, type IncomingDM } from './records';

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
export const UNDECRYPTABLE_PIN = '(unable to decrypt)';


export interface ScheduledDM {
  id: string;
  conversationId: string;
  text: string;
  hasAttachment: boolean;
  /** ms */
  scheduledAt: number;
}

export interface DmPin {
  messageId: string;
  pinnedBy: string | null;
  pinnedAt: number | null;
  message: DirectMessage | null;
  text: string;
}

export interface SendOptions {
  files?: readonly File[];
  nsfwTags?: readonly string[];
  /** ms */
  voiceExpiresAt?: number | null;
  /** seconds */
  scheduledAt?: number | null;
}

export interface RetentionRequest {
  id: string | null;
  requesterId: string | null;
  requesterUsername: string;
  days: number;
}

export const RETENTION_REQUEST_FAILED = 'Failed to request retention change';

type ByConversation<T> = Record<string, T>;

interface DirectChatState {
  conversations: Conversation[];
  activeConversationId: string | null;
  dmViewOpen: boolean;
  loading: boolean;
  error: string | null;
  initialized: boolean;
  messagesByConversation: ByConversation<DirectMessage[]>;
  hasOlderByConversation: ByConversation<boolean>;
  loadingOlderByConversation: ByConversation<boolean>;
  loadingMessagesByConversation: ByConversation<boolean>;
  scheduledDMs: ByConversation<ScheduledDM[]>;
  dmPinsByConversation: ByConversation<DmPin[]>;
  /** whether the conversation has an active key version (a format-1 message there was not written by a client) */
  keyActiveByConversation: ByConversation<boolean>;
  /** the other user is typing in this conversation */
  typingByConversation: ByConversation<boolean>;
  /** an open retention request of the other user */
  retentionRequestByConversation: ByConversation<RetentionRequest | null>;
  /** days this user asked for, waiting for the other user */
  retentionSentByConversation: ByConversation<number | null>;

  init: () => Promise<void>;
  loadConversations: () => Promise<void>;
  openConversation: (otherUserId: string, username?: string | null, avatar?: string | null) => Promise<void>;
  setDMViewOpen: (open: boolean) => void;
  clearError: () => void;
  loadMessages: (conversationId: string) => Promise<void>;
  loadOlderMessages: (conversationId: string) => Promise<void>;
  handleIncomingMessage: (raw: unknown) => Promise<DirectMessage | null>;
  handleDeliveryAck: (messageId: unknown) => void;
  handleMessageUpdate: (raw: unknown) => Promise<void>;
  removeMessageLocal: (messageId: unknown) => void;
  sendMessage: (otherUserId: string, text: string, options?: SendOptions) => Promise<DirectMessage | ScheduledDM | null>;
  toggleReaction: (messageId: string, emoji: string) => Promise<void>;
  applyReactionUpdate: (messageId: unknown, reactions: unknown) => void;
  editMessage: (messageId: string, text: string) => Promise<void>;
  deleteMessage: (messageId: string) => Promise<void>;
  markAsRead: (conversationId: string) => Promise<void>;
  applyUnreadSummary: (counts: Record<string, unknown>) => void;
  markConversationUnread: (conversationId: string, messageId?: string) => void;
  addScheduledDM: (item: ScheduledDM) => void;
  publishScheduledDM: (id: unknown) => void;
  cancelScheduledDM: (conversationId: string, id: string) => Promise<void>;
  fetchDmPins: (conversationId: string) => Promise<void>;
  pinDmMessage: (messageId: string) => Promise<void>;
  unpinDmMessage: (messageId: string) => Promise<void>;
  handleDmPinUpdate: (payload: unknown) => void;
  setTyping: (userId: unknown, typing: boolean) => void;
  applyRetention: (conversationId: string, days: number) => void;
  loadRetentionRequest: (conversationId: string) => Promise<void>;
  requestRetention: (conversationId: string, days: number) => Promise<'immediate' | 'sent'>;
  respondRetention: (conversationId: string, accept: boolean) => Promise<void>;
  handleRetentionRequest: (payload: unknown) => void;
  handleRetentionResponse: (payload: unknown) => void;
  reset: () => void;
}

const EMPTY = {
  conversations: [] as Conversation[],
  activeConversationId: null,
  dmViewOpen: false,
  loading: false,
  error: null,
  initialized: false,
  messagesByConversation: {},
  hasOlderByConversation: {},
  loadingOlderByConversation: {},
  loadingMessagesByConversation: {},
  scheduledDMs: {},
  dmPinsByConversation: {},
  keyActiveByConversation: {},
  typingByConversation: {},
  retentionRequestByConversation: {},
  retentionSentByConversation: {},
};

// Beside the store: the last read mark per conversation (ms), the runs in flight, and the session's generation
// (a reset makes every answer of an older session land nowhere).
const lastRead = new Map<string, number>();
const messageLoads = new Map<string, Promise<void>>();
const readMarks = new Map<string, Promise<void>>();
let conversationsLoad: Promise<void> | null = null;
let conversationsAbort: AbortController | null = null;
let generation = 0;
let databaseReady = false;

export const lastReadAt = (conversationId: string): number | undefined => lastRead.get(conversationId);

const session = () => {
  const { user, token, syncKey } = useAuthStore.getState();
  const central = user?.accountType === 'central' && typeof token === 'string' && token !== '';
  return { user: central ? user : null, syncKey: central ? syncKey : null };
};

/** Local database work: skipped without a database, failures logged only (it is a cache). */
async function stored<T>(work: () => Promise<T>, fallback: T): Promise<T> {
  if (!databaseReady) return fallback;
  try {
    return await work();
  } catch (error) {
    console.warn('[DM Store] local storage failed:', error);
    return fallback;
  }
}

const centralSocket = () => socketRegistry.get(AUTH_BASE);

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
async function decryptMessage(m: IncomingDM, conversationId: string, userId: string, syncKey: string | null): Promise<DirectMessage | null> {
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
const storeMessages = (messages: readonly DirectMessage[]) => {
  if (messages.length > 0) void stored(() => local.saveMessages(messages.map(storedForm)), undefined);
};

export const useDirectChatStore = create<DirectChatState>()((set, get) => {
  const current = () => generation;
  const setFor = <K extends keyof DirectChatState>(field: K, conversationId: string, value: DirectChatState[K] extends ByConversation<infer T> ? T : never) =>
    set((s) => ({ [field]: { ...(s[field] as object), [conversationId]: value } }) as Partial<DirectChatState>);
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
      return changed ? { messagesByConversation: next } : {};
    });
  const updateConversation = (conversationId: string, change: (c: Conversation) => Conversation) => {
    let changed: Conversation | null = null;
    set((s) => ({
      conversations: s.conversations.map((c) => {
        if (c.id !== conversationId) return c;
        changed = change(c);
        return changed;
      }),
    }));
    const saved = changed as Conversation | null;
    if (saved) void stored(() => local.saveConversation(saved), undefined);
  };
  /** The conversation first in the list, the others in their order. */
  const toFront = (conversationId: string) =>
    set((s) => (s.conversations[0]?.id === conversationId ? {} : { conversations: [...s.conversations].sort((a, b) => Number(b.id === conversationId) - Number(a.id === conversationId)) }));
  const viewShows = (conversationId: string) => get().dmViewOpen && get().activeConversationId === conversationId;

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

  const runMarkAsRead = async (conversationId: string) => {
    await stored(() => local.markConversationAsRead(conversationId), undefined);
    try {
      await api.postMarkRead(conversationId);
    } catch (error) {
      console.warn('[DM Store] mark-read failed:', error);
    }
    lastRead.set(conversationId, Date.now());
    if (get().conversations.some((c) => c.id === conversationId && c.unreadCount !== 0)) updateConversation(conversationId, (c) => ({ ...c, unreadCount: 0 }));
    const list = own(get().messagesByConversation, conversationId);
    if (list?.some((m) => !m.read)) setFor('messagesByConversation', conversationId, list.map((m) => (m.read ? m : { ...m, read: true })));
  };

  return {
    ...EMPTY,

    init: async () => {
      const { user } = session();
      if (!user || get().initialized) return;
      const gen = current();
      set({ initialized: true });
      databaseReady = await local.initDMStorage(String(user.id));
      if (gen !== current()) return;
      const saved = await stored(() => local.getAllConversations(), []);
      if (gen !== current()) return;
      if (get().conversations.length === 0 && saved.length > 0) {
        set({ conversations: saved.map((c) => readConversation(c)).filter((c): c is Conversation => c !== null).map((c, i) => ({ ...c, unreadCount: Number(saved[i]?.unreadCount) || 0 })) });
      }
      await get().loadConversations();
    },

    loadConversations: () => {
      if (!session().user) return Promise.resolve();
      if (conversationsLoad) return conversationsLoad;
      const gen = current();
      const abort = new AbortController();
      conversationsAbort = abort;
      set({ loading: true });
      conversationsLoad = (async () => {
        try {
          const list = readConversations(await api.getConversations(abort.signal));
          if (gen !== current()) return;
          for (const c of list) void stored(() => local.saveConversation(c), undefined);
          // a conversation opened here before the server listed it stays
          const known = new Set(list.map((c) => c.id));
          const extra = get().conversations.filter((c) => !known.has(c.id) && c.id === get().activeConversationId);
          set({ conversations: [...extra, ...list], error: null });
        } catch (error) {
          if (abort.signal.aborted || (error as { code?: unknown })?.code === 'ERR_CANCELED') return;
          if (gen === current()) set({ error: readFailure(error).error ?? 'Failed to load conversations' });
        } finally {
          if (gen === current()) set({ loading: false });
          conversationsLoad = null;
        }
      })();
      return conversationsLoad;
    },

    openConversation: async (otherUserId, username, avatar) => {
      const { user } = session();
      if (!user) return;
      let conversation = get().conversations.find((c) => c.otherUserId === otherUserId);
      if (conversation && conversation.id === get().activeConversationId) {
        set({ dmViewOpen: true });
        await get().markAsRead(conversation.id);
        return;
      }
      if (!conversation) {
        const gen = current();
        const reply = await api.getMessages(otherUserId);
        if (gen !== current()) return;
        const id = (reply as { conversationId?: unknown })?.conversationId;
        if (typeof id !== 'string' || id === '') throw new Error(NO_CONVERSATION_TEXT);
        conversation = get().conversations.find((c) => c.id === id) ?? {
          id,
          otherUserId,
          otherUsername: username ?? undefined,
          otherAvatar: avatar ?? null,
          lastMessageAt: Date.now(),
          unreadCount: 0,
        };
        const made = conversation;
        void stored(() => local.saveConversation(made), undefined);
        set((s) => ({ conversations: [made, ...s.conversations.filter((c) => c.id !== made.id)] }));
      }
      set({ activeConversationId: conversation.id, dmViewOpen: true });
      await get().loadMessages(conversation.id).catch((error) => console.warn('[DM Store] loading messages failed:', error));
      await get().markAsRead(conversation.id);
    },

    setDMViewOpen: (open) => set({ dmViewOpen: open }),
    clearError: () => set({ error: null }),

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

    handleIncomingMessage: async (raw) => {
      const { user, syncKey } = session();
      if (!user) return null;
      const userId = String(user.id);
      const m = readIncoming(raw, userId);
      if (!m?.conversationId) return null;
      if (!syncKey && m.messageType !== 'system') {
        console.warn(NO_SYNC_KEY_LOG);
        return null;
      }
      const gen = current();
      const conversationId = m.conversationId;
      const message = await decryptMessage(m, conversationId, userId, syncKey);
      if (!message || gen !== current()) return null;
      noteFormat(conversationId, message.format);
      void stored(() => local.saveMessage(storedForm(message)), undefined);
      const list = messagesOf(conversationId);
      const at = list.findIndex((x) => x.id === message.id);
      setFor('messagesByConversation', conversationId, at >= 0 ? list.map((x, i) => (i === at ? { ...message, delivered: x.delivered || message.delivered } : x)) : [...list, message]);
      const known = get().conversations.some((c) => c.id === conversationId);
      if (known) {
        const counts = m.senderId !== userId && m.messageType !== 'system' && at < 0;
        updateConversation(conversationId, (c) => {
          const mark = lastRead.get(conversationId);
          let unreadCount = c.unreadCount;
          if (viewShows(conversationId)) unreadCount = 0;
          else if (counts && (mark === undefined || message.createdAt > mark)) unreadCount += 1;
          return { ...c, lastMessageAt: message.createdAt, unreadCount };
        });
        toFront(conversationId);
      } else {
        await get().loadConversations();
        toFront(conversationId);
      }
      return message;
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

    markAsRead: (conversationId) => {
      const running = readMarks.get(conversationId);
      if (running) return running;
      const run = runMarkAsRead(conversationId).finally(() => readMarks.delete(conversationId));
      readMarks.set(conversationId, run);
      return run;
    },

    applyUnreadSummary: (counts) =>
      set((s) => ({
        conversations: s.conversations.map((c) => {
          const n = Number(Object.hasOwn(counts, c.id) ? counts[c.id] : 0);
          return { ...c, unreadCount: Number.isFinite(n) && n > 0 ? Math.floor(n) : 0 };
        }),
      })),

    markConversationUnread: (conversationId, messageId) => {
      lastRead.delete(conversationId);
      const list = own(get().messagesByConversation, conversationId) ?? [];
      const conversation = get().conversations.find((c) => c.id === conversationId);
      if (!conversation) return;
      const userId = session().user ? String(session().user!.id) : null;
      if (list.length === 0) {
        updateConversation(conversationId, (c) => ({ ...c, unreadCount: Math.max(1, c.unreadCount) }));
        return;
      }
      let from = messageId ? list.findIndex((m) => m.id === messageId) : -1;
      if (from < 0) from = list.length - 1;
      let unread = 0;
      const next = list.map((m, i) => {
        const isUnread = i >= from && m.senderId !== userId;
        if (isUnread) unread++;
        return { ...m, read: !isUnread };
      });
      setFor('messagesByConversation', conversationId, next);
      storeMessages(next);
      updateConversation(conversationId, (c) => ({ ...c, unreadCount: Math.max(1, unread) }));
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

    fetchDmPins: async (conversationId) => {
      const { user, syncKey } = session();
      if (!user) return;
      const gen = current();
      const reply = await api.getPins(conversationId);
      const rawPins = Array.isArray((reply as { pins?: unknown })?.pins) ? (reply as { pins: unknown[] }).pins : [];
      const pins = await Promise.all(
        rawPins.map(async (p): Promise<DmPin | null> => {
          if (typeof p !== 'object' || p === null) return null;
          const pin = p as Record<string, unknown>;
          const messageId = typeof pin.messageId === 'string' ? pin.messageId : null;
          if (!messageId) return null;
          const m = readIncoming(pin.message, String(user.id));
          const message = m ? await decryptMessage(m, conversationId, String(user.id), syncKey) : null;
          return {
            messageId,
            pinnedBy: typeof pin.pinnedBy === 'string' ? pin.pinnedBy : null,
            pinnedAt: typeof pin.pinnedAt === 'number' ? pin.pinnedAt * 1000 : null,
            message,
            text: message ? message.text : UNDECRYPTABLE_PIN,
          };
        }),
      );
      if (gen === current()) setFor('dmPinsByConversation', conversationId, pins.filter((p): p is DmPin => p !== null));
    },

    pinDmMessage: (messageId) => api.setPin(messageId, true),
    unpinDmMessage: (messageId) => api.setPin(messageId, false),

    handleDmPinUpdate: (payload) => {
      if (typeof payload !== 'object' || payload === null) return;
      const { conversationId, messageId, pinned } = payload as Record<string, unknown>;
      if (typeof conversationId !== 'string' || typeof messageId !== 'string') return;
      if (pinned === true) void get().fetchDmPins(conversationId).catch(() => {});
      else setFor('dmPinsByConversation', conversationId, (own(get().dmPinsByConversation, conversationId) ?? []).filter((p) => p.messageId !== messageId));
    },

    setTyping: (userId, typing) => {
      if (typeof userId !== 'string') return;
      const conversation = get().conversations.find((c) => c.otherUserId === userId);
      if (conversation) setFor('typingByConversation', conversation.id, typing);
    },

    applyRetention: (conversationId, days) => updateConversation(conversationId, (c) => ({ ...c, retentionDays: days })),

    loadRetentionRequest: async (conversationId) => {
      const me = session().user;
      if (!me) return;
      const gen = current();
      const reply = await api.getRetentionRequest(conversationId);
      if (gen !== current()) return;
      const r = (reply as { request?: unknown })?.request;
      const request = readRetentionRequest(r, { requester: 'requester_id', name: 'requesterUsername', days: 'requested_days' });
      setFor('retentionRequestByConversation', conversationId, request && request.requesterId !== String(me.id) ? request : null);
    },

    requestRetention: async (conversationId, days) => {
      let reply: unknown;
      try {
        reply = await api.postRetentionRequest(conversationId, days);
      } catch (error) {
        throw new Error(RETENTION_REQUEST_FAILED, { cause: error });
      }
      const r = (reply ?? {}) as { immediate?: unknown; requestId?: unknown };
      if (r.immediate === true) {
        get().applyRetention(conversationId, days);
        void get().loadConversations();
        return 'immediate';
      }
      emitCentral(EV.dmRetentionRequest, { conversationId, retentionDays: days, requestId: typeof r.requestId === 'string' ? r.requestId : null });
      setFor('retentionSentByConversation', conversationId, days);
      return 'sent';
    },

    respondRetention: async (conversationId, accept) => {
      const reply = await api.postRetentionResponse(conversationId, accept);
      const days = Number((reply as { retentionDays?: unknown })?.retentionDays);
      emitCentral(EV.dmRetentionResponse, { conversationId, accepted: accept, retentionDays: Number.isFinite(days) ? days : null });
      setFor('retentionRequestByConversation', conversationId, null);
      if (accept && Number.isFinite(days)) {
        get().applyRetention(conversationId, days);
        void get().loadConversations();
      }
    },

    handleRetentionRequest: (payload) => {
      const conversationId = typeof payload === 'object' && payload !== null ? (payload as { conversationId?: unknown }).conversationId : null;
      if (typeof conversationId !== 'string' || !get().conversations.some((c) => c.id === conversationId)) return;
      const request = readRetentionRequest(payload, { requester: 'requesterId', name: 'requesterUsername', days: 'retentionDays', id: 'requestId' });
      if (request && request.requesterId !== String(session().user?.id)) setFor('retentionRequestByConversation', conversationId, request);
    },

    handleRetentionResponse: (payload) => {
      if (typeof payload !== 'object' || payload === null) return;
      const { conversationId, accepted, retentionDays } = payload as Record<string, unknown>;
      if (typeof conversationId !== 'string' || !get().conversations.some((c) => c.id === conversationId)) return;
      setFor('retentionSentByConversation', conversationId, null);
      const days = Number(retentionDays);
      if (accepted === true && typeof retentionDays === 'number' && Number.isFinite(days)) {
        get().applyRetention(conversationId, days);
        void get().loadConversations();
      } else if (accepted !== true) {
        setFor('retentionRequestByConversation', conversationId, null);
      }
    },

    reset: () => {
      generation++;
      conversationsAbort?.abort();
      conversationsLoad = null;
      conversationsAbort = null;
      messageLoads.clear();
      readMarks.clear();
      lastRead.clear();
      databaseReady = false;
      set({ ...EMPTY });
    },
  };
});

function readRetentionRequest(value: unknown, keys: { requester: string; name: string; days: string; id?: string }): RetentionRequest | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  const days = Number(r[keys.days]);
  if (!Number.isFinite(days) || days <= 0) return null;
  const idValue = r[keys.id ?? 'id'];
  return {
    id: typeof idValue === 'string' ? idValue : null,
    requesterId: typeof r[keys.requester] === 'string' ? (r[keys.requester] as string) : null,
    requesterUsername: typeof r[keys.name] === 'string' ? (r[keys.name] as string) : 'Someone',
    days,
  };
}

// The typing signal of a conversation: "start" on the first input of a non-empty text, "stop" 3 s after the last
// keystroke, at once on emptying and on send.
export const TYPING_IDLE_MS = 3000;

export function createDmTyping(emit: (event: 'start' | 'stop') => void, idleMs = TYPING_IDLE_MS) {
  let typing = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stop = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (!typing) return;
    typing = false;
    emit('stop');
  };
  return {
    input(text: string) {
      if (text.trim() === '') return stop();
      if (!typing) {
        typing = true;
        emit('start');
      }
      if (timer) clearTimeout(timer);
      timer = setTimeout(stop, idleMs);
    },
    stop,
  };
}

/** Sends a socket event on the central connection when it is up; answers whether it went out. */
export function emitCentral(event: string, payload?: unknown): boolean {
  const socket = centralSocket();
  if (!socket?.connected) return false;
  if (payload === undefined) socket.emit(event);
  else socket.emit(event, payload);
  return true;
}

export const emitTyping = (recipientId: string, event: 'start' | 'stop') =>
  emitCentral(event === 'start' ? EV.dmTypingStart : EV.dmTypingStop, { recipientId });
