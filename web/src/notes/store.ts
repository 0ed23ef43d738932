import type { AxiosInstance } from 'axios';
import * as v from 'valibot';
import { create } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import { readFailure } from '../api/errors';
import { createRealmClient } from '../api/realm';
import { readRecordList } from '../api/schemas';
import { readItem, writeItem } from '../lib/storage';
import { localNotesKeyName } from '../lib/storageKeys';
import { useAuthStore } from '../auth/store';
import { accountNotesKey, newSalt, newStoredKey, openNote, pinNotesKey, sealNote, storedNotesKey, tokenNotesKey, type NotePlaintext } from './crypto';

// Personal notes: the list of the account's notes (titles only; bodies are
// fetched and opened one at a time), kept on the central server for a central
// account and on the session's realm for a local one. Nothing here is kept in
// storage: bodies, PINs and keys live only as long as the caller holds them.

export type LockType = 'pin' | '2fa' | null;

export interface PersonalNote {
  id: string;
  title: string;
  lockType: LockType;
  lockSalt: string | null;
  /** bytes of the stored `encryptedContent` */
  contentSize: number;
  /** seconds */
  createdAt: number;
  updatedAt: number;
}

export type { NotePlaintext } from './crypto';

export const NOTES_QUOTA_BYTES = 10 * 1024 * 1024;

export const NOTE_TEXTS = {
  loadNotes: 'Failed to load notes',
  loadNote: 'Failed to load note',
  create: 'Failed to create note',
  update: 'Failed to update note',
  remove: 'Failed to delete note',
  missingSalt: 'Missing lock salt',
  noLoadKey: 'No notes encryption key available',
  noSaveKey: 'No encryption key available',
} as const;

const idText = v.pipe(v.union([v.string(), v.number()]), v.transform(String), v.nonEmpty());
const seconds = v.optional(v.fallback(v.number(), 0), 0);
const lockTypeOf = v.optional(v.fallback(v.nullable(v.picklist(['pin', '2fa'])), null), null);
const NoteSchema = v.object({
  id: idText,
  title: v.optional(v.fallback(v.string(), ''), ''),
  lockType: lockTypeOf,
  lockSalt: v.optional(v.fallback(v.nullable(v.string()), null), null),
  contentSize: seconds,
  createdAt: seconds,
  updatedAt: seconds,
});
const ContentSchema = v.object({ encryptedContent: v.unknown(), lockType: lockTypeOf, lockSalt: v.optional(v.fallback(v.nullable(v.string()), null), null) });
const CreatedSchema = v.object({ id: idText, createdAt: seconds, updatedAt: seconds });

export interface LoadOptions {
  pin?: string;
  totpCode?: string;
}

export interface SaveOptions {
  pin?: string;
  use2fa?: boolean;
  removeLock?: boolean;
}

/** How opening a note went: its plaintext, or why not. */
export type NoteOpening =
  | { ok: true; note: NotePlaintext }
  | { ok: false; reason: 'wrong-pin' | 'locked' }
  | { ok: false; reason: 'failed'; status: number | null; answered: boolean; message: string };

interface NotesState {
  notes: PersonalNote[];
  activeNoteId: string | null;
  storageUsed: number;
  loading: boolean;
  error: string | null;
}

interface NotesActions {
  fetchNotes: () => Promise<void>;
  fetchStorageInfo: () => Promise<void>;
  /** The note's plaintext, or null (see `openNoteContent` for why). */
  loadNoteContent: (id: string, options?: LoadOptions) => Promise<NotePlaintext | null>;
  openNoteContent: (id: string, options?: LoadOptions) => Promise<NoteOpening>;
  createNote: (title: string, body: string, options?: Omit<SaveOptions, 'removeLock'>) => Promise<PersonalNote | null>;
  updateNote: (id: string, title: string, body: string, options?: SaveOptions) => Promise<boolean>;
  deleteNote: (id: string) => Promise<boolean>;
  setActiveNote: (id: string | null) => void;
  clearError: () => void;
  reset: () => void;
}

const INITIAL: NotesState = { notes: [], activeNoteId: null, storageUsed: 0, loading: false, error: null };

const enc = encodeURIComponent;
const nowSeconds = () => Math.floor(Date.now() / 1000);
const byteLength = (text: string) => new TextEncoder().encode(text).length;

/** Where the notes of the signed-in account live, and how their account key is made. */
interface NotesHome {
  client: AxiosInstance;
  /** the key notes are saved with (made on first use for a local account); null when there is none */
  saveKey: () => Promise<CryptoKey | null>;
  /** the keys a note without a PIN may be opened with, best first */
  openKeys: () => Promise<CryptoKey[]>;
}

