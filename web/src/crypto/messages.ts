// Direct-message payloads (format 2 under the conversation secret, the older
// format 1 under a key anyone knowing the conversation id can make) and group
// payloads under server-issued group keys.
import { open, seal } from './aead';
import { fromBase64, fromUtf8, isFiniteNumber, isObject, parseObject, utf8 } from './encoding';
import { groupKey, KEY_BYTES, legacyKey, messageKey } from './keys';
import { sliceTimer, yieldToPage } from '../lib/yieldToPage';
import { DM_ERRORS, missingGroupKeyError, missingGroupKeyText, undecryptableGroupText } from './texts';

export interface Format2Payload {
  v: 2;
  alg: 'aes-256-gcm';
  kid: number;
  iv: string;
  ciphertext: string;
  createdAt: number;
}

/** Format 1 and the group payload share this shape. */
export interface Format1Payload {
  content: string;
  iv: string;
  nonce: number;
  timestamp: number;
}

export type PayloadFormat = 1 | 2;

export function readFormat2(value: unknown): Format2Payload | null {
  if (!isObject(value)) return null;
  const { v, alg, kid, iv, ciphertext, createdAt } = value;
  if (v !== 2 || alg !== 'aes-256-gcm' || !Number.isInteger(kid)) return null;
  if (typeof iv !== 'string' || typeof ciphertext !== 'string' || !isFiniteNumber(createdAt)) return null;
  return { v, alg, kid: kid as number, iv, ciphertext, createdAt };
}

export function readFormat1(value: unknown): Format1Payload | null {
  if (!isObject(value)) return null;
  const { content, iv, nonce, timestamp } = value;
  if (typeof content !== 'string' || content === '' || typeof iv !== 'string' || iv === '') return null;
  if (!isFiniteNumber(nonce) || !isFiniteNumber(timestamp)) return null;
  return { content, iv, nonce, timestamp };
}

/** Which format an encrypted payload text is in, or null for neither. */
export function payloadFormat(text: unknown): PayloadFormat | null {
  const value = parseObject(text);
  if (readFormat2(value)) return 2;
  if (readFormat1(value)) return 1;
  return null;
}

const seconds = (ms: number): number => Math.floor(ms / 1000);

/** The conversation secret (base64) and its key version. */
export interface ConversationKey {
  secret: string;
  version: number;
}

function secretBytes(secret: unknown): Uint8Array<ArrayBuffer> | null {
  const bytes = fromBase64(secret);
  return bytes && bytes.length === KEY_BYTES ? bytes : null;
}

export async function encryptFormat2(text: string, conversationId: string, key: ConversationKey, nowMs = Date.now()): Promise<string> {
  const secret = secretBytes(key.secret);
  if (!secret || !Number.isInteger(key.version) || key.version < 1) throw new Error(DM_ERRORS.noKey);
  const { iv, ciphertext } = await seal(await messageKey(secret, conversationId), utf8(text));
  const payload: Format2Payload = { v: 2, alg: 'aes-256-gcm', kid: key.version, iv, ciphertext, createdAt: seconds(nowMs) };
  return JSON.stringify(payload);
}

export async function encryptFormat1(text: string, conversationId: string, nowMs = Date.now()): Promise<string> {
  const { iv, ciphertext } = await seal(await legacyKey(conversationId), utf8(text));
  const payload: Format1Payload = { content: ciphertext, iv, nonce: nowMs, timestamp: seconds(nowMs) };
  return JSON.stringify(payload);
}

/** A new or edited message: format 2 with the conversation key when there is one, else format 1. */
export async function encryptDirectMessage(
  text: string | null | undefined,
  conversationId: string,
  key: ConversationKey | null,
  nowMs = Date.now(),
): Promise<{ encryptedPayload: string; format: PayloadFormat }> {
  const plain = text ?? '';
  if (key) return { encryptedPayload: await encryptFormat2(plain, conversationId, key, nowMs), format: 2 };
  return { encryptedPayload: await encryptFormat1(plain, conversationId, nowMs), format: 1 };
}

export type Decrypted =
  | { ok: true; text: string; format: PayloadFormat | null }
  | { ok: false; error: string; format: PayloadFormat | null };

/** The secret (base64) of a key version, or null when this device has none. */
export type SecretLookup = (keyVersion: number) => Promise<string | null> | string | null;

const failed = (error: string, format: PayloadFormat | null): Decrypted => ({ ok: false, error, format });

function decodeText(bytes: Uint8Array | null, format: PayloadFormat): Decrypted {
  if (!bytes) return failed(DM_ERRORS.decryptFailed, format);
  try {
    return { ok: true, text: fromUtf8(bytes), format };
  } catch {
    return failed(DM_ERRORS.decryptFailed, format);
  }
}

/** The format-2 message key of a key version, or null when this device has no secret for it. */
type MessageKeyLookup = (keyVersion: number) => Promise<CryptoKey | null>;

function messageKeyLookup(conversationId: string, secretFor: SecretLookup): MessageKeyLookup {
  return async (keyVersion) => {
    let secret: Uint8Array<ArrayBuffer> | null;
    try {
      secret = secretBytes(await secretFor(keyVersion));
    } catch {
      secret = null;
    }
    return secret ? messageKey(secret, conversationId) : null;
  };
}

async function decryptWith(payload: unknown, conversationId: string, keyFor: MessageKeyLookup): Promise<Decrypted> {
  if (payload === null || payload === undefined || payload === '') return { ok: true, text: '', format: null };
  const value = parseObject(payload);
  if (value && value.v === 2) {
    const record = readFormat2(value);
    if (!record) return failed(DM_ERRORS.invalidV2, 2);
    const key = await keyFor(record.kid);
    if (!key) return failed(DM_ERRORS.noKey, 2);
    return decodeText(await open(key, record.iv, record.ciphertext), 2);
  }
  const record = readFormat1(value);
  if (!record) return failed(DM_ERRORS.invalidV1, null);
  return decodeText(await open(await legacyKey(conversationId), record.iv, record.content), 1);
}

