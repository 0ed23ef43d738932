// Records sealed to one device's X25519 key with a fresh ephemeral pair: the
// wrapped conversation secret (for the device's DM key) and the notification
// preview envelope (for its notification key).
import { open, seal } from './aead';
import { fromBase64, fromUtf8, isFiniteNumber, isObject, parseObject, toBase64, utf8 } from './encoding';
import { dmWrapInfo, ephemeralAgreement, hkdfAesKey, KEY_BYTES, PREVIEW_INFO, sharedSecret } from './keys';
import { ANONYMOUS_SENDER, ATTACHMENT_PREVIEW, DM_ERRORS } from './texts';

/** The sealed record: `v` 1, the ephemeral public key, IV and ciphertext (base64). */
export interface SealedRecord {
  v: 1;
  epk: string;
  iv: string;
  ciphertext: string;
}

function publicKeyBytes(publicKey: string): Uint8Array {
  const bytes = fromBase64(publicKey);
  if (!bytes || bytes.length !== KEY_BYTES) throw new Error('Invalid device public key');
  return bytes;
}

async function sealTo(publicKey: string, salt: string, info: string, plaintext: Uint8Array<ArrayBuffer>): Promise<SealedRecord> {
  const agreement = ephemeralAgreement(publicKeyBytes(publicKey));
  if (!agreement) throw new Error('Invalid device public key');
  const key = await hkdfAesKey(agreement.shared, salt, info);
  agreement.shared.fill(0);
  const { iv, ciphertext } = await seal(key, plaintext);
  return { v: 1, epk: toBase64(agreement.epk), iv, ciphertext };
}

async function openFrom(record: SealedRecord, privateKey: string, salt: string, info: string): Promise<Uint8Array | null> {
  const priv = fromBase64(privateKey);
  const epk = fromBase64(record.epk);
  if (!priv || !epk) return null;
  const shared = sharedSecret(priv, epk);
  priv.fill(0);
  if (!shared) return null;
  const key = await hkdfAesKey(shared, salt, info);
  shared.fill(0);
  return open(key, record.iv, record.ciphertext);
}

/** The object of a sealed record given as an object or as its JSON text. */
const asRecord = (value: unknown) => (typeof value === 'string' ? parseObject(value) : isObject(value) ? value : null);

/** A sealed record of version 1 with its three texts, or null. */
function readSealed(record: Record<string, unknown> | null): SealedRecord | null {
  if (!record || record.v !== 1) return null;
  const { epk, iv, ciphertext } = record;
  if (typeof epk !== 'string' || typeof iv !== 'string' || typeof ciphertext !== 'string') return null;
  return { v: 1, epk, iv, ciphertext };
}

// Conversation secrets.

/** A new random 32-byte conversation secret, base64. */
export function newConversationSecret(): string {
  return toBase64(crypto.getRandomValues(new Uint8Array(KEY_BYTES)));
}

export interface WrapContext {
  conversationId: string;
  keyVersion: number;
}

/**
 * Wraps a conversation secret for one device's DM public key. Answers the JSON text of the wrapped record, the form
 * `wrappedConversationSecret` is sent in. Throws on an unusable public key or secret.
 */
export async function wrapConversationSecret(secret: string, devicePublicKey: string, context: WrapContext): Promise<string> {
  const bytes = fromBase64(secret);
  if (!bytes || bytes.length !== KEY_BYTES) throw new Error('Invalid conversation secret');
  if (!Number.isInteger(context.keyVersion) || context.keyVersion < 1) throw new Error('Invalid key version');
  const record = await sealTo(devicePublicKey, context.conversationId, dmWrapInfo(context.keyVersion), bytes);
  return JSON.stringify(record);
}

export interface WrappedKey {
  deviceId: string;
  wrappedConversationSecret: string;
}

/** The `wrappedKeys` of a POST ".../keys": the secret wrapped for each device. */
export async function wrapForDevices(
  secret: string,
  devices: readonly { id: string; dmPublicKey: string }[],
  context: WrapContext,
): Promise<WrappedKey[]> {
  return Promise.all(
    devices.map(async (d) => ({ deviceId: d.id, wrappedConversationSecret: await wrapConversationSecret(secret, d.dmPublicKey, context) })),
  );
}

export type Unwrapped = { ok: true; secret: string } | { ok: false; error: string };

/**
 * Unwraps `wrappedConversationSecret` (the record or its JSON text) with this device's DM private key. Never throws:
 * a record of another version answers "Unsupported wrapped DM key version"; any other failure means this device has
 * no usable key, "No v2 DM key available for this device".
 */
