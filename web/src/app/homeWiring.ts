import { createElement, lazy, Suspense } from 'react';
import { OngoingVoiceCalls } from '../components/calls';
import { setHomeHubParts, type Watched } from '../components/home';
import { NotificationList, selectUnreadNotificationCount, useNotificationStore } from '../components/notifications';

// The home hub's places that other features fill: the notification feed and
// its count, the personal notes (loaded with their tab), and the ongoing calls.

const loadNotes = () => import('../components/notes/lazy');
const NotesView = lazy(() => loadNotes().then((m) => ({ default: m.NotesView })));
const NotesPanel = () => createElement(Suspense, { fallback: null }, createElement(NotesView));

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
    NotificationsPanel: NotificationList,
    NotesPanel,
    openNoteTitle,
    OngoingCalls: OngoingVoiceCalls,
  });
}
