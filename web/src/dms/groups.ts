// Group chats of a central account: the list, each group's detail and
// versioned keys, its messages (decrypted with the key version they name)
// and the "gc:*" events. A message naming a version this page lacks loads the
// keys (once at a time); every key load decrypts again the messages still
// shown as missing their key.
import { create } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import { readFailure } from '../api/errors';
import type { GroupKey } from '../crypto/messages';
import { missingGroupKeyText } from '../crypto/texts';
import { own } from '../lib/own';
import { EV } from '../realtime/events';
import { useAuthStore } from '../auth/store';
import { normalizeTags, readReactions, secondsToMs } from './records';
import { emitCentral } from './store';
import type { StoredAttachment } from '../localdb/dmStorage';
import type { GroupMessage } from '../messages/model';
import { mergeByTime } from '../messages/timeline';

// asked for once: each import() call of a built page also looks through the whole document for its preloads
let cryptoModule: Promise<typeof import('../crypto')> | null = null;
const crypto = () =>
  (cryptoModule ??= import('../crypto').catch((error: unknown) => {
    cryptoModule = null;
    throw error;
  }));
const api = () => createAuthenticatedApi();
const enc = encodeURIComponent;
const PAGE = 50;

export interface GroupMember {
  id: string;
  username: string;
  displayName: string | null;
  avatar: string | null;
  isOwner: boolean;
  status: string | null;
}

export interface GroupSummary {
  id: string;
  name: string;
  avatar: string | null;
  ownerId: string | null;
  ownerUsername: string | null;
  retentionDays: number;
  activeKeyVersion: number | null;
  memberCount: number;
  unreadCount: number;
  isOwner: boolean;
  lastMessageAt: number | null;
  updatedAt: number | null;
}

export interface GroupDetail extends GroupSummary {
  members: GroupMember[];
}


export interface ScheduledGroupMessage {
  id: string;
  groupChatId: string;
  text: string;
  /** ms */
  scheduledAt: number;
}

export const GROUP_TEXTS = {
  loadGroups: 'Failed to load group chats',
  loadDetail: 'Failed to load group chat details',
  loadKeys: 'Failed to load group chat keys',
  create: 'Failed to create group chat',
  addMembers: 'Failed to add members',
  removeMember: 'Failed to remove member',
  retention: 'Failed to update retention',
  avatar: 'Failed to update group avatar',
  loadMessages: 'Failed to load group messages',
  loadOlder: 'Failed to load older messages',
  reaction: 'Failed to toggle reaction',
  delete: 'Failed to delete message',
  send: 'Failed to send message',
  edit: 'Failed to edit message',
  noDetail: 'Group details unavailable',
} as const;

const str = (v: unknown): string | null => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : null);
const pick = (m: Record<string, unknown>, snake: string, camel: string): unknown => (Object.hasOwn(m, snake) ? m[snake] : m[camel]);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function readGroupSummary(v: unknown): GroupSummary | null {
  if (!isObj(v)) return null;
  const id = str(v.id);
  if (!id) return null;
  return {
    id,
    name: str(v.name) ?? '',
    avatar: str(v.avatar),
    ownerId: str(v.ownerId),
    ownerUsername: str(v.ownerUsername),
    retentionDays: num(v.retentionDays) ?? 365,
    activeKeyVersion: num(v.activeKeyVersion),
    memberCount: Array.isArray(v.members) ? v.members.length : (num(v.memberCount) ?? 0),
    unreadCount: num(v.unreadCount) ?? 0,
    isOwner: v.isOwner === true,
    lastMessageAt: secondsToMs(v.lastMessageAt),
    updatedAt: secondsToMs(v.updatedAt),
  };
}

function readDetail(v: unknown): GroupDetail | null {
  const summary = readGroupSummary(v);
  if (!summary || !isObj(v)) return null;
  const members = (Array.isArray(v.members) ? v.members : []).flatMap((m): GroupMember[] => {
    if (!isObj(m) || !str(m.id)) return [];
    return [{ id: str(m.id)!, username: str(m.username) ?? '', displayName: str(m.displayName), avatar: str(m.avatar), isOwner: m.isOwner === true, status: str(m.status) }];
  });
  return { ...summary, members };
}

