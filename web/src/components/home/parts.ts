import { useSyncExternalStore, type ComponentType } from 'react';
import { createHookSlots } from '../../lib/hookSlots';

// Places of the home hub that other features fill (installed from
// app/wiring/): the notification feed and its badge, the personal notes
// and their header, the ongoing group calls. Until then they show nothing.

/** A value the hub reads and follows (a store's field, say). */
export interface Watched<T> {
  get: () => T;
  subscribe: (onChange: () => void) => () => void;
}

export interface HomeHubParts {
  /** The notification summary's `totalUnread`. */
  notificationCount: Watched<number>;
  /** Entering the notifications tab refreshes the feed. */
  refreshNotifications: () => void;
  /** The notifications tab: the feed with its filters and "Mark all read". */
  NotificationsPanel: ComponentType | null;
  /** The notes tab. */
  NotesPanel: ComponentType | null;
  /** The open note's title, for the header ("My Notes / title"). */
  openNoteTitle: Watched<string | null>;
  /** Beside the notes tab's title: the storage figure. */
  NotesHeaderExtra: ComponentType | null;
  /** The side column's "Ongoing Voice Calls" (nothing while there are none). */
  OngoingCalls: ComponentType | null;
}

const constant = <T>(value: T): Watched<T> => ({ get: () => value, subscribe: () => () => {} });

export const homeHubParts = createHookSlots<HomeHubParts>({
  notificationCount: constant(0),
  refreshNotifications: () => {},
  NotificationsPanel: null,
  NotesPanel: null,
  openNoteTitle: constant<string | null>(null),
  NotesHeaderExtra: null,
  OngoingCalls: null,
});

/** Plugs in (part of) the hub's places; answers the undo. */
export const setHomeHubParts = (part: Partial<HomeHubParts>): (() => void) => homeHubParts.install(part);

/** Follows one of the hub's watched values. */
export function useWatched<T>(pick: (parts: HomeHubParts) => Watched<T>): T {
  const watched = pick(homeHubParts.current());
  return useSyncExternalStore(watched.subscribe, watched.get);
}
