import { describe, expect, it } from 'vitest';
import { overLimitOf } from './QueuePanel';
import { readTheaterSettings } from './TheaterChannel';

describe('theater channel settings', () => {
  it.each([
    ['1/0 as the realm writes them', { theater_open_queuing: 1, theater_skip_voting_enabled: 0, theater_queue_voting_enabled: 1, theater_reactions_enabled: 0 }, { openQueuing: true, skipVoting: false, queueVoting: true, reactions: false }],
    ['booleans', { settings: { theater_open_queuing: false, theater_reactions_enabled: true } }, { openQueuing: false, skipVoting: false, queueVoting: false, reactions: true }],
    ['missing fields are off', {}, { openQueuing: false, skipVoting: false, queueVoting: false, reactions: false }],
  ])('%s', (_name, reply, expected) => expect(readTheaterSettings(reply)).toEqual(expected));

  it('reads nothing from a reply that is no record', () => expect(readTheaterSettings('nope')).toBeNull());
});

describe('the over-limit dialog', () => {
  const MB = 1024 * 1024;
  it.each([
    ['too large, may bypass, limit in MB', { code: 'THEATER_UPLOAD_TOO_LARGE', canBypass: true, limitMb: 500 }, false, 500 * MB],
    ['limit in bytes wins', { code: 'THEATER_UPLOAD_TOO_LARGE', canBypass: true, limitBytes: 1234, limitMb: 500 }, false, 1234],
    ['may not bypass: the error text instead', { code: 'THEATER_UPLOAD_TOO_LARGE', canBypass: false, limitMb: 500 }, false, null],
    ['already bypassing', { code: 'THEATER_UPLOAD_TOO_LARGE', canBypass: true, limitMb: 500 }, true, null],
    ['another failure', { code: 'OTHER', canBypass: true, limitMb: 500 }, false, null],
    ['no usable limit', { code: 'THEATER_UPLOAD_TOO_LARGE', canBypass: true, limitMb: 0 }, false, null],
    ['no reply', undefined, false, null],
  ])('%s', (_name, reply, bypassing, limit) => expect(overLimitOf(reply, bypassing)).toBe(limit));
});
