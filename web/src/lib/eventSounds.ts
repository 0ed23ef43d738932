import { createHookSlots } from './hookSlots';

// Sounds of events the client sees happen (a message sent, edited, deleted,
// a file uploading, a direct message arriving, a channel made or deleted).
// Callers name the event; the sound feature, once wired in, decides whether
// and how loud it plays.

const slots = createHookSlots<{ play: ((type: string) => void) | null }>({ play: null });

/** The sound feature's player; answers the undo. */
export const setEventSoundPlayer = (play: (type: string) => void): (() => void) => slots.install({ play });

/** Plays the event's sound when the sound feature is wired in; never throws. */
export function playEventSound(type: string): void {
  try {
    slots.current().play?.(type);
  } catch {
    // a sound never breaks what it accompanies
  }
}