export async function unwrapConversationSecret(wrapped: unknown, dmPrivateKey: string, context: WrapContext): Promise<Unwrapped> {
  const object = asRecord(wrapped);
  if (object && object.v !== 1) return { ok: false, error: DM_ERRORS.unsupportedWrap };
  const record = readSealed(object);
  if (!record || !Number.isInteger(context.keyVersion) || context.keyVersion < 1) return { ok: false, error: DM_ERRORS.noKey };
  const secret = await openFrom(record, dmPrivateKey, context.conversationId, dmWrapInfo(context.keyVersion));
  if (!secret || secret.length !== KEY_BYTES) return { ok: false, error: DM_ERRORS.noKey };
  return { ok: true, secret: toBase64(secret) };
}

// Notification previews.

export interface PreviewPlaintext {
  type: 'dm_message';
  conversationId: string;
  senderId: string;
  senderDisplayName: string;
  preview: string;
  createdAt: number;
}

export interface PreviewEnvelope {
  deviceId: string;
  encryptedPayload: string;
}

export const PREVIEW_MAX_CHARS = 200;

/** The preview of a message: its text trimmed and cut to 200 characters, or "(attachment)" without text. */
export function previewOf(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return ATTACHMENT_PREVIEW;
  // Cut by code points, so a pair of surrogates is never split.
  const chars = Array.from(trimmed);
  return chars.length > PREVIEW_MAX_CHARS ? chars.slice(0, PREVIEW_MAX_CHARS).join('') : trimmed;
}

/** "{display name} - @{username}" when both exist and differ ignoring case, else "@{username}", else "New message". */
export function previewSenderName(displayName: string | null | undefined, username: string | null | undefined): string {
  const display = displayName?.trim() ?? '';
  const user = username?.trim() ?? '';
  if (user === '') return ANONYMOUS_SENDER;
  if (display !== '' && display.toLowerCase() !== user.toLowerCase()) return `${display} - @${user}`;
  return `@${user}`;
}

export interface PreviewInput {
  conversationId: string;
  senderId: string;
  displayName?: string | null;
  username?: string | null;
  text?: string | null;
  nowMs?: number;
}

export function buildPreviewPlaintext(input: PreviewInput): PreviewPlaintext {
  return {
    type: 'dm_message',
    conversationId: input.conversationId,
    senderId: input.senderId,
    senderDisplayName: previewSenderName(input.displayName, input.username),
    preview: previewOf(input.text),
    createdAt: Math.floor((input.nowMs ?? Date.now()) / 1000),
  };
}

/** Seals a preview for one recipient device's notification key. Throws on an unusable public key. */
export async function sealPreviewEnvelope(
  plaintext: PreviewPlaintext,
  device: { id: string; notificationPublicKey: string },
): Promise<PreviewEnvelope> {
  const record = await sealTo(device.notificationPublicKey, device.id, PREVIEW_INFO, utf8(JSON.stringify(plaintext)));
  return { deviceId: device.id, encryptedPayload: JSON.stringify(record) };
}

export interface PreviewOpenContext {
  deviceId: string;
  notificationPrivateKey: string;
  /** When the envelope arrived for a known conversation, a preview naming another one is refused. */
  conversationId?: string;
}

/** Opens an envelope's `encryptedPayload` addressed to this device; anything unreadable yields null. Never throws. */
export async function openPreviewEnvelope(encryptedPayload: unknown, context: PreviewOpenContext): Promise<PreviewPlaintext | null> {
  const record = readSealed(asRecord(encryptedPayload));
  if (!record || !record.epk || !record.iv || !record.ciphertext) return null;
  const bytes = await openFrom(record, context.notificationPrivateKey, context.deviceId, PREVIEW_INFO);
  if (!bytes) return null;
  let value: unknown;
  try {
    value = JSON.parse(fromUtf8(bytes));
  } catch {
    return null;
  }
  if (!isObject(value) || value.type !== 'dm_message' || typeof value.conversationId !== 'string') return null;
  if (context.conversationId !== undefined && value.conversationId !== context.conversationId) return null;
  return {
    type: 'dm_message',
    conversationId: value.conversationId,
    senderId: typeof value.senderId === 'string' ? value.senderId : '',
    senderDisplayName: typeof value.senderDisplayName === 'string' ? value.senderDisplayName : ANONYMOUS_SENDER,
    preview: typeof value.preview === 'string' ? value.preview : '',
    createdAt: isFiniteNumber(value.createdAt) ? value.createdAt : 0,
  };
}
