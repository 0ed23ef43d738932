// Encryption of personal notes. The plaintext is the JSON {title, body,
// version: 1}, sealed with AES-256-GCM (a fresh 12-byte IV, the tag appended)
// and stored as the JSON text {content, iv}, both standard base64.
//
// Keys: a central account's notes key is SHA-256 of `syncKey` + ":notes"; a PIN
// key is PBKDF2-SHA-256 over the PIN with 16 random bytes of salt made for each
// save. The stored record carries no iteration count, so it stays 100,000.
import { fromBase64, fromUtf8, isObject, parseObject, randomBytes, toBase64, utf8 } from '../crypto/encoding';

export const PIN_ITERATIONS = 100_000;
export const SALT_BYTES = 16;
const IV_BYTES = 12;
const TAG_BYTES = 16;
const AES = { name: 'AES-GCM', length: 256 } as const;

export interface NotePlaintext {
  title: string;
  body: string;
}

async function rawKey(bytes: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', bytes, AES, false, ['encrypt', 'decrypt']);
}

/** The notes key of a central account. */
export async function accountNotesKey(syncKey: string): Promise<CryptoKey> {
  return rawKey(new Uint8Array(await crypto.subtle.digest('SHA-256', utf8(`${syncKey}:notes`))));
}

/** The key notes of a local account were once stored with: tied to the session token then in use. */
export async function tokenNotesKey(userId: string, token: string): Promise<CryptoKey> {
  return rawKey(new Uint8Array(await crypto.subtle.digest('SHA-256', utf8(`${userId}:${token}:notes`))));
}

/** A key from 32 stored bytes (base64); null when the text is not such a key. */
export async function storedNotesKey(text: string): Promise<CryptoKey | null> {
  const bytes = fromBase64(text);
  return bytes && bytes.length === 32 ? rawKey(bytes) : null;
}

export const newStoredKey = (): string => toBase64(randomBytes(32));
export const newSalt = (): string => toBase64(randomBytes(SALT_BYTES));

/** The PIN key for a base64 salt; null when the salt is not 16 bytes of base64. */
export async function pinNotesKey(pin: string, salt: string): Promise<CryptoKey | null> {
  const saltBytes = fromBase64(salt);
  if (!saltBytes || saltBytes.length !== SALT_BYTES) return null;
  const base = await crypto.subtle.importKey('raw', utf8(pin), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes, iterations: PIN_ITERATIONS }, base, AES, false, ['encrypt', 'decrypt']);
}

/** Seals the note: answers the JSON text stored as `encryptedContent`. */
export async function sealNote(key: CryptoKey, note: NotePlaintext): Promise<string> {
  const iv = randomBytes(IV_BYTES);
  const plain = utf8(JSON.stringify({ title: note.title, body: note.body, version: 1 }));
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain));
  return JSON.stringify({ content: toBase64(sealed), iv: toBase64(iv) });
}

/**
 * Opens `encryptedContent` (the JSON text, or the object a server handed back
 * parsed). Null when it is malformed, the key is wrong or the data damaged.
 */
export async function openNote(key: CryptoKey, encrypted: unknown): Promise<NotePlaintext | null> {
  const record = isObject(encrypted) ? encrypted : parseObject(encrypted);
  const iv = fromBase64(record?.iv);
  const data = fromBase64(record?.content);
  if (!iv || iv.length !== IV_BYTES || !data || data.length < TAG_BYTES) return null;
  let text: string;
  try {
    text = fromUtf8(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, data));
  } catch {
    return null;
  }
  const plain = parseObject(text);
  if (!plain) return null;
  return { title: typeof plain.title === 'string' ? plain.title : '', body: typeof plain.body === 'string' ? plain.body : '' };
}
