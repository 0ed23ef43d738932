import { useSyncExternalStore } from 'react';

// One shared clock for every elapsed time on screen: a single 1 s timer runs
// while anything shows one, however many rows do.

let now = Date.now();
const listeners = new Set<() => void>();
let timer: ReturnType<typeof setInterval> | null = null;

/** Adds a listener called every second; answers its removal. */
export function subscribeSecondClock(listener: () => void): () => void {
  listeners.add(listener);
  if (timer === null) {
    now = Date.now();
    timer = setInterval(() => {
      now = Date.now();
      for (const l of listeners) l();
    }, 1000);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

const snapshot = () => now;

/** The shared clock's time (ms); components using it redraw once a second. */
export function useSecondClock(): number {
  return useSyncExternalStore(subscribeSecondClock, snapshot, snapshot);
}