/**
 * Decrypts the `encryptedPayload` of a direct message of `conversationId`. Never throws: a failure answers the
 * error text, and a success answers the format it read (an empty payload reads as the empty text, format null).
 */
export function decryptDirectMessage(payload: unknown, conversationId: string, secretFor: SecretLookup): Promise<Decrypted> {
  return decryptWith(payload, conversationId, messageKeyLookup(conversationId, secretFor));
}

/** Messages decrypted at once before the page may get its turn. */
export const DECRYPT_CHUNK = 50;
/** Work time after which a run of chunks gives the page its turn (ms). */
export const DECRYPT_SLICE_MS = 12;

/**
 * Decrypts many payloads of one conversation, answering in their order, as `decryptDirectMessage` each: every key
 * version's secret is looked up and its key made once for the whole list, and the work runs in chunks of
 * `DECRYPT_CHUNK` with `pause` (the page's turn) between them once `DECRYPT_SLICE_MS` of work have passed.
 */
export async function decryptDirectMessages(
  payloads: readonly unknown[],
  conversationId: string,
  secretFor: SecretLookup,
  pause: () => Promise<void> = yieldToPage,
): Promise<Decrypted[]> {
  const lookup = messageKeyLookup(conversationId, secretFor);
  const keys = new Map<number, Promise<CryptoKey | null>>();
  const keyFor: MessageKeyLookup = (version) => {
    let key = keys.get(version);
    if (!key) keys.set(version, (key = lookup(version)));
    return key;
  };
  const slice = sliceTimer(DECRYPT_SLICE_MS, pause);
  const out: Decrypted[] = [];
  for (let i = 0; i < payloads.length; i += DECRYPT_CHUNK) {
    if (i > 0 && slice.due()) await slice.pause();
    out.push(...(await Promise.all(payloads.slice(i, i + DECRYPT_CHUNK).map((p) => decryptWith(p, conversationId, keyFor)))));
  }
  return out;
}

// Group messages.

export interface GroupKey {
  keyVersion: number;
  keyMaterial: string;
}

/** The group keys in a reply of GET ".../keys" (`keys`: list); entries that are not keys are left out. */
export function readGroupKeys(reply: unknown): GroupKey[] {
  const list = isObject(reply) ? reply.keys : null;
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry: unknown) => {
    if (!isObject(entry) || !Number.isInteger(entry.keyVersion) || typeof entry.keyMaterial !== 'string') return [];
    return [{ keyVersion: entry.keyVersion as number, keyMaterial: entry.keyMaterial }];
  });
}

/** The key version of a group message: `key_version`, else `keyVersion`, else 1. */
export function groupMessageKeyVersion(message: { key_version?: unknown; keyVersion?: unknown }): number {
  for (const value of [message.key_version, message.keyVersion]) {
    if (Number.isInteger(value)) return value as number;
    if (typeof value === 'string' && /^\d+$/.test(value)) return Number(value);
  }
  return 1;
}

type GroupKeys = ReadonlyMap<number, string> | readonly GroupKey[];

function materialOf(keys: GroupKeys, version: number): string | undefined {
  if (Array.isArray(keys)) return (keys as readonly GroupKey[]).find((k) => k.keyVersion === version)?.keyMaterial;
  return (keys as ReadonlyMap<number, string>).get(version);
}

async function groupKeyOf(material: string): Promise<CryptoKey | null> {
  const bytes = fromBase64(material);
  return bytes && bytes.length === KEY_BYTES ? groupKey(bytes) : null;
}

/** Encrypts with the key of `activeKeyVersion`; throws "Missing group key v{n}" or "Invalid group key length". */
export async function encryptGroupMessage(
  text: string | null | undefined,
  keys: GroupKeys,
  activeKeyVersion: number,
  nowMs = Date.now(),
): Promise<{ encryptedPayload: string; keyVersion: number }> {
  const material = materialOf(keys, activeKeyVersion);
  if (material === undefined) throw new Error(missingGroupKeyError(activeKeyVersion));
  const key = await groupKeyOf(material);
  if (!key) throw new Error(DM_ERRORS.groupKeyLength);
  const { iv, ciphertext } = await seal(key, utf8(text ?? ''));
  const payload: Format1Payload = { content: ciphertext, iv, nonce: nowMs, timestamp: seconds(nowMs) };
  return { encryptedPayload: JSON.stringify(payload), keyVersion: activeKeyVersion };
}

export type GroupDecrypted = { ok: true; text: string } | { ok: false; error: string; text: string };

/** Decrypts a group message. Never throws: a failure carries its error and the bracketed text shown instead. */
export async function decryptGroupMessage(payload: unknown, keys: GroupKeys, keyVersion: number): Promise<GroupDecrypted> {
  if (payload === null || payload === undefined || payload === '') return { ok: true, text: '' };
  const material = materialOf(keys, keyVersion);
  if (material === undefined) return { ok: false, error: missingGroupKeyError(keyVersion), text: missingGroupKeyText(keyVersion) };
  const unreadable = (error: string): GroupDecrypted => ({ ok: false, error, text: undecryptableGroupText(keyVersion) });
  const key = await groupKeyOf(material);
  if (!key) return unreadable(DM_ERRORS.groupKeyLength);
  const record = readFormat1(parseObject(payload));
  if (!record) return unreadable(DM_ERRORS.invalidV1);
  const opened = decodeText(await open(key, record.iv, record.content), 1);
  return opened.ok ? { ok: true, text: opened.text } : unreadable(opened.error);
}
