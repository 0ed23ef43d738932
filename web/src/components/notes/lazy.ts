// The notes view, loaded when the home hub first shows its "notes" tab.
export { NotesView, StorageFigure } from './NotesView';
export { openNoteTitleOf } from './openNoteTitle';
export { usePersonalNotesStore } from '../../notes/store';
