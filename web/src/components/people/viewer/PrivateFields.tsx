import { useEffect, useRef, useState } from 'react';
import { isPlainObject } from '../../../lib/storage';
import { useNicknamesStore, useNotesStore } from '../../../people';
import { Button } from '../../ui';
import { centralPort, enc, realmPort } from './ports';

export const NOTE_MAX = 1000;
export const NOTE_SAVE_MS = 500;
export const NICKNAME_MAX = 32;

/** Sends a note: PUT the trimmed text, DELETE when it is empty; the notes store follows. */
export async function saveNote(noteKey: string, text: string): Promise<void> {
  const note = text.trim();
  try {
    if (note) await centralPort.put(`/api/profile/notes/${enc(noteKey)}`, { note });
    else await centralPort.del(`/api/profile/notes/${enc(noteKey)}`);
    if (note) useNotesStore.getState().setNote(noteKey, note);
    else useNotesStore.getState().removeNote(noteKey);
  } catch (err) {
    console.error('Failed to save note:', err);
  }
}

/** The user's private note about another user: saved 500 ms after the last keystroke, and at once on leaving the box. */
export function NoteField({ noteKey }: { noteKey: string }) {
  const [text, setText] = useState(() => useNotesStore.getState().notes[noteKey] ?? '');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pending = useRef<string | null>(null);

  useEffect(() => {
    let live = true;
    void centralPort
      .get(`/api/profile/notes/${enc(noteKey)}`)
      .then((reply) => {
        if (!live || pending.current !== null) return;
        const note = isPlainObject(reply) && typeof reply.note === 'string' ? reply.note : '';
        setText(note);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [noteKey]);

  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (pending.current === null) return;
    const value = pending.current;
    pending.current = null;
    void saveNote(noteKey, value);
  };
  // a note typed just before closing is still saved
  useEffect(() => flush, []); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <section className="flex flex-col gap-1">
      <h3 className="text-xs font-bold uppercase text-text-secondary">
        Notes <span className="font-normal normal-case text-text-hint">(Only visible to you)</span>
      </h3>
      <textarea
        aria-label="Notes"
        className="min-h-[48px] resize-y rounded bg-bg-input px-2 py-1 text-sm"
        value={text}
        maxLength={NOTE_MAX}
        onChange={(e) => {
          const value = e.target.value.slice(0, NOTE_MAX);
          setText(value);
          pending.current = value;
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(flush, NOTE_SAVE_MS);
        }}
        onBlur={flush}
      />
      <span className="self-end text-[10px] text-text-hint">
        {text.length}/{NOTE_MAX} characters
      </span>
    </section>
  );
}

/** The user's private nickname for another user on the current realm. */
export function NicknameField({ userId }: { userId: string }) {
  const current = useNicknamesStore((s) => (Object.hasOwn(s.nicknames, userId) ? s.nicknames[userId] : ''));
  const [text, setText] = useState(current);
  const save = async (value: string) => {
    const nickname = value.trim();
    try {
      if (nickname) await realmPort.put(`/api/profile/nicknames/${enc(userId)}`, { nickname });
      else await realmPort.del(`/api/profile/nicknames/${enc(userId)}`);
      if (nickname) useNicknamesStore.getState().setNickname(userId, nickname);
      else useNicknamesStore.getState().removeNickname(userId);
      setText(nickname);
    } catch {
      // left as it was
    }
  };
  return (
    <section className="flex flex-col gap-1">
      <h3 className="text-xs font-bold uppercase text-text-secondary">
        Private Nickname <span className="font-normal normal-case text-text-hint">(Only you see this)</span>
      </h3>
      <div className="flex gap-2">
        <input aria-label="Private Nickname" className="flex-1 rounded bg-bg-input px-2 py-1 text-sm" value={text} maxLength={NICKNAME_MAX} onChange={(e) => setText(e.target.value.slice(0, NICKNAME_MAX))} />
        <Button size="sm" onClick={() => void save(text)}>
          Save
        </Button>
        <Button size="sm" variant="secondary" onClick={() => void save('')}>
          Clear
        </Button>
      </div>
    </section>
  );
}
