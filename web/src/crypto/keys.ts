// Key derivations. Message keys are derived once per conversation secret and
// kept (as non-extractable keys) for the life of the page; wrapping and preview
// keys come from fresh ephemeral pairs and are never kept.
import { x25519 } from '@noble/curves/ed25519.js';
import { fromBase64, toBase64, utf8 } from './encoding';

export const DM_MESSAGE_INFO = 'vantoria:dm:v2';
export const DM_WRAP_INFO_PREFIX = 'vantoria:dm-wrap:v1:';
export const PREVIEW_INFO = 'vantoria:notification-preview:v1';

export const KEY_BYTES = 32;
export const IV_BYTES = 12;
export const TAG_BYTES = 16;

export const dmWrapInfo = (keyVersion: number): string => `${DM_WRAP_INFO_PREFIX}${keyVersion}`;

const AES_GCM = { name: 'AES-GCM', length: 256 } as const;
const USES: KeyUsage[] = ['encrypt', 'decrypt'];

/** HKDF-SHA-256 of `ikm` into an AES-256-GCM key. */
export async function hkdfAesKey(ikm: Uint8Array<ArrayBuffer>, salt: string, info: string): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', ikm, 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey({ name: 'HKDF', hash: 'SHA-256', salt: utf8(salt), info: utf8(info) }, base, AES_GCM, false, USES);
}

function rawAesKey(bytes: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', bytes, AES_GCM, false, USES);
}

// A small bounded cache of derived keys; a failed derivation is not kept.
const CACHE_LIMIT = 512;
const cache = new Map<string, Promise<CryptoKey>>();

function cached(id: string, make: () => Promise<CryptoKey>): Promise<CryptoKey> {
  const hit = cache.get(id);
  if (hit) {
    cache.delete(id);
    cache.set(id, hit);
    return hit;
  }
  const made = make();
  cache.set(id, made);
  made.catch(() => {
    if (cache.get(id) === made) cache.delete(id);
  });
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  return made;
}

/** Drops every kept key (sign-out). */
export function clearDerivedKeys(): void {
  cache.clear();
}

/** Format-2 message key of a conversation secret (32 bytes). */
export function messageKey(secret: Uint8Array<ArrayBuffer>, conversationId: string): Promise<CryptoKey> {
  return cached(`m\u0000${conversationId}\u0000${toBase64(secret)}`, () => hkdfAesKey(secret, conversationId, DM_MESSAGE_INFO));
}

/** Format-1 key: SHA-256 of the conversation id. */
export function legacyKey(conversationId: string): Promise<CryptoKey> {
  return cached(`l\u0000${conversationId}`, async () => rawAesKey(new Uint8Array(await crypto.subtle.digest('SHA-256', utf8(conversationId)))));
}

/** Group key: the 32 key bytes used as they are. */
export function groupKey(material: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  return cached(`g\u0000${toBase64(material)}`, () => rawAesKey(material));
}

/** A new X25519 private key (32 random bytes, base64; the curve code clamps on use). */
export function newPrivateKey(): string {
  return toBase64(x25519.utils.randomSecretKey());
}

/** The X25519 public key of a base64 private key, as base64. Throws on a key that is not 32 bytes. */
export function publicKeyOf(privateKey: string): string {
  const bytes = fromBase64(privateKey);
  if (!bytes || bytes.length !== KEY_BYTES) throw new Error('Invalid private key');
  return toBase64(x25519.getPublicKey(bytes));
}

/** X25519 shared secret; null for a key of the wrong size or a low-order point (all-zero result). */
export function sharedSecret(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array<ArrayBuffer> | null {
  if (privateKey.length !== KEY_BYTES || publicKey.length !== KEY_BYTES) return null;
  try {
    return new Uint8Array(x25519.getSharedSecret(privateKey, publicKey));
  } catch {
    return null;
  }
}

/** A fresh ephemeral pair and its shared secret with `publicKey`; null when the public key is unusable. */
export function ephemeralAgreement(publicKey: Uint8Array): { epk: Uint8Array; shared: Uint8Array<ArrayBuffer> } | null {
  const secret = x25519.utils.randomSecretKey();
  const shared = sharedSecret(secret, publicKey);
  const epk = x25519.getPublicKey(secret);
  secret.fill(0);
  return shared ? { epk, shared } : null;
}
