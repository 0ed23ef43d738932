import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { activityPlainText, compactElapsed, decideReconcile, detailedElapsed, readSnapshot, writeSnapshot, type GameActivitySnapshot } from './activity';
import { clearProfileActivity } from './reconciler';

const playing = { activityType: 'Playing', activityText: 'Chess', activityStartedAt: 100 };
const snap = (over: Partial<GameActivitySnapshot> = {}): GameActivitySnapshot => ({ ...playing, source: null, ...over });
const base = { ...playing, userId: 'c-1', detectorStatus: 'unsupported', settingEnabled: false, auto: null, manual: null };
const KEEP = { ...playing, shouldClearUpstream: false, shouldClearManualSnapshot: false };
const CLEAR = { activityType: null, activityText: null, activityStartedAt: null, shouldClearUpstream: true, shouldClearManualSnapshot: false };

describe('sign-in reconciliation', () => {
  it.each([
    ['no snapshots: an activity this device did not publish stays', {}, KEEP],
    ['a game published elsewhere (another auto snapshot) stays', { auto: snap({ activityText: 'Go' }) }, KEEP],
    ['the game this device published is cleared', { auto: snap() }, CLEAR],
    ['same title, other start: still this device\'s game', { auto: snap({ activityStartedAt: 5 }) }, CLEAR],
    ['a manual snapshot that is a copy of the published game goes with it', { auto: snap(), manual: snap({ source: 'explicit' }) }, { ...CLEAR, shouldClearManualSnapshot: true }],
    ['the user\'s own other activity in the manual snapshot is kept there', { auto: snap(), manual: snap({ activityType: 'Listening', activityText: 'Radio', source: 'explicit' }) }, CLEAR],
    ['a Playing activity with a non-explicit manual snapshot elsewhere stays', { manual: snap({ activityText: 'Go', source: 'inferred' }) }, KEEP],
    ['detector active: kept', { auto: snap(), detectorStatus: 'active' }, KEEP],
    ['setting on and detector not disabled: kept', { auto: snap(), settingEnabled: true }, KEEP],
    ['setting on but detector disabled: cleared', { auto: snap(), settingEnabled: true, detectorStatus: 'disabled' }, CLEAR],
    ['no user id: kept', { auto: snap(), userId: null }, KEEP],
    ['no text: kept as read', { auto: snap(), activityText: '' }, { ...KEEP, activityText: null }],
    ['unknown type reads as none and is kept', { auto: snap(), activityType: 'Coding' }, { ...KEEP, activityType: null }],
  ])('%s', (_, over, result) => {
    expect(decideReconcile({ ...base, ...over })).toEqual(result);
  });
});

describe('snapshots', () => {
  beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
  it('round-trip, and unreadable ones read as none', () => {
    writeSnapshot('auto', 'c-1', snap({ source: 'inferred' }));
    expect(readSnapshot('auto', 'c-1')).toEqual(snap({ source: 'inferred' }));
    expect(readSnapshot('manual', 'c-1')).toBeNull();
    for (const raw of ['{', '[]', '42', 'null']) {
      localStorage.setItem('vantoria:manual-activity:c-2', raw);
      expect(readSnapshot('manual', 'c-2')).toBeNull();
    }
    localStorage.setItem('vantoria:manual-activity:c-3', JSON.stringify({ activityType: 'Playing', activityText: 'X', activityStartedAt: 'soon', source: 'me' }));
    expect(readSnapshot('manual', 'c-3')).toEqual({ activityType: 'Playing', activityText: 'X', activityStartedAt: null, source: null });
  });
});

describe('clearing', () => {
  beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
  it('empties the presence cache, deletes on central and then on the current realm', async () => {
    localStorage.setItem('vantoria:central-presence:c-1', JSON.stringify({ status: 'online', activityType: 'Playing', activityText: 'Chess', activityStartedAt: 1 }));
    const steps: string[] = [];
    await clearProfileActivity(
      { source: 'login', userId: 'c-1' },
      { deleteCentral: async () => (steps.push('central'), { id: 'c-1' }), deleteRealm: async () => void steps.push('realm') },
    );
    expect(steps).toEqual(['central', 'realm']);
    expect(JSON.parse(localStorage.getItem('vantoria:central-presence:c-1')!)).toEqual({ status: 'online', activityType: null, activityText: null, activityStartedAt: null });
  });

  it('runs once at a time per user and recovers after a failure', async () => {
    let release!: () => void;
    const central = vi.fn(() => new Promise((r) => (release = () => r({}))));
    const first = clearProfileActivity({ source: 'a', userId: 'c-9' }, { deleteCentral: central, deleteRealm: null });
    await clearProfileActivity({ source: 'b', userId: 'c-9' }, { deleteCentral: central, deleteRealm: null });
    expect(central).toHaveBeenCalledTimes(1);
    release();
    await first;
    await clearProfileActivity({ source: 'c', userId: 'c-9' }, { deleteCentral: () => Promise.reject(new Error('down')), deleteRealm: null });
    const after = vi.fn(async () => ({}));
    await clearProfileActivity({ source: 'd', userId: 'c-9' }, { deleteCentral: after, deleteRealm: null });
    expect(central).toHaveBeenCalledTimes(1);
    expect(after).toHaveBeenCalledTimes(1);
  });
});

describe('activity line', () => {
  const now = 1_000_000 * 1000;
  it.each([
    [now / 1000 - 5, '5s', '0d 0h 0m 5s'],
    [now / 1000 - 59, '59s', '0d 0h 0m 59s'],
    [now / 1000 - 60, '1m', '0d 0h 1m 0s'],
    [now / 1000 - 3 * 3600 - 7 * 60 - 2, '3h 7m', '0d 3h 7m 2s'],
    [now / 1000 - 26 * 3600, '26h 0m', '1d 2h 0m 0s'],
    // a start in the future (clock skew) shows no negative time
    [now / 1000 + 120, '0s', '0d 0h 0m 0s'],
  ])('started at %d: %s / %s', (start, compact, detailed) => {
    expect(compactElapsed(start, now)).toBe(compact);
    expect(detailedElapsed(start, now)).toBe(detailed);
  });

  it.each([
    [{ activityType: 'Playing', activityText: 'Chess', activityStartedAt: now / 1000 - 90 }, '🎮 Playing Chess • 1m'],
    [{ activityType: 'Listening', activityText: 'Radio', activityStartedAt: null }, '🎵 Listening Radio'],
    [{ activityType: 'Custom', activityText: 'Busy', activityStartedAt: null }, 'Busy'],
    [{ activityType: 'Coding', activityText: 'x', activityStartedAt: null }, null],
    [{ activityType: 'Playing', activityText: null, activityStartedAt: null }, null],
  ])('plain text of %j', (a, text) => expect(activityPlainText(a, now)).toBe(text));
});
