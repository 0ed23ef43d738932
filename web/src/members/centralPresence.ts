import { centralPresenceKey } from '../lib/storageKeys';
import { isPlainObject } from '../lib/storage';

// The user's own central presence, kept per user in local storage so that a
// realm hears the last known one when the user record lacks a value.

export interface CentralPresence {
  status?: string | null;
  customStatusText?: string | null;
  activityType?: string | null;
  activityText?: string | null;
  activityStartedAt?: number | null;
}

const FIELDS: ReadonlyArray<[keyof CentralPresence, 'string' | 'number']> = [
  ['status', 'string'],
  ['customStatusText', 'string'],
  ['activityType', 'string'],
  ['activityText', 'string'],
  ['activityStartedAt', 'number'],
];

function pick(raw: Record<string, unknown>): CentralPresence {
  const out: Record<string, unknown> = {};
  for (const [k, kind] of FIELDS) {
    if (!Object.hasOwn(raw, k)) continue;
    const v = raw[k];
    if (v === null || (kind === 'string' ? typeof v === 'string' : typeof v === 'number' && Number.isFinite(v))) out[k] = v;
  }
  return out as CentralPresence;
}

export function readCentralPresence(userId: string | number): CentralPresence {
  try {
    const text = localStorage.getItem(centralPresenceKey(String(userId)));
    const raw: unknown = text ? JSON.parse(text) : null;
    return isPlainObject(raw) ? pick(raw) : {};
  } catch {
    return {};
  }
}

/** Changes only the fields `patch` gives. */
export function writeCentralPresence(userId: string | number, patch: Record<string, unknown>): void {
  const next = { ...readCentralPresence(userId), ...pick(patch) };
  try {
    localStorage.setItem(centralPresenceKey(String(userId)), JSON.stringify(next));
  } catch {
    // storage full or refused: the cache is only a fallback
  }
}
