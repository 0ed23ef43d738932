import { create } from 'zustand';
import { createHookSlots } from '../lib/hookSlots';
import * as v from 'valibot';
import { CategorySchema, ChannelSchema, plainObject, readRecordList, recordOf } from '../api/schemas';
import { readStored } from '../lib/schema';
import { readJson, writeJson, readItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { EV } from '../realtime/events';
import { encodeId, realmPort } from '../realms/port';
import { own } from '../lib/own';

// The channels and categories of the realm in view, the active channel, the
// user's per-channel preferences and the unread and mention counters.

export type ChannelType = 'basic' | 'text' | 'media' | 'voice' | 'announcement' | 'forum' | 'theater' | 'rules';

export interface RealmChannel {
  id: string;
  name: string;
  description?: string | null;
  type: ChannelType | string;
  category_id: string | null;
  position: number;
  nsfw?: boolean | number;
  slowmode?: number;
  forum_layout?: string | null;
  effective_permissions?: number;
  [extra: string]: unknown;
}

export interface RealmCategory {
  id: string;
  name: string;
  position: number;
}

export interface ChannelPrefs {
  muted: boolean;
  lastReadAt: number | null;
}

export const LIST_MAX_AGE_MS = 120_000;

interface ChannelFields {
  channels: RealmChannel[];
  activeChannelId: string | null;
  pendingActiveChannelId: string | null;
  prefsByChannel: Record<string, ChannelPrefs>;
  unreadByChannel: Record<string, number>;
  mentionByChannel: Record<string, number>;
  atBottomByChannel: Record<string, boolean>;
  categories: RealmCategory[];
  channelListFetchedAt: number | null;
  categoryListFetchedAt: number | null;
}

export interface ChannelSnapshot {
  channels: RealmChannel[];
  categories: RealmCategory[];
  activeChannelId: string | null;
  prefsByChannel: Record<string, ChannelPrefs>;
  unreadByChannel: Record<string, number>;
  mentionByChannel: Record<string, number>;
  channelListFetchedAt: number | null;
  categoryListFetchedAt: number | null;
}

interface ChannelActions {
  applyChannelList: (list: unknown) => void;
  applyCategoryList: (list: unknown) => void;
  fetchChannels: () => Promise<void>;
  fetchCategories: () => Promise<void>;
  refreshChannelsIfStale: (maxAge?: number) => Promise<void>;
  refreshCategoriesIfStale: (maxAge?: number) => Promise<void>;
  createCategory: (name: string) => Promise<void>;
  updateCategory: (id: string, name: string) => Promise<void>;
  deleteCategory: (id: string) => Promise<void>;
  reorderChannels: (ids: string[]) => Promise<void>;
  reorderCategories: (ids: string[]) => Promise<void>;
  moveChannelCategory: (channelId: string, categoryId: string | null) => Promise<void>;
  setActiveChannel: (id: string | null) => void;
  setPendingActiveChannel: (id: string | null) => void;
  createChannel: (name: string, description: string, type: string, categoryId: string | null, allowDisplayName: boolean) => Promise<void>;
  updateChannel: (id: string, name: string, description: string, type: string, categoryId: string | null, allowDisplayName: boolean) => Promise<void>;
  duplicateChannel: (id: string) => Promise<void>;
  deleteChannel: (id: string) => Promise<void>;
  setChannelPrefs: (id: string, changes: Partial<ChannelPrefs>) => Promise<void>;
  setAtBottom: (id: string, flag: boolean) => void;
  incrementUnread: (id: string, mention: boolean) => void;
  resetCounts: (id: string) => void;
  reset: () => void;
  getSnapshot: () => ChannelSnapshot;
  loadSnapshot: (snapshot: Partial<ChannelSnapshot>) => void;
}

export type ChannelState = ChannelFields & ChannelActions;

const EMPTY: ChannelFields = {
  channels: [],
  activeChannelId: null,
  pendingActiveChannelId: null,
  prefsByChannel: {},
  unreadByChannel: {},
  mentionByChannel: {},
  atBottomByChannel: {},
  categories: [],
  channelListFetchedAt: null,
  categoryListFetchedAt: null,
};

const byPosition = <T extends { position: number }>(list: T[]): T[] =>
  [...list].sort((a, b) => (Number(a.position) || 0) - (Number(b.position) || 0));

// ---------------------------------------------------------------- remembered last channel per realm

export function readLastChannels(): Record<string, string> {
  return readStored(recordOf(v.string()), readJson(STORAGE_KEYS.lastChannels, {}), {});
}

export function rememberLastChannel(realmUrl: string, channelId: string): void {
  writeJson(STORAGE_KEYS.lastChannels, { ...readLastChannels(), [realmUrl]: channelId });
}

const debugViewAs = (...args: unknown[]) => {
  if (readItem(STORAGE_KEYS.debugViewAs) === '1') console.debug('[view-as-debug]', ...args);
};

/** Read-mark posts to the central server, plugged in by the notification feature. */
export const readStreamHooks = createHookSlots<{ readStream: ((realmUrl: string, channelId: string) => void) | null }>({ readStream: null });

/** A realm's channel list, each channel read through its schema; channels without a usable id are left out. */
const readChannels = (list: unknown): RealmChannel[] => readRecordList(ChannelSchema, list, 'channel');
const readCategories = (list: unknown): RealmCategory[] => readRecordList(CategorySchema, list, 'category');

const PrefsSchema = v.object({
  muted: v.optional(v.fallback(v.boolean(), false), false),
  lastReadAt: v.optional(v.fallback(v.nullable(v.pipe(v.number(), v.finite())), null), null),
});
const CountsSchema = recordOf(v.pipe(v.number(), v.finite()));

const PrefsReplySchema = v.fallback(
  plainObject({ muted: v.fallback(v.optional(v.boolean()), undefined), lastReadAt: v.fallback(v.optional(v.number()), undefined) }),
  {},
);

/** A channel's prefs as a PATCH ".../prefs" reply states them; what it leaves out or sends of the wrong kind stays as asked. */
export const readPrefsReply = (reply: unknown): { muted?: boolean; lastReadAt?: number } => v.parse(PrefsReplySchema, reply);

export const useChannelStore = create<ChannelState>()((set, get) => ({
  ...EMPTY,

  applyChannelList: (list) => {
    if (!Array.isArray(list)) return;
    const channels = byPosition(readChannels(list));
    set({ channels, channelListFetchedAt: Date.now() });
    debugViewAs('channel list', channels.length, channels.map((c) => `${c.id}:${c.name}`));
    const s = get();
    if (channels.length === 0) {
      if (s.activeChannelId !== null) set({ activeChannelId: null });
      return;
    }
    const ids = new Set(channels.map((c) => c.id));
    if (s.pendingActiveChannelId !== null) {
      if (ids.has(s.pendingActiveChannelId)) {
        get().setActiveChannel(s.pendingActiveChannelId);
        return;
      }
      set({ pendingActiveChannelId: null });
    }
    if (s.activeChannelId === null || !ids.has(s.activeChannelId)) {
      const url = realmPort().realmUrl();
      const remembered = url ? readLastChannels()[url] : undefined;
      get().setActiveChannel(remembered && ids.has(remembered) ? remembered : channels[0].id);
    }
  },

  applyCategoryList: (list) => {
    if (!Array.isArray(list)) return;
    const categories = byPosition(readCategories(list));
    set({ categories, categoryListFetchedAt: Date.now() });
  },

  fetchChannels: async () => {
    try {
      get().applyChannelList(await realmPort().get('/api/channels'));
    } catch {
      // the previous list stays
    }
  },

  fetchCategories: async () => {
    get().applyCategoryList(await realmPort().get('/api/categories'));
  },

  refreshChannelsIfStale: async (maxAge = LIST_MAX_AGE_MS) => {
    const s = get();
    if (s.channels.length > 0 && s.channelListFetchedAt !== null && Date.now() - s.channelListFetchedAt < maxAge) return;
    await get().fetchChannels();
  },

  refreshCategoriesIfStale: async (maxAge = LIST_MAX_AGE_MS) => {
    const s = get();
    if (s.categories.length > 0 && s.categoryListFetchedAt !== null && Date.now() - s.categoryListFetchedAt < maxAge) return;
    await get().fetchCategories();
  },

  createCategory: async (name) => {
    await realmPort().post('/api/categories', { name });
    await get().fetchCategories();
  },

  updateCategory: async (id, name) => {
    await realmPort().patch(`/api/categories/${encodeId(id)}`, { name });
    await get().fetchCategories();
  },

  deleteCategory: async (id) => {
    await realmPort().del(`/api/categories/${encodeId(id)}`);
    await get().fetchCategories();
    await get().fetchChannels();
  },

  reorderChannels: async (ids) => {
    // One request after the other; a failure stops the run and the list is
    // fetched again, so what is shown is what the realm holds.
    try {
      for (const [index, id] of ids.entries()) await realmPort().patch(`/api/channels/${encodeId(id)}`, { position: index });
    } finally {
      await get().fetchChannels();
    }
  },

  reorderCategories: async (ids) => {
    try {
      for (const [index, id] of ids.entries()) await realmPort().patch(`/api/categories/${encodeId(id)}`, { position: index });
    } finally {
      await get().fetchCategories().catch(() => {});
    }
  },

  moveChannelCategory: async (channelId, categoryId) => {
    await realmPort().patch(`/api/channels/${encodeId(channelId)}`, { categoryId });
    await get().fetchChannels();
  },

  setActiveChannel: (id) => {
    const s = get();
    if (s.activeChannelId === id && s.pendingActiveChannelId === null) return;
    set({ activeChannelId: id, pendingActiveChannelId: null });
    if (id === null) return;
    const url = realmPort().realmUrl();
    if (url) rememberLastChannel(url, id);
    const socket = realmPort().socket();
    if (socket?.connected) socket.emit(EV.channelJoin, id);
  },

  setPendingActiveChannel: (id) => set({ pendingActiveChannelId: id }),

  createChannel: async (name, description, type, categoryId, allowDisplayName) => {
    await realmPort().post('/api/channels', { name, description, type, categoryId, allowDisplayName });
    await get().fetchChannels();
  },

  updateChannel: async (id, name, description, type, categoryId, allowDisplayName) => {
    await realmPort().patch(`/api/channels/${encodeId(id)}`, { name, description, type, categoryId, allowDisplayName });
    await get().fetchChannels();
  },

  duplicateChannel: async (id) => {
    await realmPort().post(`/api/channels/${encodeId(id)}/duplicate`);
    await get().fetchChannels();
  },

  deleteChannel: async (id) => {
    await realmPort().del(`/api/channels/${encodeId(id)}`);
    const s = get();
    if (s.activeChannelId === id) {
      const next = s.channels.find((c) => c.id !== id);
      get().setActiveChannel(next?.id ?? null);
    }
    await get().fetchChannels();
  },

  setChannelPrefs: async (id, changes) => {
    const reply = await realmPort().patch<Record<string, unknown>>(`/api/channels/${encodeId(id)}/prefs`, changes);
    const before = own(get().prefsByChannel, id) ?? { muted: false, lastReadAt: null };
    const r = readPrefsReply(reply);
    set((s) => ({
      prefsByChannel: {
        ...s.prefsByChannel,
        [id]: {
          muted: r.muted ?? changes.muted ?? before.muted,
          lastReadAt: r.lastReadAt ?? changes.lastReadAt ?? before.lastReadAt,
        },
      },
    }));
    const url = realmPort().realmUrl();
    if (changes.lastReadAt !== undefined && url) readStreamHooks.current().readStream?.(url, id);
  },

  setAtBottom: (id, flag) => {
    if (own(get().atBottomByChannel, id) === flag) return;
    set((s) => ({ atBottomByChannel: { ...s.atBottomByChannel, [id]: flag } }));
  },

  incrementUnread: (id, mention) =>
    set((s) => ({
      unreadByChannel: { ...s.unreadByChannel, [id]: (own(s.unreadByChannel, id) ?? 0) + 1 },
      mentionByChannel: mention ? { ...s.mentionByChannel, [id]: (own(s.mentionByChannel, id) ?? 0) + 1 } : s.mentionByChannel,
    })),

  resetCounts: (id) => {
    const s = get();
    if (!own(s.unreadByChannel, id) && !own(s.mentionByChannel, id)) return;
    set({ unreadByChannel: { ...s.unreadByChannel, [id]: 0 }, mentionByChannel: { ...s.mentionByChannel, [id]: 0 } });
  },

  reset: () => set({ ...EMPTY }),

  getSnapshot: () => {
    const s = get();
    return {
      channels: s.channels,
      categories: s.categories,
      activeChannelId: s.activeChannelId,
      prefsByChannel: s.prefsByChannel,
      unreadByChannel: s.unreadByChannel,
      mentionByChannel: s.mentionByChannel,
      channelListFetchedAt: s.channelListFetchedAt,
      categoryListFetchedAt: s.categoryListFetchedAt,
    };
  },

  loadSnapshot: (snap) =>
    set({
      ...EMPTY,
      channels: readChannels(snap.channels),
      categories: readCategories(snap.categories),
      activeChannelId: typeof snap.activeChannelId === 'string' ? snap.activeChannelId : null,
      prefsByChannel: v.parse(recordOf(PrefsSchema), snap.prefsByChannel),
      unreadByChannel: v.parse(CountsSchema, snap.unreadByChannel),
      mentionByChannel: v.parse(CountsSchema, snap.mentionByChannel),
      channelListFetchedAt: typeof snap.channelListFetchedAt === 'number' ? snap.channelListFetchedAt : null,
      categoryListFetchedAt: typeof snap.categoryListFetchedAt === 'number' ? snap.categoryListFetchedAt : null,
    }),
}));

/** The display name of a channel. */
export function channelDisplayName(channel: Pick<RealmChannel, 'name' | 'type'>, t: (key: string) => string): string {
  const name = channel.name.trim().toLowerCase();
  if (channel.type === 'voice' && name === 'voice chat channel') return t('channels.voiceChatChannel');
  if (channel.type === 'theater' && name === 'theater') return t('channels.theater');
  return channel.name;
}
