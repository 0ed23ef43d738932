// Conversation secrets of direct messages, as this device holds them: the key
// for sending (creating the first secret when both sides are ready), secrets
// of older versions (cache, then the server's copies wrapped for this device),
// background shares with trusted devices that lack the active version, the
// re-share of every conversation after an approval, and the encryption state
// shown in a conversation's header. Nothing here logs keys, secrets or text.
import { readFailure, DM_V2_PARTICIPANT_UNREADY } from '../api/errors';
import {
  DM_ERRORS,
  buildPreviewPlaintext,
  decryptDirectMessage,
  decryptDirectMessages,
  devicesLackingActiveVersion,
  encryptDirectMessage,
  encryptionState,
  firstSecretRecipients,
  newConversationSecret,
  previewRecipients,
  sealPreviewEnvelope,
  unwrapConversationSecret,
  wrapForDevices,
  type ConversationKey,
  type Decrypted,
  type EncryptionState,
  type KeyManifest,
  type PayloadFormat,
  type PreviewEnvelope,
} from '../crypto';
import { getAllConversations } from '../localdb/dmStorage';
import { getDeviceId, getDmPrivateKey } from '../devices/identity';
import { fetchManifest, fetchMyKeys, postWrappedKeys } from './api';
import { cacheSecret, cachedSecret } from './secrets';

// Versions keys/me was asked for and did not have, this page load ("conversation\u0000version").
const missing = new Set<string>();
// Lookups in flight, so that parallel decryptions of one version ask once.
const lookups = new Map<string, Promise<string | null>>();

const slot = (conversationId: string, keyVersion: number): string => `${conversationId}\u0000${keyVersion}`;

/** Forgets what this page load learnt (sign-out). */
export function resetKeyState(): void {
  missing.clear();
  lookups.clear();
}

/** Wraps the active secret for trusted devices that lack it and posts them; answers whether any were shared. */
async function shareWithLacking(manifest: KeyManifest, secret: string): Promise<boolean> {
  const version = manifest.activeKeyVersion;
  const lacking = devicesLackingActiveVersion(manifest);
  if (version === null || lacking.length === 0) return false;
  const context = { conversationId: manifest.conversationId, keyVersion: version };
  await postWrappedKeys(manifest.conversationId, getDeviceId(), version, await wrapForDevices(secret, lacking, context));
  return true;
}

const shareInBackground = (manifest: KeyManifest | null, keyVersion: number, secret: string): void => {
  if (manifest?.activeKeyVersion === keyVersion) void shareWithLacking(manifest, secret).catch(() => {});
};

async function secretFromServer(conversationId: string, keyVersion: number): Promise<string | null> {
  const keys = await fetchMyKeys(conversationId, getDeviceId());
  const entry = keys.find((k) => k.keyVersion === keyVersion);
  if (!entry) return null;
  const unwrapped = await unwrapConversationSecret(entry.wrappedConversationSecret, getDmPrivateKey(), { conversationId, keyVersion });
  return unwrapped.ok ? unwrapped.secret : null;
}

/**
 * The secret of a key version, or null when this device has none: the cache first, else keys/me (asked at most once
 * per page load for a version it lacks). With the manifest given, the active version is shared in the background
 * with trusted devices that lack it.
 */
export async function secretFor(conversationId: string, keyVersion: number, manifest: KeyManifest | null = null): Promise<string | null> {
  const cached = cachedSecret(conversationId, keyVersion);
  if (cached) {
    shareInBackground(manifest, keyVersion, cached);
    return cached;
  }
  const id = slot(conversationId, keyVersion);
  if (missing.has(id)) return null;
  let lookup = lookups.get(id);
  if (!lookup) {
    lookup = secretFromServer(conversationId, keyVersion)
      .then((secret) => {
        if (secret) cacheSecret(conversationId, keyVersion, secret);
        else missing.add(id);
        return secret;
      })
      .finally(() => lookups.delete(id));
    lookups.set(id, lookup);
  }
  const secret = await lookup;
  if (secret) shareInBackground(manifest, keyVersion, secret);
  return secret;
}

/** The first secret of a conversation without one; null when a participant is not ready. */
async function createFirstSecret(manifest: KeyManifest): Promise<ConversationKey | null> {
  const recipients = firstSecretRecipients(manifest);
  if (!recipients) return null;
  const conversationId = manifest.conversationId;
  const secret = newConversationSecret();
  try {
    await postWrappedKeys(conversationId, getDeviceId(), 1, await wrapForDevices(secret, recipients, { conversationId, keyVersion: 1 }));
  } catch (error) {
    const failure = readFailure(error);
    if (failure.status !== 409) throw error;
    if (failure.code === DM_V2_PARTICIPANT_UNREADY) return null;
    // Another device created the secret first: its secret is the conversation's. Read the manifest once more and
    // send with it (this device is among those it was wrapped for when it was trusted then).
    const again = await fetchManifest(conversationId);
    if (again.activeKeyVersion === null) throw error;
    missing.delete(slot(conversationId, again.activeKeyVersion));
    const winner = await secretFor(conversationId, again.activeKeyVersion, again);
    if (!winner) throw new Error(DM_ERRORS.noKey, { cause: error });
    return { secret: winner, version: again.activeKeyVersion };
  }
  cacheSecret(conversationId, 1, secret);
  return { secret, version: 1 };
}

