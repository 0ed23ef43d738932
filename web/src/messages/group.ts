// The group-chat transport: a group's messages (decrypted with the key version they name), older pages, live
// messages, sends, edits, deletes, reactions and scheduled messages. The groups themselves (list, detail, members,
// versioned keys, retention, typing) are the group chats' own (dms/groups.ts): their state holds these lists, and these
// actions are part of it.
import type { StoreApi, UseBoundStore } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import { readFailure } from '../api/errors';
import type { GroupKey } from '../crypto/messages';
import { missingGroupKeyText } from '../crypto/texts';
import { own } from '../lib/own';
import { spacing } from '../lib/spacing';
import { useAuthStore } from '../auth/store';
import { EV } from '../realtime/events';
import { normalizeTags, readReactions, secondsToMs } from '../dms/records';
import type { GroupDetail, GroupSummary } from '../dms/groups';
import type { StoredAttachment } from '../localdb/dmStorage';
import type { GroupMessage } from './model';
import { mergeByTime } from './timeline';
import { inOrder, serial, type TimelineEvent, type TimelineTransport } from './timelineStore';

// asked for once: each import() call of a built page also looks through the whole document for its preloads
let cryptoModule: Promise<typeof import('../crypto')> | null = null;
export const loadCrypto = () =>
  (cryptoModule ??= import('../crypto').catch((error: unknown) => {
    cryptoModule = null;
    throw error;
  }));
const crypto = loadCrypto;
const api = () => createAuthenticatedApi();
const enc = encodeURIComponent;
const PAGE = 50;

export interface ScheduledGroupMessage {
  id: string;
  groupChatId: string;
  text: string;
  /** ms */
  scheduledAt: number;
}

export const GROUP_MESSAGE_TEXTS = {
  loadMessages: 'Failed to load group messages',
  loadOlder: 'Failed to load older messages',
  reaction: 'Failed to toggle reaction',
  delete: 'Failed to delete message',
  send: 'Failed to send message',
  edit: 'Failed to edit message',
  noDetail: 'Group details unavailable',
} as const;
const GROUP_TEXTS = GROUP_MESSAGE_TEXTS;

export const str = (v: unknown): string | null => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : null);
export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const pick = (m: Record<string, unknown>, snake: string, camel: string): unknown => (Object.hasOwn(m, snake) ? m[snake] : m[camel]);
export const reasonOr = (error: unknown, fallback: string): string => readFailure(error).error ?? fallback;
const groupIdOf = (payload: unknown): string | null => (isObj(payload) ? str(payload.groupChatId) : null);
export const myId = (): string | null => {
  const u = useAuthStore.getState().user;
  return u?.accountType === 'central' ? String(u.id) : null;
};

/** The session of the group chats (shared with the groups' side): a reset makes every answer of an older one land nowhere. */
export const groupSession = { generation: 0 };
/**
 * What a batch of messages asks of the server (the group's read mark, the list's order and counts), at most once a
 * second under a busy group; the last one always goes.
 */
export const groupArrivals = spacing(1_000);
export const readKey = (groupId: string) => `read\u0000${groupId}`;

/** The message half of the group chats' state. */
export interface GroupMessageFields {
  messagesByGroupId: Record<string, GroupMessage[]>;
  loadingMessagesByGroupId: Record<string, boolean>;
  hasOlderByGroupId: Record<string, boolean>;
  sendingByGroupId: Record<string, boolean>;
  scheduledGCMessages: Record<string, ScheduledGroupMessage[]>;
}

export const EMPTY_GROUP_MESSAGES: GroupMessageFields = {
  messagesByGroupId: {},
  loadingMessagesByGroupId: {},
  hasOlderByGroupId: {},
  sendingByGroupId: {},
  scheduledGCMessages: {},
};

export interface GroupMessageActions {
  loadMessages: (groupId: string) => Promise<void>;
  loadOlderMessages: (groupId: string) => Promise<void>;
  handleIncomingMessage: (raw: unknown) => Promise<void>;
  /** Messages from the socket in their order, applied as one change per group. */
  handleIncomingMessages: (raws: readonly unknown[]) => Promise<void>;
  handleMessageUpdate: (raw: unknown) => Promise<void>;
  handleMessageDelete: (payload: unknown) => void;
  handleReactionUpdate: (payload: unknown) => void;
  /** `scheduledAt` in seconds; a scheduled message goes without a file */
  sendMessage: (groupId: string, text: string, file?: File | null, nsfwTags?: readonly string[], scheduledAt?: number | null) => Promise<void>;
  publishScheduledGC: (payload: unknown) => void;
  toggleReaction: (groupId: string, messageId: string, emoji: string) => Promise<void>;
  editMessage: (groupId: string, messageId: string, text: string) => Promise<void>;
  deleteMessage: (groupId: string, messageId: string) => Promise<void>;
}

