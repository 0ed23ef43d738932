// Personal notes: encrypted on this device, kept on the central server (central
// accounts) or the session's realm (local accounts).
import { authHooks } from '../stores/authStore';
import { usePersonalNotesStore } from './store';

export { usePersonalNotesStore, NOTES_QUOTA_BYTES, NOTE_TEXTS, type LockType, type NoteOpening, type PersonalNote } from './store';
export type { NotePlaintext } from './crypto';

/** The notes' part of a sign-out or an expired session: the list and any answer still on its way are dropped. */
export function installPersonalNotes(): () => void {
  return authHooks.install({ onLogoutNotes: () => usePersonalNotesStore.getState().reset() });
}
