import { readJson, removeItem, writeJson, isPlainObject } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';

// The rejoin record: the voice or theater channel the user was in when the
// connection dropped or the page unloaded, offered again on the next connect.

export type RejoinKind = 'voice' | 'theater';

export interface RejoinRecord {
  kind: RejoinKind;
  serverUrl: string;
  channelId: string;
  channelName: string | null;
  userId: string | null;
  savedAt: number;
}

export const REJOIN_MAX_AGE_MS = 15 * 60 * 1000;

const isStringOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';

function readValid(value: unknown, now: number): RejoinRecord | null {
  if (!isPlainObject(value)) return null;
  const { kind, serverUrl, channelId, channelName, userId, savedAt } = value;
  if (kind !== 'voice' && kind !== 'theater') return null;
  if (typeof serverUrl !== 'string' || typeof channelId !== 'string') return null;
  if (!isStringOrNull(channelName ?? null) || !isStringOrNull(userId ?? null)) return null;
  if (typeof savedAt !== 'number' || !Number.isFinite(savedAt)) return null;
  if (now - savedAt > REJOIN_MAX_AGE_MS) return null;
  return { kind, serverUrl, channelId, channelName: (channelName as string | null) ?? null, userId: (userId as string | null) ?? null, savedAt };
}

export function saveRejoinRecord(record: Omit<RejoinRecord, 'savedAt'>, now: number = Date.now()): void {
  writeJson(STORAGE_KEYS.realtimeReconnect, { ...record, savedAt: now });
}

/** The stored record; a damaged or stale one is removed and answers null. */
export function readRejoinRecord(now: number = Date.now()): RejoinRecord | null {
  const raw = readJson(STORAGE_KEYS.realtimeReconnect, undefined);
  if (raw === undefined) return null;
  const record = readValid(raw, now);
  if (!record) removeItem(STORAGE_KEYS.realtimeReconnect);
  return record;
}

/** Clears the record, or only a record of `kind`. */
export function clearRejoinRecord(kind?: RejoinKind): void {
  if (kind) {
    const record = readRejoinRecord();
    if (record && record.kind !== kind) return;
  }
  removeItem(STORAGE_KEYS.realtimeReconnect);
}

/** The record for this realm and user, else null. */
export function matchRejoinRecord(serverUrl: string, userId: string | null, now: number = Date.now()): RejoinRecord | null {
  const record = readRejoinRecord(now);
  if (!record || record.serverUrl !== serverUrl || record.userId !== userId) return null;
  return record;
}
