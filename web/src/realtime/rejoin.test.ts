import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { clearRejoinRecord, matchRejoinRecord, readRejoinRecord, saveRejoinRecord } from './rejoin';

const MIN = 60_000;
const voice = { kind: 'voice' as const, serverUrl: 'http://realm', channelId: 'c1', channelName: 'General', userId: '7' };
let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => vi.unstubAllGlobals());

describe('rejoin record', () => {
  it('is used up to 15 minutes and removed when older', () => {
    const now = 1_000_000_000;
    saveRejoinRecord(voice, now - 14 * MIN);
    expect(readRejoinRecord(now)).toEqual({ ...voice, savedAt: now - 14 * MIN });
    saveRejoinRecord(voice, now - 16 * MIN);
    expect(readRejoinRecord(now)).toBeNull();
    expect(storage.getItem(STORAGE_KEYS.realtimeReconnect)).toBeNull();
  });

  it.each([
    ['not JSON', '{'],
    ['a wrong kind', JSON.stringify({ ...voice, kind: 'call', savedAt: Date.now() })],
    ['a numeric channel id', JSON.stringify({ ...voice, channelId: 5, savedAt: Date.now() })],
    ['no time', JSON.stringify({ ...voice })],
  ])('is removed when it has %s', (_label, raw) => {
    storage.setItem(STORAGE_KEYS.realtimeReconnect, raw);
    expect(readRejoinRecord()).toBeNull();
    expect(storage.getItem(STORAGE_KEYS.realtimeReconnect)).toBeNull();
  });

  it('matches only its realm and user, and clears only the kind asked for', () => {
    saveRejoinRecord(voice);
    expect(matchRejoinRecord('http://realm', '7')?.channelId).toBe('c1');
    expect(matchRejoinRecord('http://realm', '8')).toBeNull();
    expect(matchRejoinRecord('http://other', '7')).toBeNull();
    clearRejoinRecord('theater');
    expect(readRejoinRecord()).not.toBeNull();
    clearRejoinRecord('voice');
    expect(readRejoinRecord()).toBeNull();
  });
});