/** What the message half reads of the groups around it. */
export interface GroupMessagesState extends GroupMessageFields, GroupMessageActions {
  groups: GroupSummary[];
  activeGroupId: string | null;
  groupDetailsById: Record<string, GroupDetail>;
  groupKeysById: Record<string, GroupKey[]>;
  error: string | null;
  loadGroupDetail: (groupId: string) => Promise<void>;
  loadGroupKeys: (groupId: string) => Promise<void>;
  loadGroups: () => Promise<void>;
  markAsRead: (groupId: string) => Promise<void>;
  handleListUpdate: (payload: unknown) => void;
}

type SetState = (partial: Partial<GroupMessagesState> | ((s: GroupMessagesState) => Partial<GroupMessagesState>)) => void;

/** The message actions of the group chats' state, over its `set` and `get`; `redecryptMissing` is for a key load. */
export function groupMessageActions(set: SetState, get: () => GroupMessagesState): { actions: GroupMessageActions; redecryptMissing: (groupId: string) => Promise<void> } {
  const setIn = <K extends keyof GroupMessagesState>(field: K, id: string, value: unknown) => set((s) => ({ [field]: { ...(s[field] as object), [id]: value } }) as Partial<GroupMessagesState>);

  const decrypt = async (groupId: string, raw: unknown): Promise<GroupMessage | null> => {
    if (!isObj(raw)) return null;
    const id = str(raw.id);
    if (!id) return null;
    const { decryptGroupMessage, groupMessageKeyVersion } = await crypto();
    const keyVersion = groupMessageKeyVersion(raw);
    const payload = pick(raw, 'encrypted_payload', 'encryptedPayload');
    const type = pick(raw, 'message_type', 'messageType') === 'system' ? 'system' : 'user';
    const keys = own(get().groupKeysById, groupId) ?? [];
    const opened = await decryptGroupMessage(payload, keys, keyVersion);
    const senderId = str(pick(raw, 'sender_id', 'senderId')) ?? '';
    const member = own(get().groupDetailsById, groupId)?.members.find((m) => m.id === senderId);
    return {
      id,
      groupChatId: groupId,
      senderId,
      senderUsername: str(raw.username) ?? member?.username ?? 'unknown',
      senderDisplayName: str(pick(raw, 'display_name', 'displayName')) ?? member?.displayName ?? null,
      senderAvatar: str(raw.avatar) ?? member?.avatar ?? null,
      senderIsOwner: pick(raw, 'is_owner', 'isOwner') === true,
      text: type === 'system' ? (opened.ok ? opened.text : '') : opened.text,
      unreadable: !opened.ok && type !== 'system',
      encryptedPayload: payload,
      messageType: type,
      systemType: str(pick(raw, 'system_type', 'systemType')),
      systemData: pick(raw, 'system_data', 'systemData') ?? null,
      keyVersion,
      attachments: Array.isArray(raw.attachments) ? (raw.attachments.filter((a) => isObj(a) && typeof a.url === 'string') as unknown as StoredAttachment[]) : [],
      nsfwTags: normalizeTags(pick(raw, 'nsfw_tags', 'nsfwTags')),
      reactions: readReactions(raw.reactions, myId()) ?? [],
      createdAt: secondsToMs(pick(raw, 'created_at', 'createdAt')) ?? Date.now(),
      editedAt: secondsToMs(pick(raw, 'edited_at', 'editedAt')),
    };
  };

  /** After a key load: messages still missing their key are decrypted again. */
  const redecryptMissing = async (groupId: string) => {
    const list = own(get().messagesByGroupId, groupId) ?? [];
    const stale = list.filter((m) => m.unreadable && m.text === missingGroupKeyText(m.keyVersion));
    if (stale.length === 0) return;
    const again = await Promise.all(stale.map((m) => decrypt(groupId, { id: m.id, encryptedPayload: m.encryptedPayload, keyVersion: m.keyVersion, senderId: m.senderId, username: m.senderUsername, createdAt: m.createdAt / 1000, reactions: m.reactions })));
    const fixed = again.filter((m): m is GroupMessage => m !== null).map((m) => ({ ...m, reactions: list.find((x) => x.id === m.id)?.reactions ?? m.reactions }));
    setIn('messagesByGroupId', groupId, mergeByTime(own(get().messagesByGroupId, groupId) ?? [], fixed));
  };

  const ensureKeys = async (groupId: string, version?: number) => {
    const keys = own(get().groupKeysById, groupId);
    if (!keys || (version !== undefined && !keys.some((k) => k.keyVersion === version))) await get().loadGroupKeys(groupId);
  };

  const actions: GroupMessageActions = {
    loadMessages: async (groupId) => {
      const gen = groupSession.generation;
      setIn('loadingMessagesByGroupId', groupId, true);
      try {
        await Promise.all([ensureKeys(groupId), own(get().groupDetailsById, groupId) ? null : get().loadGroupDetail(groupId)]);
        const { data } = await api().get(`/api/group-chats/${enc(groupId)}/messages`, { params: { limit: PAGE } });
        const raw = isObj(data) && Array.isArray(data.messages) ? data.messages : [];
        // versions this page lacks: load the keys once before decrypting
        const { groupMessageKeyVersion } = await crypto();
        const versions = new Set(raw.filter(isObj).map((m) => groupMessageKeyVersion(m)));
        const held = own(get().groupKeysById, groupId) ?? [];
        if ([...versions].some((v) => !held.some((k) => k.keyVersion === v))) await get().loadGroupKeys(groupId);
        const list = (await Promise.all(raw.map((m) => decrypt(groupId, m)))).filter((m): m is GroupMessage => m !== null);
        if (gen !== groupSession.generation) return;
        setIn('messagesByGroupId', groupId, mergeByTime([], list));
        setIn('hasOlderByGroupId', groupId, raw.length >= PAGE);
        void get().markAsRead(groupId);
      } catch (error) {
        if (gen === groupSession.generation) set({ error: reasonOr(error, GROUP_TEXTS.loadMessages) });
      } finally {
        if (gen === groupSession.generation) setIn('loadingMessagesByGroupId', groupId, false);
      }
    },

    loadOlderMessages: async (groupId) => {
      const list = own(get().messagesByGroupId, groupId) ?? [];
      if (list.length === 0) return;
      try {
        const { data } = await api().get(`/api/group-chats/${enc(groupId)}/messages`, { params: { limit: PAGE, before: list[0].createdAt } });
        const raw = isObj(data) && Array.isArray(data.messages) ? data.messages : [];
        const older = (await Promise.all(raw.map((m) => decrypt(groupId, m)))).filter((m): m is GroupMessage => m !== null);
        setIn('messagesByGroupId', groupId, mergeByTime(own(get().messagesByGroupId, groupId) ?? [], older));
        setIn('hasOlderByGroupId', groupId, raw.length >= PAGE);
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.loadOlder) });
      }
    },


    handleIncomingMessage: (raw) => get().handleIncomingMessages([raw]),

    handleIncomingMessages: async (raws) => {
      const byGroup = new Map<string, unknown[]>();
      for (const raw of raws) {
        const groupId = isObj(raw) ? str(raw.groupChatId) : null;
        if (groupId) byGroup.set(groupId, [...(byGroup.get(groupId) ?? []), raw]);
      }
      for (const [groupId, list] of byGroup) {
        try {
          const { groupMessageKeyVersion } = await crypto();
          for (const version of new Set(list.map((raw) => groupMessageKeyVersion(raw as Record<string, unknown>)))) await ensureKeys(groupId, version);
          if (!own(get().groupDetailsById, groupId)) void get().loadGroupDetail(groupId);
          const messages = (await Promise.all(list.map((raw) => decrypt(groupId, raw)))).filter((m): m is GroupMessage => m !== null);
          if (messages.length === 0) continue;
          setIn('messagesByGroupId', groupId, mergeByTime(own(get().messagesByGroupId, groupId) ?? [], messages));
          const active = get().activeGroupId === groupId;
          const counted = active ? 0 : messages.filter((m) => m.senderId !== myId() && m.messageType !== 'system').length;
          const last = messages[messages.length - 1];
          set((s) => ({
            groups: s.groups.map((g) => (g.id === groupId ? { ...g, lastMessageAt: last.createdAt, updatedAt: last.createdAt, unreadCount: g.unreadCount + counted } : g)),
          }));
          // a mark still waiting when the group leaves the screen goes then, not later
          if (active) {
            groupArrivals.soon(readKey(groupId), () => {
              if (get().activeGroupId === groupId) void get().markAsRead(groupId);
            });
          }
        } catch {
          void get().loadMessages(groupId);
        }
        // the list's order and counts from the server; the group's members and keys do not change with a message
        groupArrivals.soon('list', () => void get().loadGroups());
      }
    },

    handleMessageUpdate: async (raw) => {
      const groupId = isObj(raw) ? (str(raw.groupChatId) ?? str(raw.group_chat_id)) : null;
      if (!groupId) return;
      const message = await decrypt(groupId, raw);
      if (message) setIn('messagesByGroupId', groupId, mergeByTime(own(get().messagesByGroupId, groupId) ?? [], [message]));
    },

    handleMessageDelete: (payload) => {
      const groupId = groupIdOf(payload);
      const messageId = isObj(payload) ? str(payload.messageId) : null;
      if (!groupId || !messageId) return;
      setIn('messagesByGroupId', groupId, (own(get().messagesByGroupId, groupId) ?? []).filter((m) => m.id !== messageId));
      get().handleListUpdate({ groupChatId: groupId });
    },

    handleReactionUpdate: (payload) => {
      const groupId = groupIdOf(payload);
      const messageId = isObj(payload) ? str(payload.messageId) : null;
      const reactions = readReactions(isObj(payload) ? payload.reactions : null, myId());
      if (!groupId || !messageId || !reactions) return;
      setIn('messagesByGroupId', groupId, (own(get().messagesByGroupId, groupId) ?? []).map((m) => (m.id === messageId ? { ...m, reactions } : m)));
    },


    sendMessage: async (groupId, text, file = null, nsfwTags = [], scheduledAt = null) => {
      const trimmed = text.trim();
      if (!trimmed && !file) return;
      setIn('sendingByGroupId', groupId, true);
      try {
        if (!own(get().groupDetailsById, groupId)) await get().loadGroupDetail(groupId);
        const detail = own(get().groupDetailsById, groupId);
        if (!detail || detail.activeKeyVersion === null) throw new Error(GROUP_TEXTS.noDetail);
        // the group's record may name a key newer than the keys held (a rotation read in between): load them first
        await ensureKeys(groupId, detail.activeKeyVersion);
        const { encryptGroupMessage } = await crypto();
        const { encryptedPayload, keyVersion } = await encryptGroupMessage(trimmed, own(get().groupKeysById, groupId) ?? [], detail.activeKeyVersion);
        let reply: unknown;
        try {
          const path = `/api/group-chats/${enc(groupId)}/messages`;
          if (file) {
            const form = new FormData();
            form.append('encryptedPayload', encryptedPayload);
            form.append('keyVersion', String(keyVersion));
            form.append('attachment', file, file.name);
            if (nsfwTags.length) form.append('nsfwTags', JSON.stringify(nsfwTags));
            reply = (await api().post(path, form, { headers: { 'Content-Type': 'multipart/form-data' } })).data;
          } else {
            reply = (await api().post(path, { encryptedPayload, keyVersion, nsfwTags: [], ...(scheduledAt !== null ? { scheduledAt } : {}) })).data;
          }
        } catch (error) {
          // the key rotated meanwhile: the next send goes with the new one
          if (readFailure(error).status === 409) await Promise.all([get().loadGroupDetail(groupId), get().loadGroupKeys(groupId)]);
          throw new Error(reasonOr(error, error instanceof Error && error.message ? error.message : GROUP_TEXTS.send), { cause: error });
        }
        const at = isObj(reply) ? secondsToMs(pick(reply, 'scheduled_at', 'scheduledAt')) : null;
        if (at !== null && isObj(reply) && str(reply.id)) {
          const item: ScheduledGroupMessage = { id: str(reply.id)!, groupChatId: groupId, text: trimmed, scheduledAt: at };
          setIn('scheduledGCMessages', groupId, [...(own(get().scheduledGCMessages, groupId) ?? []), item]);
          return;
        }
        const message = await decrypt(groupId, reply);
        if (message) setIn('messagesByGroupId', groupId, mergeByTime(own(get().messagesByGroupId, groupId) ?? [], [message]));
      } finally {
        setIn('sendingByGroupId', groupId, false);
      }
    },

    publishScheduledGC: (payload) => {
      const groupId = groupIdOf(payload);
      const id = isObj(payload) ? str(payload.id) : null;
      if (!groupId || !id) return;
      setIn('scheduledGCMessages', groupId, (own(get().scheduledGCMessages, groupId) ?? []).filter((m) => m.id !== id));
    },

    toggleReaction: async (groupId, messageId, emoji) => {
      try {
        await api().post(`/api/group-chats/${enc(groupId)}/messages/${enc(messageId)}/reactions`, { emoji: emoji.trim() });
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.reaction) });
      }
    },

    editMessage: async (groupId, messageId, text) => {
      const detail = own(get().groupDetailsById, groupId);
      const trimmed = text.trim();
      if (!trimmed || !detail || detail.activeKeyVersion === null) return;
      try {
        await ensureKeys(groupId, detail.activeKeyVersion);
        const { encryptGroupMessage } = await crypto();
        const { encryptedPayload, keyVersion } = await encryptGroupMessage(trimmed, own(get().groupKeysById, groupId) ?? [], detail.activeKeyVersion);
        await api().patch(`/api/group-chats/${enc(groupId)}/messages/${enc(messageId)}`, { encryptedPayload, keyVersion });
      } catch (error) {
        throw new Error(reasonOr(error, GROUP_TEXTS.edit), { cause: error });
      }
    },

    deleteMessage: async (groupId, messageId) => {
      try {
        await api().delete(`/api/group-chats/${enc(groupId)}/messages/${enc(messageId)}`);
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.delete) });
      }
    },

  };
  return { actions, redecryptMissing };
}

