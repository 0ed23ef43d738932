import { createElement, lazy, Suspense, type ComponentType } from 'react';
import { setHomeHubParts, type Watched } from '../../components/home/parts';
import { selectUnreadNotificationCount, useNotificationStore } from '../../notifications/store';

// The home hub's places that other features fill: the notification feed and
// its count, the personal notes, and the ongoing calls. The views load with
// the hub (they are parts of the signed-in layout, not of the page's start).

const later = (load: () => Promise<ComponentType>): ComponentType => {
  const View = lazy(async () => ({ default: await load() }));
  return () => createElement(Suspense, { fallback: null }, createElement(View));
};

const loadNotes = () => import('../../components/notes/lazy');
let notes: Awaited<ReturnType<typeof loadNotes>> | null = null;

/** The open note's title, followed once the notes have loaded (before that, none is open). */
const openNoteTitle: Watched<string | null> = {
  get: () => (notes ? notes.openNoteTitleOf(notes.usePersonalNotesStore.getState()) : null),
  subscribe: (onChange) => {
    let live = true;
    let undo = () => {};
    void loadNotes().then((m) => {
      notes = m;
      if (!live) return;
      undo = m.usePersonalNotesStore.subscribe(onChange);
      onChange();
    });
    return () => {
      live = false;
      undo();
    };
  },
};

export function installHomeHubParts(): () => void {
  return setHomeHubParts({
    notificationCount: {
      get: () => selectUnreadNotificationCount(useNotificationStore.getState()),
      subscribe: (onChange) => useNotificationStore.subscribe(onChange),
    },
    refreshNotifications: () => void useNotificationStore.getState().refresh(),
    NotificationsPanel: later(async () => (await import('../../components/notifications')).NotificationList),
    NotesPanel: later(async () => (await loadNotes()).NotesView),
    NotesHeaderExtra: later(async () => (await loadNotes()).StorageFigure),
    openNoteTitle,
    OngoingCalls: later(async () => (await import('../../components/calls')).OngoingVoiceCalls),
  });
}
