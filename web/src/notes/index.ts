// Personal notes: encrypted on this device, kept on the central server (central
// accounts) or the session's realm (local accounts). The store loads with the
// notes view; nothing of it is needed before.
import { authHooks } from '../auth/store';


// Editors with a save still waiting for its delay: sent while the session they belong to still holds.
const waitingSaves = new Set<() => void>();

/** Registers a waiting save to send at sign-out; answers its removal. */
export function sendAtSignOut(send: () => void): () => void {
  waitingSaves.add(send);
  return () => void waitingSaves.delete(send);
}

/**
 * The notes' part of a sign-out or an expired session: waiting saves go out
 * first (their requests take the session as it is now), then the list and any
 * answer still on its way are dropped.
 */
export function installPersonalNotes(): () => void {
  return authHooks.install({
    onLogoutNotes: () => {
      for (const send of [...waitingSaves]) {
        try {
          send();
        } catch {
          // a sign-out goes on
        }
      }
      waitingSaves.clear();
      // a store never loaded holds nothing to drop
      return import('./store').then((m) => m.usePersonalNotesStore.getState().reset());
    },
  });
}
