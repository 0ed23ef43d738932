import * as v from 'valibot';

// The realm list, encrypted for the central server: AES-GCM with a 256-bit
// key made by SHA-256 of the account's `syncKey`, a fresh 12-byte IV per
// upload, the 16-byte tag appended to the ciphertext, both sent as base64.

export interface SyncRecord {
  servers: unknown[];
  layout: unknown[] | null;
  folders: unknown[] | null;
}

export interface EncryptedList {
  payload: string;
  iv: string;
}

export const SYNC_DEBOUNCE_MS = 2_000;

const encoder = new TextEncoder();

export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export function hasWebCrypto(): boolean {
  try {
    return typeof globalThis.crypto?.subtle?.importKey === 'function' && typeof globalThis.crypto.getRandomValues === 'function';
  } catch {
    return false;
  }
}

async function listKey(syncKey: string): Promise<CryptoKey> {
  const digest = await crypto.subtle.digest('SHA-256', encoder.encode(syncKey));
  return crypto.subtle.importKey('raw', digest, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

/** Encrypts the record; `iv` is only given by tests. */
export async function encryptList(record: SyncRecord, syncKey: string, iv?: Uint8Array<ArrayBuffer>): Promise<EncryptedList> {
  const nonce = iv ?? crypto.getRandomValues(new Uint8Array(12));
  const key = await listKey(syncKey);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce }, key, encoder.encode(JSON.stringify(record)));
  return { payload: bytesToBase64(new Uint8Array(sealed)), iv: bytesToBase64(nonce) };
}

/** Decrypts and parses; throws when the key is wrong or the data damaged. */
export async function decryptList(list: EncryptedList, syncKey: string): Promise<unknown> {
  const key = await listKey(syncKey);
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: base64ToBytes(list.iv) }, key, base64ToBytes(list.payload));
  return JSON.parse(new TextDecoder().decode(plain)) as unknown;
}

const list = v.array(v.unknown());
const listOrNull = v.optional(v.fallback(v.nullable(list), null), null);
const SyncRecordSchema = v.union([
  v.pipe(
    list,
    v.transform((servers): SyncRecord => ({ servers, layout: null, folders: null })),
  ),
  v.object({ servers: list, layout: listOrNull, folders: listOrNull }),
]);
const text = v.pipe(v.string(), v.nonEmpty());
const EncryptedListSchema = v.object({ payload: text, iv: text });

/** The record in a decrypted value: an object with a `servers` array, or a bare array of entries. Else null. */
export function readSyncRecord(value: unknown): SyncRecord | null {
  const r = v.safeParse(SyncRecordSchema, value);
  return r.success ? r.output : null;
}

/** The reply of GET "/api/servers": the encrypted list, or null when the server holds none. */
export function readEncryptedList(reply: unknown): EncryptedList | null {
  const r = v.safeParse(EncryptedListSchema, reply);
  return r.success ? r.output : null;
}

export interface ListUploaderDeps {
  /** Sends the encrypted list (central POST "/api/servers/sync"). */
  send: (list: EncryptedList) => Promise<unknown>;
  /** The key when the user may upload now (central user with a token and `syncKey`), else null. */
  syncKey: () => string | null;
  delayMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  encrypt?: (record: SyncRecord, syncKey: string) => Promise<EncryptedList>;
}

/**
 * Debounced upload of the latest record: each change restarts the timer and
 * only the last record goes out. Uploads stay held while the server's copy
 * has not been read successfully in this page (`hold`), so a list that could
 * not be fetched or decrypted is never written over.
 */
export function createListUploader(deps: ListUploaderDeps) {
  const delay = deps.delayMs ?? SYNC_DEBOUNCE_MS;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const encrypt = deps.encrypt ?? encryptList;
  let pending: SyncRecord | null = null;
  let timer: unknown = null;
  let held = true;

  async function fire(): Promise<void> {
    timer = null;
    const record = pending;
    pending = null;
    if (!record || held) return;
    const key = deps.syncKey();
    if (!key || !hasWebCrypto()) return;
    try {
      await deps.send(await encrypt(record, key));
    } catch {
      // a failed upload is retried by the next change
    }
  }

  return {
    schedule(record: SyncRecord): void {
      if (held) return;
      pending = record;
      if (timer !== null) clearTimer(timer);
      timer = setTimer(() => void fire(), delay);
    },
    /** Holds uploads (a load is running or failed) and drops any pending one. */
    hold(): void {
      held = true;
      pending = null;
      if (timer !== null) clearTimer(timer);
      timer = null;
    },
    /** A load of the server's copy succeeded: uploads may go out again. */
    release(): void {
      held = false;
    },
    isHeld: () => held,
    hasPending: () => pending !== null,
  };
}

