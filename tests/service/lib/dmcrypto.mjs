// A second implementation of the direct-message and group wire formats on
// node:crypto alone, so the service can act as a user's device (wrap and unwrap
// conversation secrets, write and read format 1, format 2, group messages and
// preview envelopes) and check the client's records byte for byte. Nothing here
// shares code with the client. Keys and plaintext are never logged.
import {
  createCipheriv,
  createDecipheriv,
  createHash,
  createPrivateKey,
  createPublicKey,
  diffieHellman,
  hkdfSync,
  randomBytes,
} from 'node:crypto';

// Raw X25519 keys wrapped in DER so node:crypto can use them.
const PKCS8_PREFIX = Buffer.from('302e020100300506032b656e04220420', 'hex');
const SPKI_PREFIX = Buffer.from('302a300506032b656e032100', 'hex');

export const DM_MESSAGE_INFO = 'vantoria:dm:v2';
export const dmWrapInfo = (keyVersion) => `vantoria:dm-wrap:v1:${keyVersion}`;
export const PREVIEW_INFO = 'vantoria:notification-preview:v1';

const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export const b64 = (bytes) => Buffer.from(bytes).toString('base64');

/** Strict standard base64 (padding required); throws on anything else. */
export function unb64(text) {
  if (typeof text !== 'string' || !STRICT_BASE64.test(text)) throw new Error('bad base64');
  return Buffer.from(text, 'base64');
}

const utf8 = (text) => Buffer.from(text, 'utf8');

function privateKeyObject(raw) {
  if (raw.length !== 32) throw new Error('X25519 private key must be 32 bytes');
  return createPrivateKey({ key: Buffer.concat([PKCS8_PREFIX, raw]), format: 'der', type: 'pkcs8' });
}

function publicKeyObject(raw) {
  if (raw.length !== 32) throw new Error('X25519 public key must be 32 bytes');
  return createPublicKey({ key: Buffer.concat([SPKI_PREFIX, raw]), format: 'der', type: 'spki' });
}

/** X25519(priv, 9) for raw bytes. */
export function x25519PublicRaw(privRaw) {
  return createPublicKey(privateKeyObject(Buffer.from(privRaw))).export({ format: 'der', type: 'spki' }).subarray(SPKI_PREFIX.length);
}

/** X25519(priv, pub) for raw bytes; throws on a low-order public key. */
export function x25519Raw(privRaw, pubRaw) {
  return diffieHellman({ privateKey: privateKeyObject(Buffer.from(privRaw)), publicKey: publicKeyObject(Buffer.from(pubRaw)) });
}

/** A device key pair as the client stores and registers it: 32 random bytes (base64) and its public key. */
export function newDeviceKeys() {
  const priv = randomBytes(32);
  return { privateKey: b64(priv), publicKey: b64(x25519PublicRaw(priv)) };
}

export const publicKeyOf = (privateKey) => b64(x25519PublicRaw(unb64(privateKey)));

export function hkdf(ikm, salt, info) {
  return Buffer.from(hkdfSync('sha256', ikm, utf8(salt), utf8(info), 32));
}

export function aesGcmSeal(key, plaintext, iv = randomBytes(12)) {
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
  return { iv: b64(iv), ciphertext: b64(body) };
}

export function aesGcmOpen(key, ivText, dataText) {
  const iv = unb64(ivText);
  const data = unb64(dataText);
  if (iv.length !== 12) throw new Error('bad iv');
  if (data.length < 16) throw new Error('ciphertext shorter than its tag');
  const decipher = createDecipheriv('aes-256-gcm', key, iv);
  decipher.setAuthTag(data.subarray(data.length - 16));
  return Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]);
}

// Keys of the formats.

export const messageKeyV2 = (secretB64, conversationId) => hkdf(unb64(secretB64), conversationId, DM_MESSAGE_INFO);
export const messageKeyV1 = (conversationId) => createHash('sha256').update(utf8(conversationId)).digest();

function groupKeyBytes(keyMaterial) {
  const key = unb64(keyMaterial);
  if (key.length !== 32) throw new Error('Invalid group key length');
  return key;
}

const seconds = (ms) => Math.floor(ms / 1000);

// Sealed records (wrapped secrets and preview envelopes).

function sealTo(publicKey, salt, info, plaintext) {
  const e = randomBytes(32);
  const shared = x25519Raw(e, unb64(publicKey));
  return { v: 1, epk: b64(x25519PublicRaw(e)), ...aesGcmSeal(hkdf(shared, salt, info), plaintext) };
}

function openFrom(record, privateKey, salt, info) {
  const shared = x25519Raw(unb64(privateKey), unb64(record.epk));
  return aesGcmOpen(hkdf(shared, salt, info), record.iv, record.ciphertext);
}

const asObject = (value) => (typeof value === 'string' ? JSON.parse(value) : value);

export const newConversationSecret = () => b64(randomBytes(32));

/** The wrapped record (an object) of `secret` for a device's DM public key. */
export function wrapSecret(secret, devicePublicKey, { conversationId, keyVersion }) {
  const raw = unb64(secret);
  if (raw.length !== 32) throw new Error('conversation secret must be 32 bytes');
  return sealTo(devicePublicKey, conversationId, dmWrapInfo(keyVersion), raw);
}

