import { create } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import { own } from '../lib/own';
import { readItem as readStoredItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { useDirectChatStore } from '../dms/store';
import { useAuthStore } from '../auth/store';
import { useServerStore } from '../realms/store';
import { clearPreviewCache, fillFromEnvelopes, fillFromLoaded, readPreviewCache, writePreviewCache, type DeviceKeys } from './previews';
import { readItem, readItems, readSummary, type NotificationItem, type NotificationSummary } from './records';

// The central notification feed of a central account and its unread summary.
// The summary's direct-message counts go to the direct chats, its mention
// counts to the realm registry.

export const MAX_ITEMS = 100;
const enc = encodeURIComponent;

interface NotificationState {
  items: NotificationItem[];
  summary: NotificationSummary | null;
  loaded: boolean;
  refresh: () => Promise<void>;
  applySummary: (summary: unknown) => void;
  prepend: (item: unknown) => Promise<void>;
  markRead: (id: string) => Promise<void>;
  markAllRead: () => Promise<void>;
  hydrateDmPreviews: () => void;
  reset: () => void;
}

const central = () => {
  const { user, token } = useAuthStore.getState();
  return user?.accountType === 'central' && !!token;
};

// A reset (sign-out) makes every answer of the session before it land nowhere; of several refreshes the latest wins.
let generation = 0;
let refreshes = 0;

const nowSeconds = () => Math.floor(Date.now() / 1000);

/** This device's id as stored (none before its registration). */
const storedDeviceId = (): string | null => readStoredItem(STORAGE_KEYS.deviceId) || null;

/** The device's keys and the envelope opener: loaded with the first previews to open (they carry the crypto library). */
async function envelopeTools(): Promise<{ keys: DeviceKeys | null; open: Parameters<typeof fillFromEnvelopes>[2] }> {
  const [identity, crypto] = await Promise.all([import('../devices/identity'), import('../crypto')]);
  const deviceId = identity.storedDeviceId();
  return {
    keys: deviceId ? { deviceId, notificationPrivateKey: identity.getNotificationPrivateKey() } : null,
    open: (payload, context) => crypto.openPreviewEnvelope(payload, context),
  };
}

const loadedMessages = (conversationId: string) => own(useDirectChatStore.getState().messagesByConversation, conversationId);

/** Both steps of preview filling over these items. */
async function withPreviews(items: readonly NotificationItem[]): Promise<NotificationItem[]> {
  const first = fillFromLoaded(items, loadedMessages, readPreviewCache());
  if (storedDeviceId() === null || !first.some((item) => item.encryptedPreviewEnvelope !== undefined && !item.localPreviewText)) return first;
  const tools = await envelopeTools();
  return fillFromEnvelopes(first, tools.keys, tools.open);
}

function handOn(summary: NotificationSummary): void {
  try {
    useDirectChatStore.getState().applyUnreadSummary(summary.dmByConversation);
  } catch (error) {
    console.warn('[Notifications] direct-chat counts not applied:', error);
  }
  try {
    useServerStore.getState().applyCentralMentionSummary(summary.mentionsByChannel);
  } catch (error) {
    console.warn('[Notifications] mention counts not applied:', error);
  }
}

export const useNotificationStore = create<NotificationState>()((set, get) => {
  const keep = (items: NotificationItem[]) => {
    set({ items });
    writePreviewCache(items);
  };

  return {
    items: [],
    summary: null,
    loaded: false,

    refresh: async () => {
      if (!central()) return;
      const gen = generation;
      const run = ++refreshes;
      const api = createAuthenticatedApi();
      const deviceId = storedDeviceId();
      try {
        const [list, summaryReply] = await Promise.all([
          api.get('/api/notifications', { params: { limit: MAX_ITEMS, ...(deviceId ? { deviceId } : {}) } }),
          api.get('/api/notifications/summary'),
        ]);
        if (gen !== generation || run !== refreshes) return;
        const items = await withPreviews(readItems(list.data).slice(0, MAX_ITEMS));
        if (gen !== generation || run !== refreshes) return;
        const summary = readSummary(summaryReply.data);
        keep(items);
        set({ summary, loaded: true });
        if (summary) handOn(summary);
      } catch (error) {
        if (gen !== generation) return;
        console.warn('[Notifications] refresh failed:', error);
        set({ loaded: true });
      }
    },

    applySummary: (raw) => {
      const summary = readSummary(raw);
      if (!summary) return;
      set({ summary });
      handOn(summary);
    },

    prepend: async (raw) => {
      const item = readItem(raw);
      if (!item || get().items.some((i) => i.id === item.id)) return;
      const gen = generation;
      const [filled] = await withPreviews([item]);
      if (gen !== generation || get().items.some((i) => i.id === item.id)) return;
      keep([filled, ...get().items].slice(0, MAX_ITEMS));
    },

    markRead: async (id) => {
      const gen = generation;
      try {
        await createAuthenticatedApi().post(`/api/notifications/${enc(id)}/read`);
      } catch (error) {
        // still unread on the server: it stays unread here
        console.warn('[Notifications] mark read failed:', error);
        return;
      }
      if (gen !== generation) return;
      const at = nowSeconds();
      set((s) => ({ items: s.items.map((i) => (i.id === id && i.readAt === null ? { ...i, readAt: at } : i)) }));
      await get().refresh();
    },

    markAllRead: async () => {
      const gen = generation;
      try {
        await createAuthenticatedApi().post('/api/notifications/read-all');
      } catch (error) {
        console.warn('[Notifications] mark all read failed:', error);
        return;
      }
      if (gen !== generation) return;
      const at = nowSeconds();
      set((s) => ({ items: s.items.map((i) => (i.readAt === null ? { ...i, readAt: at } : i)) }));
      await get().refresh();
    },

    hydrateDmPreviews: () => {
      const items = get().items;
      const next = fillFromLoaded(items, loadedMessages, readPreviewCache());
      if (next.some((item, i) => item !== items[i])) keep(next);
    },

    reset: () => {
      generation += 1;
      set({ items: [], summary: null, loaded: false });
      clearPreviewCache();
    },
  };
});

/** Unread items of the feed: the badge of the home hub's "Notifications". */
export const selectUnreadNotificationCount = (s: Pick<NotificationState, 'items'>): number => s.items.reduce((n, i) => (i.readAt === null ? n + 1 : n), 0);

/** The central summary's mention count per realm URL (the rail's realm badges), empty before the first summary. */
export const selectMentionsByRealm = (s: Pick<NotificationState, 'summary'>): Record<string, number> | undefined => s.summary?.mentionsByRealm;

/** Posts a realm channel's read mark so the central summary follows; failures are ignored. */
export function postReadStream(realmUrl: string, channelId: string): void {
  if (!central()) return;
  createAuthenticatedApi()
    .post('/api/notifications/read-stream', { streamKind: 'server', streamId: realmUrl, subsourceId: channelId })
    .catch(() => {});
}
