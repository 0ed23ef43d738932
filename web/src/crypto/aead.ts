// AES-256-GCM with a fresh 12-byte IV, the 16-byte tag appended, no additional data.
import { IV_BYTES, TAG_BYTES } from './keys';
import { fromBase64, randomBytes, toBase64 } from './encoding';

export interface Sealed {
  iv: string;
  ciphertext: string;
}

export async function seal(key: CryptoKey, plaintext: Uint8Array<ArrayBuffer>): Promise<Sealed> {
  const iv = randomBytes(IV_BYTES);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plaintext);
  return { iv: toBase64(iv), ciphertext: toBase64(new Uint8Array(sealed)) };
}

/** The plaintext, or null when the IV or ciphertext is malformed or the tag does not verify. */
export async function open(key: CryptoKey, iv: unknown, ciphertext: unknown): Promise<Uint8Array | null> {
  const ivBytes = fromBase64(iv);
  const data = fromBase64(ciphertext);
  if (!ivBytes || ivBytes.length !== IV_BYTES || !data || data.length < TAG_BYTES) return null;
  try {
    return new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv: ivBytes }, key, data));
  } catch {
    return null;
  }
}
