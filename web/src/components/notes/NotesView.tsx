import { useEffect, useState } from 'react';
import { usePersonalNotesStore, type PersonalNote } from '../../notes/store';
import { Button } from '../ui';
import { NoteEditor } from './NoteEditor';
import { noteAge, noteCountText, storageBar, storageText } from './noteRules';

// The home hub's "My Notes": the list of notes beside the open one. Each
// opening of a note (or of a new one) is an editor of its own, so its body and
// PIN go with it when another note is opened or the tab is left.

const TONE_CLASS = { normal: 'bg-accent', amber: 'bg-amber-500', red: 'bg-danger' } as const;

/** The notes' storage figure, shown in the hub's header beside the notes tab's title. */
export function StorageFigure() {
  const used = usePersonalNotesStore((s) => s.storageUsed);
  const bar = storageBar(used);
  return (
    <div className="flex items-center gap-2 text-xs text-text-hint" data-testid="notes-storage">
      <span>{storageText(used)}</span>
      <span className="h-1.5 w-24 overflow-hidden rounded bg-bg-deepest">
        <span className={`block h-full ${TONE_CLASS[bar.tone]}`} data-tone={bar.tone} style={{ width: `${bar.percent}%` }} />
      </span>
    </div>
  );
}

function LockMark({ note }: { note: PersonalNote }) {
  if (note.lockType === 'pin') return <span title="PIN locked" aria-label="PIN locked">🔒</span>;
  if (note.lockType === '2fa') return <span title="2FA locked" aria-label="2FA locked">🛡️</span>;
  return null;
}

export function NotesView() {
  const notes = usePersonalNotesStore((s) => s.notes);
  const activeId = usePersonalNotesStore((s) => s.activeNoteId);
  const error = usePersonalNotesStore((s) => s.error);
  // one editor per opening: a new key for each note opened and each "New Note"
  const [opening, setOpening] = useState<{ key: number; noteId: string | null } | null>(null);

  useEffect(() => {
    const store = usePersonalNotesStore.getState();
    void store.fetchNotes();
    void store.fetchStorageInfo();
    return () => usePersonalNotesStore.getState().setActiveNote(null);
  }, []);

  const open = (noteId: string | null) => {
    usePersonalNotesStore.getState().clearError();
    usePersonalNotesStore.getState().setActiveNote(noteId);
    setOpening((o) => ({ key: (o?.key ?? 0) + 1, noteId }));
  };
  const entry = opening?.noteId ? (notes.find((n) => n.id === opening.noteId) ?? null) : null;

  return (
    <div className="flex min-h-0 flex-1" data-testid="notes-view">
      <aside className="flex w-64 shrink-0 flex-col border-r border-border">
        <div className="flex items-center justify-between gap-2 p-2">
          <span className="text-xs font-semibold uppercase text-text-hint" data-testid="notes-count">
            {noteCountText(notes.length)}
          </span>
          <Button size="sm" onClick={() => open(null)}>
            New Note
          </Button>
        </div>
        <ul className="min-h-0 flex-1 overflow-y-auto" data-testid="notes-list">
          {notes.map((n) => (
            <li key={n.id}>
              <button
                type="button"
                data-testid="note-row"
                data-note-id={n.id}
                aria-current={n.id === activeId ? 'page' : undefined}
                onClick={() => open(n.id)}
                className={`flex w-full items-center gap-2 px-3 py-2 text-left text-sm ${n.id === activeId ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
              >
                <span className="min-w-0 flex-1 truncate">{n.title || 'Untitled Note'}</span>
                <LockMark note={n} />
                <span className="shrink-0 text-xs text-text-hint">{noteAge(n.updatedAt)}</span>
              </button>
            </li>
          ))}
        </ul>
      </aside>
      <section className="flex min-w-0 flex-1 flex-col">
        {error && (
          <p role="alert" className="bg-danger/10 px-3 py-1 text-sm text-danger" data-testid="notes-error">
            {error}
          </p>
        )}
        {opening && (opening.noteId === null || entry) ? (
          <NoteEditor key={opening.key} entry={entry} onClosed={() => setOpening(null)} />
        ) : (
          <p className="m-auto text-text-hint">Select a note or create a new one.</p>
        )}
      </section>
    </div>
  );
}
