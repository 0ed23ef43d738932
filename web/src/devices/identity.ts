// This installation's device identity: a lasting id, an optional name and two
// X25519 private keys (direct-message keys and notification previews), kept
// in local storage as base64 of 32 raw bytes. The public keys are derived each
// time. Keys are never logged.
import { fromBase64, newPrivateKey, publicKeyOf } from '../crypto';
import { isDesktop } from '../lib/desktop';
import { readItem, removeItem, writeItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

export const DEVICE_IDENTITY_KEYS = [
  STORAGE_KEYS.deviceId,
  STORAGE_KEYS.deviceName,
  STORAGE_KEYS.deviceDmPrivateKey,
  STORAGE_KEYS.deviceNotificationPrivateKey,
] as const;

/** This device's id, made (a random UUID) and kept on first use. */
export function getDeviceId(): string {
  const stored = readItem(STORAGE_KEYS.deviceId);
  if (stored) return stored;
  const id = crypto.randomUUID();
  writeItem(STORAGE_KEYS.deviceId, id);
  return id;
}

/** The device id when one was made, without making one. */
export const storedDeviceId = (): string | null => readItem(STORAGE_KEYS.deviceId) || null;

function privateKey(key: string): string {
  const stored = readItem(key);
  // a stored value that is not 32 bytes of base64 cannot be used: it is replaced like a missing one
  if (stored && fromBase64(stored)?.length === 32) return stored;
  const made = newPrivateKey();
  writeItem(key, made);
  return made;
}

export const getDmPrivateKey = (): string => privateKey(STORAGE_KEYS.deviceDmPrivateKey);
export const getNotificationPrivateKey = (): string => privateKey(STORAGE_KEYS.deviceNotificationPrivateKey);

/** The browser's name from its user-agent text; the first match wins. */
export function browserNameOf(userAgent: string): string {
  if (userAgent.includes('Edg/')) return 'Edge';
  if (userAgent.includes('Firefox/')) return 'Firefox';
  if (userAgent.includes('Chrome/')) return 'Chrome';
  if (userAgent.includes('Safari/')) return 'Safari';
  return 'Browser';
}

export interface DeviceRecord {
  deviceId: string;
  deviceName: string;
  platform: 'desktop' | 'web';
  browserName: string | null;
  dmPublicKey: string;
  notificationPublicKey: string;
}

/** The record this device registers with. */
export function deviceRecord(userAgent: string = globalThis.navigator?.userAgent ?? ''): DeviceRecord {
  const desktop = isDesktop();
  const browserName = desktop ? null : browserNameOf(userAgent);
  return {
    deviceId: getDeviceId(),
    deviceName: readItem(STORAGE_KEYS.deviceName) || (desktop ? 'Desktop App' : `${browserName} on web`),
    platform: desktop ? 'desktop' : 'web',
    browserName,
    dmPublicKey: publicKeyOf(getDmPrivateKey()),
    notificationPublicKey: publicKeyOf(getNotificationPrivateKey()),
  };
}

/** Forgets this device: all four identity keys. */
export function clearDeviceIdentity(): void {
  for (const key of DEVICE_IDENTITY_KEYS) removeItem(key);
}
