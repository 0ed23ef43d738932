// The key manifest of a conversation and the rules read from it: who gets the
// first secret, who still lacks the active one, who gets a preview, and the
// encryption state shown in the conversation header.
import * as v from 'valibot';
import { parseReply } from '../lib/schema';
import { fromBase64 } from './encoding';
import { KEY_BYTES } from './keys';
import type { EncryptionState } from './texts';

const optionalText = v.optional(v.nullable(v.string()), null);

const DeviceSchema = v.object({
  id: v.string(),
  userId: v.string(),
  dmTrustState: v.optional(v.nullable(v.string()), null),
  dmPublicKey: optionalText,
  hasWrappedKeyVersions: v.optional(v.nullable(v.array(v.number())), null),
  pushCapable: v.optional(v.nullable(v.boolean()), null),
  notificationPublicKey: optionalText,
});

const ManifestSchema = v.object({
  conversationId: v.string(),
  activeKeyVersion: v.optional(v.nullable(v.pipe(v.number(), v.integer(), v.minValue(1))), null),
  participantUserIds: v.optional(v.nullable(v.array(v.string())), null),
  devices: v.optional(v.nullable(v.array(DeviceSchema)), null),
});

export interface ManifestDevice {
  id: string;
  userId: string;
  dmTrustState: string | null;
  dmPublicKey: string | null;
  hasWrappedKeyVersions: number[];
  pushCapable: boolean;
  notificationPublicKey: string | null;
}

export interface KeyManifest {
  conversationId: string;
  activeKeyVersion: number | null;
  participantUserIds: string[] | null;
  devices: ManifestDevice[];
}

/** Reads the reply of GET ".../key-manifest"; throws a ShapeError when it does not fit. */
export function readKeyManifest(reply: unknown): KeyManifest {
  const m = parseReply(ManifestSchema, reply, 'key manifest');
  return {
    conversationId: m.conversationId,
    activeKeyVersion: m.activeKeyVersion,
    participantUserIds: m.participantUserIds,
    devices: (m.devices ?? []).map((d) => ({
      ...d,
      hasWrappedKeyVersions: d.hasWrappedKeyVersions ?? [],
      pushCapable: d.pushCapable === true,
    })),
  };
}

const isKey = (value: string | null): value is string => {
  const bytes = fromBase64(value);
  return bytes !== null && bytes.length === KEY_BYTES;
};

/** Trusted devices with a usable DM public key. */
export function keyableDevices(manifest: KeyManifest): (ManifestDevice & { dmPublicKey: string })[] {
  return manifest.devices.filter((d): d is ManifestDevice & { dmPublicKey: string } => d.dmTrustState === 'trusted' && isKey(d.dmPublicKey));
}

/**
 * The devices the first secret is wrapped for, or null when there must be no secret yet: no trusted device with a
 * key, or a participant (`participantUserIds`, else the devices' owners) without one.
 */
export function firstSecretRecipients(manifest: KeyManifest): (ManifestDevice & { dmPublicKey: string })[] | null {
  const devices = keyableDevices(manifest);
  if (devices.length === 0) return null;
  const participants = manifest.participantUserIds ?? [...new Set(manifest.devices.map((d) => d.userId))];
  const owners = new Set(devices.map((d) => d.userId));
  return participants.every((id) => owners.has(id)) ? devices : null;
}

/** Trusted devices with a key that lack the active version (empty without one). */
export function devicesLackingActiveVersion(manifest: KeyManifest): (ManifestDevice & { dmPublicKey: string })[] {
  const active = manifest.activeKeyVersion;
  if (active === null) return [];
  return keyableDevices(manifest).filter((d) => !d.hasWrappedKeyVersions.includes(active));
}

/** "pending" without an active version; "synced" when this device holds it; else "locked". */
export function encryptionState(manifest: KeyManifest, deviceId: string): EncryptionState {
  const active = manifest.activeKeyVersion;
  if (active === null) return 'pending';
  const mine = manifest.devices.find((d) => d.id === deviceId);
  return mine?.hasWrappedKeyVersions.includes(active) ? 'synced' : 'locked';
}

/** The recipient's devices that get a preview envelope: trusted, push-capable, with a usable notification key. */
export function previewRecipients(manifest: KeyManifest, recipientUserId: string): { id: string; notificationPublicKey: string }[] {
  return manifest.devices.flatMap((d) =>
    d.userId === recipientUserId && d.dmTrustState === 'trusted' && d.pushCapable && isKey(d.notificationPublicKey)
      ? [{ id: d.id, notificationPublicKey: d.notificationPublicKey as string }]
      : [],
  );
}

export interface MyWrappedKey {
  keyVersion: number;
  wrappedConversationSecret: unknown;
}

/** The entries of GET ".../keys/me" (`keys`); entries without an integer version are left out. */
export function readMyKeys(reply: unknown): MyWrappedKey[] {
  const list = typeof reply === 'object' && reply !== null ? (reply as { keys?: unknown }).keys : null;
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry: unknown) => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { keyVersion, wrappedConversationSecret } = entry as Record<string, unknown>;
    return Number.isInteger(keyVersion) ? [{ keyVersion: keyVersion as number, wrappedConversationSecret }] : [];
  });
}

/** Local storage key of a cached conversation secret. */
export const CONVERSATION_SECRET_PREFIX = 'vantoria.dm-conversation-secret.';
export const conversationSecretKey = (conversationId: string, keyVersion: number): string =>
  `${CONVERSATION_SECRET_PREFIX}${conversationId}.${keyVersion}`;