function notesHome(): NotesHome | null {
  const s = useAuthStore.getState();
  const user = s.user;
  if (!s.isAuthenticated || !user || !s.token) return null;
  if (user.accountType === 'central') {
    const syncKey = s.syncKey;
    const key = async () => (syncKey ? accountNotesKey(syncKey) : null);
    return { client: createAuthenticatedApi(), saveKey: key, openKeys: async () => (syncKey ? [await accountNotesKey(syncKey)] : []) };
  }
  // A local account has no secret of its own that stays the same across
  // sessions: its notes key is made here, kept beside the session, and its
  // notes open on this device only. Notes saved with the old token-bound key
  // are still read while that token is in use, and take this key when saved.
  const serverUrl = s.serverUrl;
  if (!serverUrl) return null;
  const token = s.token;
  const name = localNotesKeyName(serverUrl, String(user.id));
  const kept = async () => {
    const text = readItem(name);
    return text ? storedNotesKey(text) : null;
  };
  return {
    client: createRealmClient(serverUrl, token),
    saveKey: async () => {
      const key = await kept();
      if (key) return key;
      const made = newStoredKey();
      if (!writeItem(name, made)) return null;
      return storedNotesKey(made);
    },
    openKeys: async () => {
      const key = await kept();
      const old = await tokenNotesKey(String(user.id), token);
      return key ? [key, old] : [old];
    },
  };
}

async function openWithAny(keys: CryptoKey[], encrypted: unknown): Promise<NotePlaintext | null> {
  for (const key of keys) {
    const note = await openNote(key, encrypted);
    if (note) return note;
  }
  return null;
}

class NoteError extends Error {}