/** "Members -- {n}" order: the owner first, then online before offline, then by display name or username. */
export function orderMembers(members: readonly GroupMember[]): { online: GroupMember[]; offline: GroupMember[] } {
  const isOnline = (m: GroupMember) => m.status !== null && m.status !== '' && m.status !== 'invisible';
  const nameOf = (m: GroupMember) => (m.displayName || m.username).toLowerCase();
  const sorted = [...members].sort((a, b) => Number(b.isOwner) - Number(a.isOwner) || Number(isOnline(b)) - Number(isOnline(a)) || nameOf(a).localeCompare(nameOf(b)));
  return { online: sorted.filter(isOnline), offline: sorted.filter((m) => !isOnline(m)) };
}

interface GroupState {
  groups: GroupSummary[];
  activeGroupId: string | null;
  groupDetailsById: Record<string, GroupDetail>;
  groupKeysById: Record<string, GroupKey[]>;
  messagesByGroupId: Record<string, GroupMessage[]>;
  loadingMessagesByGroupId: Record<string, boolean>;
  hasOlderByGroupId: Record<string, boolean>;
  sendingByGroupId: Record<string, boolean>;
  typingByGroupId: Record<string, string[]>;
  scheduledGCMessages: Record<string, ScheduledGroupMessage[]>;
  loading: boolean;
  error: string | null;

  loadGroups: () => Promise<void>;
  selectGroup: (groupId: string | null) => Promise<void>;
  loadGroupDetail: (groupId: string) => Promise<void>;
  loadGroupKeys: (groupId: string) => Promise<void>;
  createGroup: (name: string, memberIds: string[], retentionDays?: number) => Promise<string | null>;
  addMembers: (groupId: string, memberIds: string[]) => Promise<void>;
  removeMember: (groupId: string, userId: string) => Promise<void>;
  updateRetention: (groupId: string, days: number) => Promise<void>;
  updateAvatar: (groupId: string, file: File) => Promise<boolean>;
  clearError: () => void;
  handleListUpdate: (payload: unknown) => void;
  handleRemoved: (payload: unknown) => void;
  handleRetentionUpdate: (payload: unknown) => void;
  handleKeyRotated: (payload: unknown) => void;
  handleMemberMutation: (payload: unknown) => void;
  loadMessages: (groupId: string) => Promise<void>;
  loadOlderMessages: (groupId: string) => Promise<void>;
  markAsRead: (groupId: string) => Promise<void>;
  handleIncomingMessage: (raw: unknown) => Promise<void>;
  handleMessageUpdate: (raw: unknown) => Promise<void>;
  handleMessageDelete: (payload: unknown) => void;
  handleReactionUpdate: (payload: unknown) => void;
  handleTyping: (payload: unknown, typing: boolean) => void;
  /** `scheduledAt` in seconds; a scheduled message goes without a file */
  sendMessage: (groupId: string, text: string, file?: File | null, nsfwTags?: readonly string[], scheduledAt?: number | null) => Promise<void>;
  publishScheduledGC: (payload: unknown) => void;
  toggleReaction: (groupId: string, messageId: string, emoji: string) => Promise<void>;
  editMessage: (groupId: string, messageId: string, text: string) => Promise<void>;
  deleteMessage: (groupId: string, messageId: string) => Promise<void>;
  reset: () => void;
}

const EMPTY = {
  groups: [] as GroupSummary[],
  activeGroupId: null,
  groupDetailsById: {},
  groupKeysById: {},
  messagesByGroupId: {},
  loadingMessagesByGroupId: {},
  hasOlderByGroupId: {},
  sendingByGroupId: {},
  typingByGroupId: {},
  scheduledGCMessages: {},
  loading: false,
  error: null,
};

let generation = 0;
const keyLoads = new Map<string, Promise<void>>();
const myId = (): string | null => {
  const u = useAuthStore.getState().user;
  return u?.accountType === 'central' ? String(u.id) : null;
};
const reasonOr = (error: unknown, fallback: string): string => readFailure(error).error ?? fallback;
const groupIdOf = (payload: unknown): string | null => (isObj(payload) ? str(payload.groupChatId) : null);

