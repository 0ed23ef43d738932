// Personal notes: encrypted on this device, kept on the central server (central
// accounts) or the session's realm (local accounts). The store loads with the
// notes view; nothing of it is needed before.
import { authHooks } from '../stores/authStore';

export type { LockType, NoteOpening, PersonalNote } from './store';
export type { NotePlaintext } from './crypto';

/** The notes' part of a sign-out or an expired session: the list and any answer still on its way are dropped. */
export function installPersonalNotes(): () => void {
  return authHooks.install({
    // a store never loaded holds nothing to drop
    onLogoutNotes: () => import('./store').then((m) => m.usePersonalNotesStore.getState().reset()),
  });
}