export const usePersonalNotesStore = create<NotesState & NotesActions>()((set, get) => {
  // a sign-out or another account meanwhile makes an answer stale
  let generation = 0;
  const current = (at: number) => at === generation;

  const failWith = (err: unknown, fallback: string) => {
    const text = err instanceof NoteError ? err.message : (readFailure(err).error ?? fallback);
    set({ error: text });
  };

  /** Seals the note for a save: the body fields of the request, and the lock it ends up with. */
  async function sealFor(home: NotesHome, note: NotePlaintext, options: SaveOptions): Promise<{ encryptedContent: string; lockSalt: string | null }> {
    if (options.pin) {
      const lockSalt = newSalt();
      const key = await pinNotesKey(options.pin, lockSalt);
      if (!key) throw new NoteError(NOTE_TEXTS.noSaveKey);
      return { encryptedContent: await sealNote(key, note), lockSalt };
    }
    const key = await home.saveKey();
    if (!key) throw new NoteError(NOTE_TEXTS.noSaveKey);
    return { encryptedContent: await sealNote(key, note), lockSalt: null };
  }

  return {
    ...INITIAL,

    fetchNotes: async () => {
      const home = notesHome();
      if (!home) return;
      const at = generation;
      set({ loading: true, error: null });
      try {
        const { data } = await home.client.get('/api/personal-notes');
        const list = (data as { notes?: unknown } | null)?.notes;
        if (!current(at)) return;
        set({ notes: readRecordList(NoteSchema, Array.isArray(list) ? list : [], 'personal notes'), loading: false });
      } catch (err) {
        if (!current(at)) return;
        set({ loading: false });
        failWith(err, NOTE_TEXTS.loadNotes);
      }
    },

    fetchStorageInfo: async () => {
      const home = notesHome();
      if (!home) return;
      const at = generation;
      try {
        const { data } = await home.client.get('/api/personal-notes/storage');
        const used = (data as { used?: unknown } | null)?.used;
        if (current(at) && typeof used === 'number' && Number.isFinite(used) && used >= 0) set({ storageUsed: used });
      } catch {
        // the figure is only shown
      }
    },

    loadNoteContent: async (id, options) => {
      const opened = await get().openNoteContent(id, options);
      return opened.ok ? opened.note : null;
    },

    openNoteContent: async (id, options = {}) => {
      const home = notesHome();
      const failed = (message: string, status: number | null = null, answered = true): NoteOpening => {
        set({ error: message });
        return { ok: false, reason: 'failed', status, answered, message };
      };
      if (!home) return failed(NOTE_TEXTS.noLoadKey);
      const at = generation;
      let reply: v.InferOutput<typeof ContentSchema>;
      try {
        const headers = options.totpCode ? { 'X-TOTP-Code': options.totpCode } : undefined;
        const { data } = await home.client.get(`/api/personal-notes/${enc(id)}`, { headers });
        const parsed = v.safeParse(ContentSchema, data);
        if (!parsed.success) return current(at) ? failed(NOTE_TEXTS.loadNote) : { ok: false, reason: 'locked' };
        reply = parsed.output;
      } catch (err) {
        const f = readFailure(err);
        if (!current(at)) return { ok: false, reason: 'locked' };
        return failed(f.error ?? NOTE_TEXTS.loadNote, f.status, f.isHttp);
      }
      if (reply.lockType === 'pin') {
        if (!options.pin) return { ok: false, reason: 'locked' };
        if (!reply.lockSalt) return failed(NOTE_TEXTS.missingSalt);
        const key = await pinNotesKey(options.pin, reply.lockSalt);
        if (!key) return failed(NOTE_TEXTS.missingSalt);
        const note = await openNote(key, reply.encryptedContent);
        // a wrong PIN is the user's to retry, not a failure of the store
        return note ? { ok: true, note } : { ok: false, reason: 'wrong-pin' };
      }
      const keys = await home.openKeys();
      if (keys.length === 0) return failed(NOTE_TEXTS.noLoadKey);
      const note = await openWithAny(keys, reply.encryptedContent);
      return note ? { ok: true, note } : failed(NOTE_TEXTS.loadNote);
    },

    createNote: async (title, body, options = {}) => {
      const home = notesHome();
      if (!home) {
        set({ error: NOTE_TEXTS.noSaveKey });
        return null;
      }
      const at = generation;
      try {
        const sealed = await sealFor(home, { title, body }, options);
        const lockType: LockType = options.use2fa ? '2fa' : options.pin ? 'pin' : null;
        const { data } = await home.client.post('/api/personal-notes', { title, encryptedContent: sealed.encryptedContent, lockType, lockSalt: sealed.lockSalt });
        const made = v.safeParse(CreatedSchema, data);
        if (!made.success) throw new NoteError(NOTE_TEXTS.create);
        const note: PersonalNote = {
          id: made.output.id,
          title,
          lockType,
          lockSalt: sealed.lockSalt,
          contentSize: byteLength(sealed.encryptedContent),
          createdAt: made.output.createdAt || nowSeconds(),
          updatedAt: made.output.updatedAt || nowSeconds(),
        };
        if (!current(at)) return null;
        set((s) => ({ notes: [note, ...s.notes.filter((n) => n.id !== note.id)] }));
        void get().fetchStorageInfo();
        return note;
      } catch (err) {
        if (current(at)) failWith(err, NOTE_TEXTS.create);
        return null;
      }
    },

    updateNote: async (id, title, body, options = {}) => {
      const home = notesHome();
      const entry = get().notes.find((n) => n.id === id);
      if (!home) {
        set({ error: NOTE_TEXTS.noSaveKey });
        return false;
      }
      // A PIN note saved without its PIN would fall back to the account key,
      // which the server can derive: it is refused rather than unlocked.
      if (entry?.lockType === 'pin' && !options.pin && !options.removeLock && !options.use2fa) {
        set({ error: NOTE_TEXTS.update });
        return false;
      }
      const at = generation;
      try {
        const sealed = await sealFor(home, { title, body }, options);
        let lockType: LockType = entry?.lockType ?? null;
        if (options.removeLock) lockType = null;
        else if (options.use2fa) lockType = '2fa';
        else if (options.pin) lockType = 'pin';
        const payload: Record<string, unknown> = { title, encryptedContent: sealed.encryptedContent };
        // Every PIN save has a salt of its own: it is sent each time, or the
        // stored salt would no longer open the stored content.
        if (lockType !== (entry?.lockType ?? null) || options.pin || options.removeLock || !entry) {
          payload.lockType = lockType;
          payload.lockSalt = sealed.lockSalt;
        }
        await home.client.put(`/api/personal-notes/${enc(id)}`, payload);
        if (!current(at)) return false;
        set((s) => ({
          notes: s.notes.map((n) =>
            n.id === id ? { ...n, title, lockType, lockSalt: sealed.lockSalt, contentSize: byteLength(sealed.encryptedContent), updatedAt: nowSeconds() } : n,
          ),
        }));
        void get().fetchStorageInfo();
        return true;
      } catch (err) {
        if (current(at)) failWith(err, NOTE_TEXTS.update);
        return false;
      }
    },

    deleteNote: async (id) => {
      const home = notesHome();
      if (!home) return false;
      const at = generation;
      try {
        await home.client.delete(`/api/personal-notes/${enc(id)}`);
        if (!current(at)) return false;
        set((s) => ({ notes: s.notes.filter((n) => n.id !== id), activeNoteId: s.activeNoteId === id ? null : s.activeNoteId }));
        void get().fetchStorageInfo();
        return true;
      } catch (err) {
        if (current(at)) failWith(err, NOTE_TEXTS.remove);
        return false;
      }
    },

    setActiveNote: (id) => set({ activeNoteId: id }),
    clearError: () => set({ error: null }),
    reset: () => {
      generation++;
      set({ ...INITIAL });
    },
  };
});
