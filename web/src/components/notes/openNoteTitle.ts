import { usePersonalNotesStore } from '../../notes/store';

type NotesState = ReturnType<typeof usePersonalNotesStore.getState>;

/** The open note's title ("Untitled Note" without one); null when none is open. */
export function openNoteTitleOf(s: Pick<NotesState, 'activeNoteId' | 'notes'>): string | null {
  const note = s.activeNoteId ? s.notes.find((n) => n.id === s.activeNoteId) : null;
  return note ? note.title || 'Untitled Note' : null;
}