export const useGroupChatStore = create<GroupState>()((set, get) => {
  const setIn = <K extends keyof GroupState>(field: K, id: string, value: unknown) => set((s) => ({ [field]: { ...(s[field] as object), [id]: value } }) as Partial<GroupState>);
  const dropIn = (s: GroupState, field: keyof GroupState, id: string) => {
    const next = { ...(s[field] as Record<string, unknown>) };
    delete next[id];
    return next;
  };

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

  return {
    ...EMPTY,

    loadGroups: async () => {
      if (!myId()) return;
      const gen = generation;
      set({ loading: true });
      try {
        const { data } = await api().get('/api/group-chats');
        if (gen !== generation) return;
        const groups = (Array.isArray(data) ? data : []).map(readGroupSummary).filter((g): g is GroupSummary => g !== null);
        const active = get().activeGroupId;
        set({ groups, activeGroupId: active && groups.some((g) => g.id === active) ? active : (groups[0]?.id ?? null), error: null });
      } catch (error) {
        if (gen === generation) set({ error: reasonOr(error, GROUP_TEXTS.loadGroups) });
      } finally {
        if (gen === generation) set({ loading: false });
      }
    },

    selectGroup: async (groupId) => {
      set({ activeGroupId: groupId });
      if (!groupId) return;
      await Promise.all([get().loadGroupDetail(groupId), get().loadGroupKeys(groupId)]);
      await get().loadMessages(groupId);
    },

    loadGroupDetail: async (groupId) => {
      const gen = generation;
      try {
        const { data } = await api().get(`/api/group-chats/${enc(groupId)}`);
        const detail = readDetail(data);
        if (gen !== generation || !detail) return;
        setIn('groupDetailsById', groupId, detail);
        set((s) => ({ groups: s.groups.map((g) => (g.id === groupId ? { ...g, ...detail, unreadCount: g.unreadCount } : g)) }));
      } catch (error) {
        if (gen === generation) set({ error: reasonOr(error, GROUP_TEXTS.loadDetail) });
      }
    },

    // one load per group at a time
    loadGroupKeys: (groupId) => {
      const running = keyLoads.get(groupId);
      if (running) return running;
      const gen = generation;
      const run = (async () => {
        try {
          const { readGroupKeys } = await crypto();
          const { data } = await api().get(`/api/group-chats/${enc(groupId)}/keys`);
          if (gen !== generation) return;
          setIn('groupKeysById', groupId, readGroupKeys(data));
          await redecryptMissing(groupId);
        } catch (error) {
          if (gen === generation) set({ error: reasonOr(error, GROUP_TEXTS.loadKeys) });
        }
      })().finally(() => keyLoads.delete(groupId));
      keyLoads.set(groupId, run);
      return run;
    },

    createGroup: async (name, memberIds, retentionDays = 365) => {
      try {
        const { data } = await api().post('/api/group-chats', { name, memberIds, retentionDays });
        const id = isObj(data) ? str(data.id) : null;
        await get().loadGroups();
        if (id) await get().selectGroup(id);
        return id;
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.create) });
        return null;
      }
    },

    addMembers: async (groupId, memberIds) => {
      try {
        await api().post(`/api/group-chats/${enc(groupId)}/members`, { memberIds });
        await get().loadGroupDetail(groupId);
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.addMembers) });
      }
    },

    removeMember: async (groupId, userId) => {
      try {
        await api().delete(`/api/group-chats/${enc(groupId)}/members/${enc(userId)}`);
        await get().loadGroupDetail(groupId);
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.removeMember) });
      }
    },

    updateRetention: async (groupId, days) => {
      try {
        await api().patch(`/api/group-chats/${enc(groupId)}/retention`, { retentionDays: days });
        get().handleRetentionUpdate({ groupChatId: groupId, retentionDays: days });
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.retention) });
      }
    },

    updateAvatar: async (groupId, file) => {
      const form = new FormData();
      form.append('avatar', file, file.name);
      try {
        await api().patch(`/api/group-chats/${enc(groupId)}/avatar`, form, { headers: { 'Content-Type': 'multipart/form-data' } });
        await get().loadGroupDetail(groupId);
        return true;
      } catch (error) {
        set({ error: reasonOr(error, GROUP_TEXTS.avatar) });
        return false;
      }
    },

    clearError: () => set({ error: null }),

    handleListUpdate: () => {
      void get().loadGroups();
      const active = get().activeGroupId;
      if (active) void get().loadGroupDetail(active);
    },

    handleRemoved: (payload) => {
      const id = groupIdOf(payload);
      if (!id) return;
      set((s) => {
        const groups = s.groups.filter((g) => g.id !== id);
        return {
          groups,
          activeGroupId: s.activeGroupId === id ? (groups[0]?.id ?? null) : s.activeGroupId,
          groupDetailsById: dropIn(s, 'groupDetailsById', id) as GroupState['groupDetailsById'],
          groupKeysById: dropIn(s, 'groupKeysById', id) as GroupState['groupKeysById'],
          messagesByGroupId: dropIn(s, 'messagesByGroupId', id) as GroupState['messagesByGroupId'],
          hasOlderByGroupId: dropIn(s, 'hasOlderByGroupId', id) as GroupState['hasOlderByGroupId'],
          loadingMessagesByGroupId: dropIn(s, 'loadingMessagesByGroupId', id) as GroupState['loadingMessagesByGroupId'],
          sendingByGroupId: dropIn(s, 'sendingByGroupId', id) as GroupState['sendingByGroupId'],
        };
      });
    },

    handleRetentionUpdate: (payload) => {
      const id = groupIdOf(payload);
      const days = isObj(payload) ? payload.retentionDays : null;
      if (!id || typeof days !== 'number' || !Number.isFinite(days)) return;
      set((s) => ({
        groups: s.groups.map((g) => (g.id === id ? { ...g, retentionDays: days } : g)),
        groupDetailsById: own(s.groupDetailsById, id) ? { ...s.groupDetailsById, [id]: { ...s.groupDetailsById[id], retentionDays: days } } : s.groupDetailsById,
      }));
    },

    handleKeyRotated: (payload) => {
      const id = groupIdOf(payload);
      if (!id) return;
      void get().loadGroupKeys(id);
      if (get().activeGroupId === id) void get().loadGroupDetail(id);
    },

    handleMemberMutation: (payload) => {
      const id = groupIdOf(payload);
      void get().loadGroups();
      if (id) void get().loadGroupDetail(id);
    },

    loadMessages: async (groupId) => {
      const gen = generation;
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
        if (gen !== generation) return;
        setIn('messagesByGroupId', groupId, mergeByTime([], list));
        setIn('hasOlderByGroupId', groupId, raw.length >= PAGE);
        void get().markAsRead(groupId);
      } catch (error) {
        if (gen === generation) set({ error: reasonOr(error, GROUP_TEXTS.loadMessages) });
      } finally {
        if (gen === generation) setIn('loadingMessagesByGroupId', groupId, false);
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

    markAsRead: async (groupId) => {
      try {
        await api().post(`/api/group-chats/${enc(groupId)}/mark-read`, {});
        set((s) => ({ groups: s.groups.map((g) => (g.id === groupId ? { ...g, unreadCount: 0 } : g)) }));
      } catch {
        // the next read mark tries again
      }
    },

    handleIncomingMessage: async (raw) => {
      const groupId = isObj(raw) ? str(raw.groupChatId) : null;
      if (!groupId) return;
      try {
        const { groupMessageKeyVersion } = await crypto();
        await ensureKeys(groupId, groupMessageKeyVersion(raw as Record<string, unknown>));
        if (!own(get().groupDetailsById, groupId)) void get().loadGroupDetail(groupId);
        const message = await decrypt(groupId, raw);
        if (!message) return;
        setIn('messagesByGroupId', groupId, mergeByTime(own(get().messagesByGroupId, groupId) ?? [], [message]));
        const active = get().activeGroupId === groupId;
        const counts = !active && message.senderId !== myId() && message.messageType !== 'system';
        set((s) => ({
          groups: s.groups.map((g) => (g.id === groupId ? { ...g, lastMessageAt: message.createdAt, updatedAt: message.createdAt, unreadCount: g.unreadCount + (counts ? 1 : 0) } : g)),
        }));
        if (active) void get().markAsRead(groupId);
      } catch {
        void get().loadMessages(groupId);
      }
      get().handleListUpdate({ groupChatId: groupId });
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

    handleTyping: (payload, typing) => {
      const groupId = groupIdOf(payload);
      const userId = isObj(payload) ? str(payload.userId) : null;
      if (!groupId || !userId || userId === myId() || get().activeGroupId !== groupId) return;
      const now = own(get().typingByGroupId, groupId) ?? [];
      setIn('typingByGroupId', groupId, typing ? [...new Set([...now, userId])] : now.filter((id) => id !== userId));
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

    reset: () => {
      generation++;
      keyLoads.clear();
      set({ ...EMPTY });
    },
  };
});

export const emitGroupTyping = (groupChatId: string, event: 'start' | 'stop') => emitCentral(event === 'start' ? EV.gcTypingStart : EV.gcTypingStop, { groupChatId });
