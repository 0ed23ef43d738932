// The notes view, loaded when the home hub first shows its "notes" tab.
export { NotesView } from './NotesView';