/** What a send of a group carries: the text, at most one file, its content tags, and a time to publish it (seconds). */
export interface GroupDraft {
  text: string;
  file?: File | null;
  nsfwTags?: readonly string[];
  scheduledAt?: number | null;
}

/** The message events of the central connection that the group timeline applies. */
export const GROUP_MESSAGE_EVENTS = [EV.gcMessage, EV.gcMessageUpdate, EV.gcMessageDelete, EV.gcReactionUpdate, EV.gcMessagePublished] as const;

/** The group chats as a timeline transport over their store, keyed by group. */
export function groupTransport(store: UseBoundStore<StoreApi<GroupMessagesState>>): TimelineTransport<GroupMessagesState, GroupMessage, GroupDraft, Promise<void>> {
  const s = () => store.getState();
  const applying = serial('Group chats');
  const one = async ({ event, payload }: TimelineEvent) => {
    const state = s();
    if (event === EV.gcMessageUpdate) await state.handleMessageUpdate(payload).catch(() => {});
    else if (event === EV.gcMessageDelete) state.handleMessageDelete(payload);
    else if (event === EV.gcReactionUpdate) state.handleReactionUpdate(payload);
    else if (event === EV.gcMessagePublished) state.publishScheduledGC(payload);
  };
  return {
    source: 'group',
    store,
    list: (state, key) => own(state.messagesByGroupId, key),
    hasOlder: (state, key) => own(state.hasOlderByGroupId, key) ?? false,
    loadingOlder: () => false,
    loadNewest: (key) => s().loadMessages(key),
    loadOlder: (key) => s().loadOlderMessages(key),
    send: (key, { text, file = null, nsfwTags = [], scheduledAt = null }) => s().sendMessage(key, text, file, nsfwTags, scheduledAt),
    edit: (key, messageId, text) => s().editMessage(key, messageId, text),
    remove: (key, messageId) => s().deleteMessage(key, messageId),
    react: (key, messageId, emoji) => s().toggleReaction(key, messageId, emoji),
    apply: (events) => void applying(() => inOrder(events, EV.gcMessage, (payloads) => s().handleIncomingMessages(payloads), one)),
    withNewest: (state, key, list) => ({ messagesByGroupId: { ...state.messagesByGroupId, [key]: list }, hasOlderByGroupId: { ...state.hasOlderByGroupId, [key]: true } }),
  };
}
