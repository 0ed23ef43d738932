// The local cache of conversation secrets: one local storage entry per
// conversation and key version, base64 of the 32 secret bytes.
// Kept free of the encryption chunk: sign-out forgets secrets without loading it.
import { fromBase64 } from '../crypto/encoding';
import { readItem, writeItem } from '../lib/storage';
import { STORAGE_KEY_PREFIXES, dmConversationSecretKey } from '../lib/storageKeys';

const CONVERSATION_SECRET_PREFIX = STORAGE_KEY_PREFIXES.dmConversationSecret;
const conversationSecretKey = (conversationId: string, keyVersion: number): string => dmConversationSecretKey(conversationId, String(keyVersion));

export function cachedSecret(conversationId: string, keyVersion: number): string | null {
  const value = readItem(conversationSecretKey(conversationId, keyVersion));
  return value && fromBase64(value)?.length === 32 ? value : null;
}

export function cacheSecret(conversationId: string, keyVersion: number, secret: string): void {
  writeItem(conversationSecretKey(conversationId, keyVersion), secret);
}

/** Deletes every cached secret (sign-out, removal of this device); the server gives them back to a trusted device. */
export function forgetCachedSecrets(): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key?.startsWith(CONVERSATION_SECRET_PREFIX)) keys.push(key);
    }
    for (const key of keys) localStorage.removeItem(key);
  } catch {
    // no storage: nothing was cached
  }
}