/** The key to send with: the active version's secret (shared with devices that lack it), a new first secret, or null. */
export async function keyForSending(conversationId: string, manifest?: KeyManifest): Promise<ConversationKey | null> {
  const m = manifest ?? (await fetchManifest(conversationId));
  if (m.activeKeyVersion === null) return createFirstSecret(m);
  const secret = await secretFor(conversationId, m.activeKeyVersion);
  if (!secret) throw new Error(DM_ERRORS.noKey);
  await shareWithLacking(m, secret).catch(() => {});
  return { secret, version: m.activeKeyVersion };
}

export interface OutgoingDirectMessage {
  encryptedPayload: string;
  format: PayloadFormat;
  notificationPreviewEnvelopes: PreviewEnvelope[];
}

export interface OutgoingContext {
  conversationId: string;
  recipientUserId: string;
  sender: { id: string; username?: string | null; displayName?: string | null };
}

/** A new direct message: its payload (format 2 when a key exists, else 1) and the recipient's preview envelopes. */
export async function encryptOutgoing(text: string | null | undefined, context: OutgoingContext, hasAttachment = false): Promise<OutgoingDirectMessage> {
  const manifest = await fetchManifest(context.conversationId);
  const key = await keyForSending(context.conversationId, manifest);
  const { encryptedPayload, format } = await encryptDirectMessage(text, context.conversationId, key);
  const plaintext = buildPreviewPlaintext({
    conversationId: context.conversationId,
    senderId: context.sender.id,
    displayName: context.sender.displayName,
    username: context.sender.username,
    text: hasAttachment && !text?.trim() ? null : text,
  });
  const envelopes = await Promise.all(
    previewRecipients(manifest, context.recipientUserId).map((device) => sealPreviewEnvelope(plaintext, device).catch(() => null)),
  );
  return { encryptedPayload, format, notificationPreviewEnvelopes: envelopes.filter((e): e is PreviewEnvelope => e !== null) };
}

/** An edited message's new payload, under the conversation's current key. */
export async function encryptEdit(text: string, conversationId: string): Promise<string> {
  return (await encryptDirectMessage(text, conversationId, await keyForSending(conversationId))).encryptedPayload;
}

/** Decrypts a direct message's payload; refuses without the session's sync key. Never throws. */
export async function decryptIncoming(payload: unknown, conversationId: string, syncKey: string | null): Promise<Decrypted> {
  if (!syncKey) return { ok: false, error: DM_ERRORS.noSyncKey, format: null };
  return decryptDirectMessage(payload, conversationId, (version) => secretFor(conversationId, version));
}

/** `decryptIncoming` for many payloads of one conversation, in slices that leave the page its turn. Never throws. */
export async function decryptIncomingMany(payloads: readonly unknown[], conversationId: string, syncKey: string | null): Promise<Decrypted[]> {
  if (!syncKey) return payloads.map(() => ({ ok: false, error: DM_ERRORS.noSyncKey, format: null }));
  return decryptDirectMessages(payloads, conversationId, (version) => secretFor(conversationId, version));
}

/** The encryption state of a conversation for this device. */
export async function conversationState(conversationId: string): Promise<EncryptionState> {
  const manifest = await fetchManifest(conversationId);
  const state = encryptionState(manifest, getDeviceId());
  // The version was shared with this device since keys/me last lacked it: the next lookup may ask again.
  if (state === 'synced' && manifest.activeKeyVersion !== null) missing.delete(slot(conversationId, manifest.activeKeyVersion));
  return state;
}

/**
 * After an approval or upgrade: for every conversation in the local database with an active version whose secret
 * is cached here, share it with the devices that lack it. Failures are ignored, one conversation at a time.
 */
export async function reshareAllConversations(): Promise<void> {
  let conversations: { id: string }[];
  try {
    conversations = await getAllConversations();
  } catch {
    return;
  }
  for (const { id } of conversations) {
    try {
      const manifest = await fetchManifest(id);
      if (manifest.activeKeyVersion === null) continue;
      const secret = cachedSecret(id, manifest.activeKeyVersion);
      if (secret) await shareWithLacking(manifest, secret);
    } catch {
      // the next conversation
    }
  }
}

/**
 * On opening a conversation: when its active version's secret is cached here, shares it with the trusted devices
 * that lack it. Answers whether the conversation has an active key version (null when the manifest is unreachable).
 */
export async function shareActiveIfCached(conversationId: string): Promise<boolean | null> {
  let manifest: KeyManifest;
  try {
    manifest = await fetchManifest(conversationId);
  } catch {
    return null;
  }
  if (manifest.activeKeyVersion === null) return false;
  const secret = cachedSecret(conversationId, manifest.activeKeyVersion);
  if (secret) await shareWithLacking(manifest, secret).catch(() => {});
  return true;
}
