import * as v from 'valibot';
import { readStored } from '../lib/schema';
import { readJson, removeItem, writeJson } from '../lib/storage';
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

const textOrNull = v.optional(v.nullable(v.string()), null);

const RejoinSchema = v.object({
  kind: v.picklist(['voice', 'theater']),
  serverUrl: v.string(),
  channelId: v.string(),
  channelName: textOrNull,
  userId: textOrNull,
  savedAt: v.pipe(v.number(), v.finite()),
});

function readValid(value: unknown, now: number): RejoinRecord | null {
  const record = readStored(v.nullable(RejoinSchema), value, null);
  return record && now - record.savedAt <= REJOIN_MAX_AGE_MS ? record : null;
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
