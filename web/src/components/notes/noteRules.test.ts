import { describe, expect, it } from 'vitest';
import { formatNoteSize, noteAge, pinError, storageBar, unlockErrorText } from './noteRules';

describe('notes view rules', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [2.25 * 1024 * 1024, '2.25 MB'],
  ])('writes %i bytes as %s', (bytes, text) => expect(formatNoteSize(bytes)).toBe(text));

  it.each([
    [0, 'normal'],
    [0.699, 'normal'],
    [0.7, 'amber'],
    [0.9, 'red'],
    [1.5, 'red'],
  ] as const)('colours the bar at %f of the quota %s', (share, tone) => expect(storageBar(share * 10 * 1024 * 1024).tone).toBe(tone));

  it.each([
    [30, 'Just now'],
    [5 * 60, '5m ago'],
    [3 * 3600, '3h ago'],
    [6 * 86400, '6d ago'],
  ])('ages a note saved %i s ago as %s', (ago, text) => expect(noteAge(1_000_000 - ago, 1_000_000_000)).toBe(text));

  it.each([
    ['123', '123', 'PIN must be at least 4 characters.'],
    ['1234', '1235', 'PINs do not match.'],
    ['1234', '1234', null],
  ])('checks PIN %s / %s', (pin, confirm, error) => expect(pinError(pin, confirm)).toBe(error));

  it.each([
    ['pin', { ok: false, reason: 'wrong-pin' }, 'Incorrect PIN'],
    ['2fa', { ok: false, reason: 'failed', status: 403, answered: true, message: 'Failed to load note' }, 'Invalid or expired code.'],
    ['2fa', { ok: false, reason: 'failed', status: null, answered: false, message: 'Failed to load note' }, 'Invalid code — try again.'],
    ['2fa', { ok: false, reason: 'failed', status: 500, answered: true, message: 'Server on fire' }, 'Server on fire'],
    ['pin', { ok: false, reason: 'failed', status: 500, answered: true, message: '' }, 'Failed to unlock note'],
  ] as const)('a failed %s unlock of %j reads %s', (lock, opening, text) => expect(unlockErrorText(lock, opening)).toBe(text));
});
