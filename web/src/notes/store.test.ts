import axios from 'axios';
import { createDecipheriv, createHash, pbkdf2Sync } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, centralToken, fakeServer, makeToken, type SeenRequest } from '../api/testing/fakeHttp';
import { localNotesKeyName } from '../lib/storageKeys';
import { useAuthStore } from '../auth/store';
import { sealNote, storedNotesKey, tokenNotesKey } from './crypto';
import { usePersonalNotesStore } from './store';

const SYNC_KEY = 'b6c1d0e5f4a3928170ffeeddccbbaa99';
const REALM = 'http://127.0.0.1:4200';
const realAdapter = axios.defaults.adapter;

interface StoredNote {
  id: string;
  title: string;
  encryptedContent: string;
  lockType: string | null;
  lockSalt: string | null;
}

// A notes server as small as the tests need: it keeps what it is sent, as the real ones do.
function notesServer(options: { totp?: string } = {}) {
  const notes = new Map<string, StoredNote>();
  let next = 1;
  const server = fakeServer((req: SeenRequest) => {
    const path = new URL(req.url).pathname;
    const body = req.body as Partial<StoredNote>;
    const id = decodeURIComponent(path.split('/').pop() ?? '');
    if (req.method === 'GET' && path === '/api/personal-notes') return { body: { notes: [...notes.values()].map((n) => ({ ...n, encryptedContent: undefined })) } };
    if (req.method === 'GET' && path === '/api/personal-notes/storage') return { body: { used: 42 } };
    if (req.method === 'POST' && path === '/api/personal-notes') {
      const note = { id: `n${next++}`, title: body.title ?? '', encryptedContent: body.encryptedContent ?? '', lockType: body.lockType ?? null, lockSalt: body.lockSalt ?? null };
      notes.set(note.id, note);
      return { body: { id: note.id, createdAt: 100, updatedAt: 100 } };
    }
    const note = notes.get(id);
    if (!note) return { status: 404, body: { error: 'Note not found' } };
    if (req.method === 'GET') {
      if (note.lockType === '2fa' && req.headers['x-totp-code'] !== options.totp) return { status: 403, body: {} };
      return { body: note };
    }
    if (req.method === 'PUT') {
      Object.assign(note, { title: body.title, encryptedContent: body.encryptedContent });
      if ('lockType' in body) note.lockType = body.lockType ?? null;
      if ('lockSalt' in body) note.lockSalt = body.lockSalt ?? null;
      return { body: { ok: true } };
    }
    return { status: 405, body: {} };
  });
  axios.defaults.adapter = server.adapter;
  return { notes, seen: server.seen };
}

function signInCentral() {
  useAuthStore.setState({ isAuthenticated: true, token: centralToken(2), syncKey: SYNC_KEY, user: { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0 } });
}

function signInLocal(token: string) {
  useAuthStore.setState({ isAuthenticated: true, token, serverUrl: REALM, syncKey: null, user: { id: 7, username: 'bob', accountType: 'local', permissions: 0 } });
}

/** Opens a stored `encryptedContent` with Node's own AES-GCM: the format other clients read. */
function nodeOpen(key: Buffer, encrypted: string): unknown {
  const { content, iv } = JSON.parse(encrypted) as { content: string; iv: string };
  const data = Buffer.from(content, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(iv, 'base64'));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8'));
}

const store = () => usePersonalNotesStore.getState();

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  usePersonalNotesStore.getState().reset();
});

afterEach(() => {
  axios.defaults.adapter = realAdapter;
  useAuthStore.setState({ isAuthenticated: false, token: null, user: null, syncKey: null, serverUrl: null });
  vi.unstubAllGlobals();
});

