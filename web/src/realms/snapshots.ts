import { createRealmClient } from '../api/realm';
import { isPlainObject } from '../lib/storage';
import type { ServerActions, ServerStoreContext } from './context';
import { activeRealmHooks, restoreBoundStores, saveBoundStores, type RealmSnapshot } from './hooks';
import { channelIdsOf } from './replies';

// The saved view of each realm while another is shown (the realm-bound
// stores' shares), and the read marks and mention counts kept in it.

type SnapshotActions = Pick<ServerActions, 'saveSnapshot' | 'restoreSnapshot' | 'markServerAsRead' | 'applyCentralMentionSummary'>;

export function snapshotActions({ set, get, entry }: ServerStoreContext): SnapshotActions {
  return {
    saveSnapshot: (url) => {
      const snapshot = saveBoundStores();
      set((s) => ({ snapshots: { ...s.snapshots, [url]: snapshot } }));
    },

    restoreSnapshot: (url) => {
      const snapshot = get().snapshots[url];
      if (!snapshot) return false;
      restoreBoundStores(snapshot);
      return true;
    },

    markServerAsRead: async (url) => {
      const e = entry(url);
      if (!e) return;
      const now = Math.floor(Date.now() / 1000);
      if (get().activeServerUrl === url) {
        try {
          activeRealmHooks().markAllRead?.(now);
        } catch {
          // the channel store reports its own failures
        }
        return;
      }
      const snapshot = get().snapshots[url];
      if (snapshot) {
        const zero = (v: unknown) => (isPlainObject(v) ? Object.fromEntries(Object.keys(v).map((k) => [k, 0])) : v);
        const channels = Array.isArray(snapshot.channels)
          ? snapshot.channels.map((c: unknown) => (isPlainObject(c) ? { ...c, lastReadAt: now } : c))
          : snapshot.channels;
        set((s) => ({
          snapshots: {
            ...s.snapshots,
            [url]: { ...snapshot, channels, unreadByChannel: zero(snapshot.unreadByChannel), mentionByChannel: zero(snapshot.mentionByChannel) },
          },
        }));
      }
      if (!e.token) return;
      try {
        const client = createRealmClient(url, e.token);
        const { data } = await client.get('/api/channels');
        await Promise.all(
          channelIdsOf(data).map((id) => client.patch(`/api/channels/${encodeURIComponent(id)}/prefs`, { lastReadAt: now }).catch(() => {})),
        );
      } catch {
        // read marks are retried by the next visit
      }
    },

    applyCentralMentionSummary: (summary) => {
      const byRealm = new Map<string, Record<string, number>>();
      for (const [key, count] of Object.entries(summary)) {
        const at = key.lastIndexOf(':');
        if (at <= 0 || typeof count !== 'number') continue;
        const url = key.slice(0, at);
        const counts = byRealm.get(url) ?? {};
        counts[key.slice(at + 1)] = count;
        byRealm.set(url, counts);
      }
      const active = get().activeServerUrl;
      if (active) {
        try {
          activeRealmHooks().setMentionCounts?.(byRealm.get(active) ?? {});
        } catch {
          // the channel store keeps its counts
        }
      }
      set((s) => {
        const snapshots: Record<string, RealmSnapshot> = {};
        for (const [url, snapshot] of Object.entries(s.snapshots)) {
          const counts = byRealm.get(url) ?? {};
          const before = isPlainObject(snapshot.mentionByChannel) ? snapshot.mentionByChannel : {};
          const mentionByChannel: Record<string, number> = Object.fromEntries(Object.keys(before).map((k) => [k, 0]));
          Object.assign(mentionByChannel, counts);
          snapshots[url] = { ...snapshot, mentionByChannel };
        }
        return { snapshots };
      });
    },
  };
}
