import { STORAGE_KEYS } from '../lib/storageKeys';
import { useBlockedUsersStore, useNicknamesStore, useNotesStore } from './stores';

/** Picks up what another tab of the client wrote to the three lists. Answers the undo. */
export function followOtherTabs(): () => void {
  if (typeof window === 'undefined') return () => {};
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || e.key === STORAGE_KEYS.nicknames) void useNicknamesStore.persist.rehydrate();
    if (e.key === null || e.key === STORAGE_KEYS.blockedUsers) void useBlockedUsersStore.persist.rehydrate();
    if (e.key === null || e.key === STORAGE_KEYS.notes) void useNotesStore.persist.rehydrate();
  };
  window.addEventListener('storage', onStorage);
  return () => window.removeEventListener('storage', onStorage);
}
