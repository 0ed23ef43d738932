import { createAuthenticatedApi } from '../api/central';
import { useAuthStore } from '../auth/store';
import { readDmPins, usePinnedItemsStore, type DmPin, type PinnedItem } from './store';

// The pinned direct chats of a central account follow it to its other
// devices. Once after sign-in the server's list is pulled: when it has none and
// this device has some, this device's go up; otherwise the server's take the
// direct-chat places here. From then on every change of which chats are pinned,
// or of their order, goes up 1,200 ms after the last one. Failures are ignored.

export const PIN_SYNC_DELAY_MS = 1_200;
const PATH = '/api/user-settings/pinned-dms';

const dmPinsOf = (items: readonly PinnedItem[]): DmPin[] => items.filter((i): i is DmPin => i.type === 'dm');
const idsOf = (items: readonly PinnedItem[]): string => JSON.stringify(dmPinsOf(items).map((p) => p.otherUserId));

/** Starts the sync for the signed-in central account; answers its stop. */
export function startPinnedDmSync(): () => void {
  const userId = useAuthStore.getState().user?.id;
  let stopped = false;
  let pulled = false;
  let sent = idsOf(usePinnedItemsStore.getState().pinnedItems);
  let timer: ReturnType<typeof setTimeout> | null = null;
  const sameSession = () => !stopped && useAuthStore.getState().user?.id === userId && useAuthStore.getState().user?.accountType === 'central';

  const push = () => {
    timer = null;
    if (!sameSession()) return;
    const pins = dmPinsOf(usePinnedItemsStore.getState().pinnedItems).map((p) => ({ otherUserId: p.otherUserId, username: p.username, avatar: p.avatar }));
    void createAuthenticatedApi()
      .put(PATH, { pins })
      .catch(() => {});
  };

  const unsubscribe = usePinnedItemsStore.subscribe((s) => {
    if (!pulled) return;
    const ids = idsOf(s.pinnedItems);
    if (ids === sent) return;
    sent = ids;
    if (timer) clearTimeout(timer);
    timer = setTimeout(push, PIN_SYNC_DELAY_MS);
  });

  void createAuthenticatedApi()
    .get(PATH)
    .then(({ data }) => {
      if (!sameSession()) return;
      const server = readDmPins((data as { pins?: unknown } | null)?.pins);
      const store = usePinnedItemsStore.getState();
      if (server.length === 0 && dmPinsOf(store.pinnedItems).length > 0) push();
      else store.setDmPins(server);
    })
    .catch(() => {})
    .finally(() => {
      sent = idsOf(usePinnedItemsStore.getState().pinnedItems);
      pulled = true;
    });

  return () => {
    stopped = true;
    unsubscribe();
    if (timer) clearTimeout(timer);
  };
}
