// Group chats of a central account: the list, each group's detail, members and versioned keys, retention, typing
// and the groups' "gc:*" events. A message naming a version this page lacks loads the keys (once at a time); every key
// load decrypts again the messages still shown as missing their key. The messages are the group-chat transport's
// (messages/group.ts): its lists live in this state and its actions are part of it.
import { create } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import type { GroupKey } from '../crypto/messages';
import { own } from '../lib/own';
import { EV } from '../realtime/events';
import { secondsToMs } from './records';
import { emitCentral } from './store';
import {
  EMPTY_GROUP_MESSAGES,
  GROUP_MESSAGE_TEXTS,
  groupMessageActions,
  groupArrivals,
  groupSession,
  readKey,
  isObj,
  loadCrypto,
  myId,
  reasonOr,
  str,
  type GroupMessageActions,
  groupTransport,
  type GroupMessageFields,
} from '../messages/group';
import { createTimelineStore } from '../messages/timelineStore';

const crypto = loadCrypto;
const api = () => createAuthenticatedApi();
const enc = encodeURIComponent;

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

export const GROUP_TEXTS = {
  loadGroups: 'Failed to load group chats',
  loadDetail: 'Failed to load group chat details',
  loadKeys: 'Failed to load group chat keys',
  create: 'Failed to create group chat',
  addMembers: 'Failed to add members',
  removeMember: 'Failed to remove member',
  retention: 'Failed to update retention',
  avatar: 'Failed to update group avatar',
  ...GROUP_MESSAGE_TEXTS,
} as const;

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : null);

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

interface GroupState extends GroupMessageFields, GroupMessageActions {
  groups: GroupSummary[];
  activeGroupId: string | null;
  groupDetailsById: Record<string, GroupDetail>;
  groupKeysById: Record<string, GroupKey[]>;
  typingByGroupId: Record<string, string[]>;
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
  markAsRead: (groupId: string) => Promise<void>;
  handleTyping: (payload: unknown, typing: boolean) => void;
  reset: () => void;
}

const EMPTY = {
  groups: [] as GroupSummary[],
  activeGroupId: null,
  groupDetailsById: {},
  groupKeysById: {},
  ...EMPTY_GROUP_MESSAGES,
  typingByGroupId: {},
  loading: false,
  error: null,
};

const keyLoads = new Map<string, Promise<void>>();

/**
 * `run` for a key at most once at a time: a call while it runs is answered by one more run after it, shared by every
 * call meanwhile (a busy group asks for its read mark and the list with every batch of messages).
 */
function oneAtATime(run: (key: string) => Promise<void>): (key: string) => Promise<void> {
  const running = new Map<string, Promise<void>>();
  const next = new Map<string, Promise<void>>();
  const start = (key: string): Promise<void> => {
    const p = run(key).finally(() => running.delete(key));
    running.set(key, p);
    return p;
  };
  return (key) => {
    const current = running.get(key);
    if (!current) return start(key);
    let after = next.get(key);
    if (!after) {
      after = current.then(() => {
        next.delete(key);
        return start(key);
      });
      next.set(key, after);
    }
    return after;
  };
}
const groupIdOf = (payload: unknown): string | null => (isObj(payload) ? str(payload.groupChatId) : null);

export const useGroupChatStore = create<GroupState>()((set, get) => {
  const setIn = <K extends keyof GroupState>(field: K, id: string, value: unknown) => set((s) => ({ [field]: { ...(s[field] as object), [id]: value } }) as Partial<GroupState>);
  const dropIn = (s: GroupState, field: keyof GroupState, id: string) => {
    const next = { ...(s[field] as Record<string, unknown>) };
    delete next[id];
    return next;
  };
  const { actions: messageActions, redecryptMissing } = groupMessageActions(set, get);
  // the list and a group's read mark: one request at a time, one more for whatever asked meanwhile
  const loadGroupsOnce = oneAtATime(async () => {
    if (!myId()) return;
    const gen = groupSession.generation;
    set({ loading: true });
    try {
      const { data } = await api().get('/api/group-chats');
      if (gen !== groupSession.generation) return;
      const groups = (Array.isArray(data) ? data : []).map(readGroupSummary).filter((g): g is GroupSummary => g !== null);
      const active = get().activeGroupId;
      set({ groups, activeGroupId: active && groups.some((g) => g.id === active) ? active : (groups[0]?.id ?? null), error: null });
    } catch (error) {
      if (gen === groupSession.generation) set({ error: reasonOr(error, GROUP_TEXTS.loadGroups) });
    } finally {
      if (gen === groupSession.generation) set({ loading: false });
    }
  });
  const markReadOnce = oneAtATime(async (groupId) => {
    try {
      await api().post(`/api/group-chats/${enc(groupId)}/mark-read`, {});
      set((s) => ({ groups: s.groups.map((g) => (g.id === groupId ? { ...g, unreadCount: 0 } : g)) }));
    } catch {
      // the next read mark tries again
    }
  });

  return {
    ...EMPTY,
    ...messageActions,

    loadGroups: () => loadGroupsOnce(''),

    selectGroup: async (groupId) => {
      const shown = get().activeGroupId;
      if (shown && shown !== groupId) groupArrivals.flush(readKey(shown));
      set({ activeGroupId: groupId });
      if (!groupId) return;
      await Promise.all([get().loadGroupDetail(groupId), get().loadGroupKeys(groupId)]);
      await get().loadMessages(groupId);
    },

    loadGroupDetail: async (groupId) => {
      const gen = groupSession.generation;
      try {
        const { data } = await api().get(`/api/group-chats/${enc(groupId)}`);
        const detail = readDetail(data);
        if (gen !== groupSession.generation || !detail) return;
        setIn('groupDetailsById', groupId, detail);
        set((s) => ({ groups: s.groups.map((g) => (g.id === groupId ? { ...g, ...detail, unreadCount: g.unreadCount } : g)) }));
      } catch (error) {
        if (gen === groupSession.generation) set({ error: reasonOr(error, GROUP_TEXTS.loadDetail) });
      }
    },

    // one load per group at a time
    loadGroupKeys: (groupId) => {
      const running = keyLoads.get(groupId);
      if (running) return running;
      const gen = groupSession.generation;
      const run = (async () => {
        try {
          const { readGroupKeys } = await crypto();
          const { data } = await api().get(`/api/group-chats/${enc(groupId)}/keys`);
          if (gen !== groupSession.generation) return;
          setIn('groupKeysById', groupId, readGroupKeys(data));
          await redecryptMissing(groupId);
        } catch (error) {
          if (gen === groupSession.generation) set({ error: reasonOr(error, GROUP_TEXTS.loadKeys) });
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


    markAsRead: markReadOnce,


    handleTyping: (payload, typing) => {
      const groupId = groupIdOf(payload);
      const userId = isObj(payload) ? str(payload.userId) : null;
      if (!groupId || !userId || userId === myId() || get().activeGroupId !== groupId) return;
      const now = own(get().typingByGroupId, groupId) ?? [];
      setIn('typingByGroupId', groupId, typing ? [...new Set([...now, userId])] : now.filter((id) => id !== userId));
    },


    reset: () => {
      groupSession.generation++;
      keyLoads.clear();
      groupArrivals.reset();
      set({ ...EMPTY });
    },
  };
});

export const emitGroupTyping = (groupChatId: string, event: 'start' | 'stop') => emitCentral(event === 'start' ? EV.gcTypingStart : EV.gcTypingStop, { groupChatId });

/** The groups' messages as one timeline (messages/timelineStore.ts), keyed by group. */
export const groupTimeline = createTimelineStore(groupTransport(useGroupChatStore));
