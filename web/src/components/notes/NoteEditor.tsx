import { useCallback, useEffect, useRef, useState } from 'react';
import { sendAtSignOut } from '../../notes';
import { usePersonalNotesStore, type PersonalNote } from '../../notes/store';
import { useAuthStore } from '../../auth/store';
import { formatClock } from '../../settings/clock';
import { MessageText } from '../messages';
import { Button, ConfirmDialog } from '../ui';
import { NoteLockDialog, type LockChoice } from './NoteLockDialog';
import { UnlockDialog } from './UnlockDialog';
import { AUTOSAVE_MS } from './noteRules';

type Phase = 'loading' | 'locked' | 'open' | 'failed';
type SaveStatus = { kind: 'idle' } | { kind: 'saving' } | { kind: 'saved'; at: Date };

/**
 * One opened note (or a new one, `entry` null). Its body and PIN live only in
 * this editor. Saves go out one after another: a new note's later saves wait
 * for the id its first save is answered with, and a save still waiting for
 * its delay is sent when the editor closes.
 */
export function NoteEditor({ entry, onClosed }: { entry: PersonalNote | null; onClosed: () => void }) {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const [phase, setPhase] = useState<Phase>(entry?.lockType ? 'locked' : entry ? 'loading' : 'open');
  const [title, setTitle] = useState('');
  const [body, setBody] = useState('');
  const [preview, setPreview] = useState(false);
  const [status, setStatus] = useState<SaveStatus>({ kind: 'idle' });
  const [unlocking, setUnlocking] = useState(false);
  const [lockOpen, setLockOpen] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);

  const noteId = useRef<string | null>(entry?.id ?? null);
  const pin = useRef<string | null>(null);
  const latest = useRef({ title: '', body: '' });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  // saves queued or out
  const busy = useRef(0);
  const mounted = useRef(true);
  const lockType = usePersonalNotesStore((s) => (noteId.current ? (s.notes.find((n) => n.id === noteId.current)?.lockType ?? null) : null));

  const show = (next: SaveStatus) => {
    if (mounted.current) setStatus(next);
  };

  /** Queues a save of what the editor holds now, after the saves before it. */
  const saveNow = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const snapshot = { ...latest.current };
    busy.current++;
    const run = chain.current.then(async () => {
      show({ kind: 'saving' });
      const store = usePersonalNotesStore.getState();
      let ok: boolean;
      if (noteId.current === null) {
        const made = await store.createNote(snapshot.title, snapshot.body);
        if (made) {
          noteId.current = made.id;
          if (mounted.current) usePersonalNotesStore.getState().setActiveNote(made.id);
        }
        ok = made !== null;
      } else {
        ok = await store.updateNote(noteId.current, snapshot.title, snapshot.body, pin.current ? { pin: pin.current } : {});
      }
      show(ok ? { kind: 'saved', at: new Date() } : { kind: 'idle' });
    });
    chain.current = run.catch(() => {}).finally(() => void busy.current--);
    return run;
  }, []);

  const edit = (next: { title?: string; body?: string }) => {
    latest.current = { ...latest.current, ...next };
    if (next.title !== undefined) setTitle(next.title);
    if (next.body !== undefined) setBody(next.body);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void saveNow(), AUTOSAVE_MS);
  };

  const opened = (note: { title: string; body: string }, withPin: string | null) => {
    pin.current = withPin;
    latest.current = { title: note.title, body: note.body };
    setTitle(note.title);
    setBody(note.body);
    setPhase('open');
  };

  // an unlocked note is fetched at once; a locked one waits for its code
  useEffect(() => {
    if (!entry || entry.lockType) return;
    let live = true;
    void usePersonalNotesStore
      .getState()
      .loadNoteContent(entry.id)
      .then((note) => {
        if (!live) return;
        if (note) opened(note, null);
        else setPhase('failed');
      });
    return () => {
      live = false;
    };
    // opened once per editor: the entry's later changes are this editor's own saves
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // at sign-out a waiting save is sent at once, before the session is gone
  // (only when no earlier save is still out: a new note may not have its id yet)
  useEffect(
    () =>
      sendAtSignOut(() => {
        if (!timer.current || busy.current || noteId.current === null) return;
        clearTimeout(timer.current);
        timer.current = null;
        const { title: t, body: b } = latest.current;
        void usePersonalNotesStore.getState().updateNote(noteId.current, t, b, pin.current ? { pin: pin.current } : {});
      }),
    [],
  );

  // leaving the note sends what is still waiting, then forgets the body and PIN
  useEffect(
    () => () => {
      mounted.current = false;
      if (timer.current) void saveNow();
      pin.current = null;
    },
    [saveNow],
  );

  const applyLock = async (choice: LockChoice): Promise<boolean> => {
    await saveNow();
    const id = noteId.current;
    if (!id) return false;
    const store = usePersonalNotesStore.getState();
    const { title: t, body: b } = latest.current;
    const options = choice.kind === 'pin' ? { pin: choice.pin } : choice.kind === '2fa' ? { use2fa: true } : { removeLock: true };
    const ok = await store.updateNote(id, t, b, options);
    if (ok) {
      pin.current = choice.kind === 'pin' ? choice.pin : null;
      show({ kind: 'saved', at: new Date() });
    }
    return ok;
  };

  const remove = async () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    await chain.current;
    const id = noteId.current;
    if (id && !(await usePersonalNotesStore.getState().deleteNote(id))) return;
    setConfirmDelete(false);
    onClosed();
  };

  if (phase === 'loading') return <p className="m-auto text-text-hint">Loading...</p>;
  if (phase === 'failed') return <p className="m-auto text-text-hint">Failed to load note</p>;
  if (phase === 'locked' && entry) {
    return (
      <div className="m-auto flex flex-col items-center gap-3" data-testid="note-locked">
        <p className="text-text-secondary">This note is locked.</p>
        <Button onClick={() => setUnlocking(true)}>Unlock Note</Button>
        <UnlockDialog
          open={unlocking}
          noteId={entry.id}
          lockType={entry.lockType === 'pin' ? 'pin' : '2fa'}
          onClose={() => setUnlocking(false)}
          onOpened={(note, withPin) => {
            setUnlocking(false);
            opened(note, withPin);
          }}
        />
      </div>
    );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 p-3" data-testid="note-editor">
      <div className="flex items-center gap-2">
        <input
          aria-label="Title"
          value={title}
          placeholder="Untitled Note"
          onChange={(e) => edit({ title: e.target.value })}
          className="min-w-0 flex-1 rounded bg-transparent px-1 text-lg font-semibold text-text-primary placeholder:text-text-hint focus:outline-none"
        />
        <Button size="sm" variant="secondary" onClick={() => setPreview((p) => !p)}>
          {preview ? 'Edit' : 'Preview'}
        </Button>
        <Button size="sm" variant="secondary" onClick={() => setLockOpen(true)} aria-label="Note Lock Settings" title="Note Lock Settings">
          {lockType === 'pin' ? '🔒' : lockType === '2fa' ? '🛡️' : '🔓'}
        </Button>
        <Button size="sm" variant="danger" onClick={() => setConfirmDelete(true)}>
          Delete
        </Button>
      </div>
      {preview ? (
        <div className="min-h-0 flex-1 overflow-y-auto rounded bg-bg-sidebar p-3" data-testid="note-preview">
          {body.trim() ? <MessageText text={body} allowLinks allowEmbeds={false} /> : <p className="text-text-hint">Nothing to preview.</p>}
        </div>
      ) : (
        <textarea
          aria-label="Note"
          value={body}
          placeholder="Start writing... (supports markdown)"
          onChange={(e) => edit({ body: e.target.value })}
          className="min-h-0 flex-1 resize-none rounded bg-bg-sidebar p-3 font-mono text-sm text-text-primary placeholder:text-text-hint focus:outline-none"
        />
      )}
      <p className="text-xs text-text-hint" data-testid="note-status" aria-live="polite">
        {status.kind === 'saving' ? 'Saving...' : status.kind === 'saved' ? `Notes Updated & Saved At ${formatClock(status.at)}` : ''}
      </p>
      {lockOpen && <NoteLockDialog open current={lockType} allow2fa={central} onClose={() => setLockOpen(false)} onApply={applyLock} />}
      <ConfirmDialog open={confirmDelete} title="Delete?" confirmText="Delete" variant="danger" onConfirm={() => void remove()} onCancel={() => setConfirmDelete(false)} />
    </div>
  );
}