/** The secret (base64) in a wrapped record, given as object or JSON text; throws on any fault. */
export function unwrapSecret(wrapped, dmPrivateKey, { conversationId, keyVersion }) {
  const record = asObject(wrapped);
  if (record?.v !== 1) throw new Error('Unsupported wrapped DM key version');
  const secret = openFrom(record, dmPrivateKey, conversationId, dmWrapInfo(keyVersion));
  if (secret.length !== 32) throw new Error('conversation secret must be 32 bytes');
  return b64(secret);
}

/** Format-2 payload (JSON text). */
export function encryptV2(text, { conversationId, secret, kid, nowMs = Date.now(), iv = randomBytes(12) }) {
  const sealed = aesGcmSeal(messageKeyV2(secret, conversationId), utf8(text), iv);
  return JSON.stringify({ v: 2, alg: 'aes-256-gcm', kid, iv: sealed.iv, ciphertext: sealed.ciphertext, createdAt: seconds(nowMs) });
}

export function decryptV2(payload, { conversationId, secret }) {
  const record = JSON.parse(payload);
  if (record.v !== 2 || record.alg !== 'aes-256-gcm' || !Number.isInteger(record.kid)) throw new Error('Invalid v2 encrypted payload');
  return aesGcmOpen(messageKeyV2(secret, conversationId), record.iv, record.ciphertext).toString('utf8');
}

/** Format-1 payload (JSON text). */
export function encryptV1(text, { conversationId, nowMs = Date.now(), iv = randomBytes(12) }) {
  const sealed = aesGcmSeal(messageKeyV1(conversationId), utf8(text), iv);
  return JSON.stringify({ content: sealed.ciphertext, iv: sealed.iv, nonce: nowMs, timestamp: seconds(nowMs) });
}

export function decryptV1(payload, { conversationId }) {
  const record = JSON.parse(payload);
  return aesGcmOpen(messageKeyV1(conversationId), record.iv, record.content).toString('utf8');
}

/** A direct message in either format; `secretFor(kid)` answers the secret of a version. Answers format and text. */
export function decryptDirect(payload, { conversationId, secretFor }) {
  const record = JSON.parse(payload);
  if (record.v === 2) return { format: 2, text: decryptV2(payload, { conversationId, secret: secretFor(record.kid) }) };
  return { format: 1, text: decryptV1(payload, { conversationId }) };
}

/** Group payload (JSON text) under the 32-byte key of `keyMaterial`. */
export function encryptGroup(text, { keyMaterial, nowMs = Date.now(), iv = randomBytes(12) }) {
  const sealed = aesGcmSeal(groupKeyBytes(keyMaterial), utf8(text), iv);
  return JSON.stringify({ content: sealed.ciphertext, iv: sealed.iv, nonce: nowMs, timestamp: seconds(nowMs) });
}

export function decryptGroup(payload, { keyMaterial }) {
  const record = JSON.parse(payload);
  return aesGcmOpen(groupKeyBytes(keyMaterial), record.iv, record.content).toString('utf8');
}

export const newGroupKeyMaterial = () => b64(randomBytes(32));

/** A preview envelope for one device's notification key. */
export function sealPreview(plaintext, { deviceId, notificationPublicKey }) {
  const record = sealTo(notificationPublicKey, deviceId, PREVIEW_INFO, utf8(JSON.stringify(plaintext)));
  return { deviceId, encryptedPayload: JSON.stringify(record) };
}

/** The preview plaintext of an envelope's `encryptedPayload` for this device; throws on any fault. */
export function openPreview(encryptedPayload, { deviceId, notificationPrivateKey }) {
  const record = asObject(encryptedPayload);
  if (record?.v !== 1) throw new Error('unsupported envelope version');
  return JSON.parse(openFrom(record, notificationPrivateKey, deviceId, PREVIEW_INFO).toString('utf8'));
}

// Tampering, for hostile-input tests: each answers a changed copy of a JSON-text record.

function flipBit(text) {
  const bytes = unb64(text);
  bytes[0] ^= 0x01;
  return b64(bytes);
}

const bodyField = (record) => ('ciphertext' in record ? 'ciphertext' : 'content');

export const TAMPER = {
  /** One bit of the ciphertext flipped. */
  flipBit: (record) => ({ ...record, [bodyField(record)]: flipBit(record[bodyField(record)]) }),
  /** The ciphertext cut below the length of its tag. */
  truncate: (record) => ({ ...record, [bodyField(record)]: b64(unb64(record[bodyField(record)]).subarray(0, 15)) }),
  /** Key version 1.5. */
  fractionalKid: (record) => ({ ...record, kid: 1.5 }),
  /** A wrapped record claiming version 2. */
  wrapV2: (record) => ({ ...record, v: 2 }),
  /** An all-zero ephemeral public key (a low-order point). */
  zeroEpk: (record) => ({ ...record, epk: b64(Buffer.alloc(32)) }),
  /** The ciphertext made invalid base64. */
  badBase64: (record) => ({ ...record, [bodyField(record)]: `${record[bodyField(record)].slice(0, -2)}!*` }),
};

/** Applies a named tampering to a record given as JSON text or object; answers JSON text. */
export function tamper(record, how) {
  const change = TAMPER[how];
  if (!change) throw new Error(`unknown tampering ${how}`);
  return JSON.stringify(change(asObject(record)));
}
