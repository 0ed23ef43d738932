import { usePersonalNotesStore } from '../../notes/store';

/** The open note's title for the hub's header ("My Notes / <title>"); null when none is open. */
export function useOpenNoteTitle(): string | null {
  return usePersonalNotesStore((s) => {
    const note = s.activeNoteId ? s.notes.find((n) => n.id === s.activeNoteId) : null;
    return note ? note.title || 'Untitled Note' : null;
  });
}
