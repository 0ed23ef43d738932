// Direct chats of a central account: the conversations, their read and unread marks, pins, retention and typing.
// Their messages are the direct-message transport's (messages/direct.ts): its lists live in this state and its
// actions are part of it.
import { create } from 'zustand';
import { readFailure } from '../api/errors';
import { AUTH_BASE } from '../api/config';
import * as local from '../localdb/dmStorage';
import { own } from '../lib/own';
import { spacing } from '../lib/spacing';
import { EV } from '../realtime/events';
import { socketRegistry } from '../realtime/socketRegistry';
import type { DirectMessage } from '../messages/model';
import {
  EMPTY_DIRECT_MESSAGES,
  NO_CONVERSATION_TEXT,
  decryptMessage,
  directMessageActions,
  directSession,
  directTransport,
  lastRead,
  resetDirectMessages,
  session,
  storeMessages,
  stored,
  type DirectMessageActions,
  type DirectMessageFields,
} from '../messages/direct';
import { createTimelineStore } from '../messages/timelineStore';
import * as api from './api';
import { readConversation, readConversations, readIncoming, type Conversation } from './records';

export { SEND_TOO_LARGE, loadConversationKeys } from '../messages/direct';

export const UNDECRYPTABLE_PIN = '(unable to decrypt)';

export interface DmPin {
  messageId: string;
  pinnedBy: string | null;
  pinnedAt: number | null;
  message: DirectMessage | null;
  text: string;
}

export interface RetentionRequest {
  id: string | null;
  requesterId: string | null;
  requesterUsername: string;
  days: number;
}

export const RETENTION_REQUEST_FAILED = 'Failed to request retention change';

type ByConversation<T> = Record<string, T>;

interface DirectChatState extends DirectMessageFields, DirectMessageActions {
  conversations: Conversation[];
  activeConversationId: string | null;
  dmViewOpen: boolean;
  loading: boolean;
  error: string | null;
  initialized: boolean;
  dmPinsByConversation: ByConversation<DmPin[]>;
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
  markAsRead: (conversationId: string) => Promise<void>;
  /** the same for messages read as they arrive: spaced in a busy conversation (the last one always goes) */
  markAsReadSoon: (conversationId: string) => void;
  applyUnreadSummary: (counts: Record<string, unknown>) => void;
  markConversationUnread: (conversationId: string, messageId?: string) => void;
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
  ...EMPTY_DIRECT_MESSAGES,
  dmPinsByConversation: {},
  typingByConversation: {},
  retentionRequestByConversation: {},
  retentionSentByConversation: {},
};

// Beside the store: the runs in flight (the session's generation, database and read marks are shared with the
// message half, messages/direct.ts).
const readMarks = new Map<string, Promise<void>>();
// read marks of messages read as they arrive: at most once a second a conversation
const arrivalMarks = spacing(1_000);
let conversationsLoad: Promise<void> | null = null;
let conversationsAbort: AbortController | null = null;

export const lastReadAt = (conversationId: string): number | undefined => lastRead.get(conversationId);

const centralSocket = () => socketRegistry.get(AUTH_BASE);

export const useDirectChatStore = create<DirectChatState>()((set, get) => {
  const current = () => directSession.generation;
  const setFor = <K extends keyof DirectChatState>(field: K, conversationId: string, value: DirectChatState[K] extends ByConversation<infer T> ? T : never) =>
    set((s) => ({ [field]: { ...(s[field] as object), [conversationId]: value } }) as Partial<DirectChatState>);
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
  /** The conversation first in the list, the others in their order (already first: no change, nobody told). */
  const toFront = (conversationId: string) =>
    set((s) => (s.conversations[0]?.id === conversationId ? s : { conversations: [...s.conversations].sort((a, b) => Number(b.id === conversationId) - Number(a.id === conversationId)) }));
  const viewShows = (conversationId: string) => get().dmViewOpen && get().activeConversationId === conversationId;
  /** the conversation on screen is about to leave it: its waiting read mark goes now */
  const leaving = () => {
    const shown = get().activeConversationId;
    if (shown && get().dmViewOpen) arrivalMarks.flush(shown);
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

    ...directMessageActions(set, get, { updateConversation, toFront, viewShows, loadConversations: () => get().loadConversations() }),

    init: async () => {
      const { user } = session();
      if (!user || get().initialized) return;
      const gen = current();
      set({ initialized: true });
      directSession.databaseReady = await local.initDMStorage(String(user.id));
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
      if (conversation.id !== get().activeConversationId) leaving();
      set({ activeConversationId: conversation.id, dmViewOpen: true });
      await get().loadMessages(conversation.id).catch((error) => console.warn('[DM Store] loading messages failed:', error));
      await get().markAsRead(conversation.id);
    },

    setDMViewOpen: (open) => {
      if (!open) leaving();
      set({ dmViewOpen: open });
    },
    clearError: () => set({ error: null }),

    markAsRead: (conversationId) => {
      const running = readMarks.get(conversationId);
      if (running) return running;
      const run = runMarkAsRead(conversationId).finally(() => readMarks.delete(conversationId));
      readMarks.set(conversationId, run);
      return run;
    },

    markAsReadSoon: (conversationId) => {
      // a mark still waiting when the conversation leaves the screen goes then (below), not later
      arrivalMarks.soon(conversationId, () => {
        if (viewShows(conversationId)) void get().markAsRead(conversationId);
      });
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
      directSession.generation++;
      conversationsAbort?.abort();
      conversationsLoad = null;
      conversationsAbort = null;
      resetDirectMessages();
      readMarks.clear();
      arrivalMarks.reset();
      lastRead.clear();
      directSession.databaseReady = false;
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

/** The conversations' messages as one timeline (messages/timelineStore.ts), keyed by conversation. */
export const directTimeline = createTimelineStore(directTransport(useDirectChatStore, emitCentral));
