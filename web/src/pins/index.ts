// Pinned channels, direct chats and group chats: the store kept on this device and the direct-chat pin sync.
import { authHooks } from '../auth/store';
import { usePinnedItemsStore } from './store';

export { DOCK_SIDES, pinDisplayName, pinKey, usePinnedItemsStore, type DockSide, type PinnedItem } from './store';
export { startPinnedDmSync } from './sync';

/** The pins' part of a sign-out: none are left on the device. */
export function installPins(): () => void {
  return authHooks.install({ clearPinnedItems: () => usePinnedItemsStore.getState().clearPins() });
}