describe('personal notes of a central account', () => {
  it('seals with SHA-256 of syncKey + ":notes" in the stored {content, iv} form, and never stores the body', async () => {
    signInCentral();
    const { notes } = notesServer();
    const made = await store().createNote('Groceries', 'milk and eggs');
    expect(made).toMatchObject({ id: 'n1', title: 'Groceries', lockType: null });
    const stored = notes.get('n1')!;
    expect(stored.encryptedContent).not.toContain('milk');
    const key = createHash('sha256').update(`${SYNC_KEY}:notes`).digest();
    expect(nodeOpen(key, stored.encryptedContent)).toEqual({ title: 'Groceries', body: 'milk and eggs', version: 1 });
    expect(await store().loadNoteContent('n1')).toEqual({ title: 'Groceries', body: 'milk and eggs' });
  });

  it('gives every PIN save a salt of its own, sent each time, and each stored state opens with the PIN', async () => {
    signInCentral();
    const { notes, seen } = notesServer();
    const made = await store().createNote('Secret', 'first', { pin: '1234' });
    const firstSalt = notes.get(made!.id)!.lockSalt!;
    expect(await store().loadNoteContent(made!.id, { pin: '1234' })).toEqual({ title: 'Secret', body: 'first' });

    expect(await store().updateNote(made!.id, 'Secret', 'second', { pin: '1234' })).toBe(true);
    const put = seen.find((r) => r.method === 'PUT')!.body as StoredNote;
    expect(put.lockType).toBe('pin');
    expect(put.lockSalt).toBeTruthy();
    expect(put.lockSalt).not.toBe(firstSalt);
    expect(await store().loadNoteContent(made!.id, { pin: '1234' })).toEqual({ title: 'Secret', body: 'second' });

    // and Node's PBKDF2 over the stored salt opens it too
    const stored = notes.get(made!.id)!;
    const key = pbkdf2Sync('1234', Buffer.from(stored.lockSalt!, 'base64'), 100_000, 32, 'sha256');
    expect(nodeOpen(key, stored.encryptedContent)).toMatchObject({ body: 'second' });
    expect(store().notes[0]).toMatchObject({ lockType: 'pin', lockSalt: stored.lockSalt });
  });

  it('reports a wrong PIN as such and leaves error unset', async () => {
    signInCentral();
    notesServer();
    const made = await store().createNote('Secret', 'body', { pin: '1234' });
    expect(await store().openNoteContent(made!.id, { pin: '9999' })).toEqual({ ok: false, reason: 'wrong-pin' });
    expect(await store().loadNoteContent(made!.id, { pin: '9999' })).toBeNull();
    expect(store().error).toBeNull();
  });

  it('refuses to save a PIN note without its PIN (it would fall to the account key)', async () => {
    signInCentral();
    const { notes, seen } = notesServer();
    const made = await store().createNote('Secret', 'body', { pin: '1234' });
    const before = notes.get(made!.id)!.encryptedContent;
    expect(await store().updateNote(made!.id, 'Secret', 'changed')).toBe(false);
    expect(store().error).toBe('Failed to update note');
    expect(seen.some((r) => r.method === 'PUT')).toBe(false);
    expect(notes.get(made!.id)!.encryptedContent).toBe(before);
    // removing the lock is a save with the account key, and says so
    expect(await store().updateNote(made!.id, 'Open', 'changed', { removeLock: true })).toBe(true);
    expect(seen.find((r) => r.method === 'PUT')!.body).toMatchObject({ lockType: null, lockSalt: null });
    expect(await store().loadNoteContent(made!.id)).toEqual({ title: 'Open', body: 'changed' });
  });

  it('sends the authenticator code for a 2FA note and reports a refusal', async () => {
    signInCentral();
    const { seen } = notesServer({ totp: '123456' });
    const made = await store().createNote('Codes', 'body', { use2fa: true });
    expect(made!.lockType).toBe('2fa');
    expect(await store().openNoteContent(made!.id, { totpCode: '000000' })).toMatchObject({ ok: false, reason: 'failed', status: 403 });
    expect(store().error).toBe('Failed to load note');
    expect(seen.at(-1)!.headers['x-totp-code']).toBe('000000');
    expect(await store().loadNoteContent(made!.id, { totpCode: '123456' })).toEqual({ title: 'Codes', body: 'body' });
  });

  it('drops an answer that arrives after a reset', async () => {
    signInCentral();
    notesServer();
    await store().createNote('One', 'a');
    const loading = store().fetchNotes();
    store().reset();
    await loading;
    expect(store().notes).toEqual([]);
  });
});

describe('personal notes of a local account', () => {
  it('makes a key of its own for the account on this device, and re-keys an old token-bound note at its next save', async () => {
    const token = makeToken({ id: 7, username: 'bob', account_type: 'local' });
    signInLocal(token);
    const { notes, seen } = notesServer();
    // a note stored in the old form, bound to the token in use
    const old = await sealNote(await tokenNotesKey('7', token), { title: 'Old', body: 'from before' });
    notes.set('old', { id: 'old', title: 'Old', encryptedContent: old, lockType: null, lockSalt: null });
    await store().fetchNotes();
    expect(await store().loadNoteContent('old')).toEqual({ title: 'Old', body: 'from before' });
    expect(seen.every((r) => r.url.startsWith(REALM) && r.headers.authorization === `Bearer ${token}`)).toBe(true);

    expect(await store().updateNote('old', 'Old', 'kept here')).toBe(true);
    const kept = localStorage.getItem(localNotesKeyName(REALM, '7'));
    expect(kept && Buffer.from(kept, 'base64')).toHaveLength(32);
    const key = Buffer.from(kept!, 'base64');
    expect(nodeOpen(key, notes.get('old')!.encryptedContent)).toMatchObject({ body: 'kept here' });

    // the next session's token no longer matters
    signInLocal(makeToken({ id: 7, username: 'bob', account_type: 'local', iat: 2 }));
    expect(await store().loadNoteContent('old')).toEqual({ title: 'Old', body: 'kept here' });
    expect(await storedNotesKey(kept!)).not.toBeNull();
  });
});
