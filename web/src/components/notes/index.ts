// What other areas use from personal notes.
export { NotesView, useOpenNoteTitle } from './NotesView';
