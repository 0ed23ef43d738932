import { describe, expect, it } from 'vitest';
import { ambienceConfigOf, ambienceStep, EXPIRY_AFTER_RISE_MS, newParticle, type AmbienceFields } from './ambience';
import { messageActionsOf, pinRecordOf, pingTextOf, privacySummaryOf, serverInfoRecordOf, serverInfoViewOf } from './drawerRules';

describe('server info drawer', () => {
  it('fills its lines with the stated defaults and cuts a long description', () => {
    expect(serverInfoViewOf(null, 'http://r')).toEqual({
      name: 'Vantoria Server',
      description: 'Self-hosted Vantoria server',
      address: 'http://r',
      mode: 'unknown',
      registration: 'Closed',
      usersOnline: '-',
      version: '-',
    });
    const info = serverInfoViewOf({ name: 'Den', description: 'x'.repeat(300), mode: 'mixed', registrationOpen: true, userCount: 0, version: '2.1' }, 'u');
    expect(info.description).toBe(`${'x'.repeat(140)}…`);
    expect([info.name, info.mode, info.registration, info.usersOnline, info.version]).toEqual(['Den', 'mixed', 'Open', '0', '2.1']);
  });

  it.each([
    [[{ name: 'Den' }], ['Vantoria Server', 'unknown', 'Closed', '-', '-']],
    [{ name: 5, mode: ['open'], registrationOpen: 'yes', userCount: '3', version: {} }, ['Vantoria Server', 'unknown', 'Closed', '-', '-']],
    [{ name: '  ', mode: '', userCount: 4, version: 3 }, ['Vantoria Server', 'unknown', 'Closed', '4', '3']],
  ])('shows the information %j with defaults for what does not fit', (raw, lines) => {
    const info = serverInfoViewOf(raw, 'u');
    expect([info.name, info.mode, info.registration, info.usersOnline, info.version]).toEqual(lines);
  });

  it('lets a fresh reply override the known information, ignoring one that is not an object', () => {
    const known = { name: 'Den', mode: 'open' };
    expect(serverInfoRecordOf(['x'])).toBeNull();
    expect(serverInfoRecordOf('x')).toBeNull();
    expect(serverInfoViewOf({ ...serverInfoRecordOf(known), ...serverInfoRecordOf([{ name: 'Other' }]) }, 'u').name).toBe('Den');
    expect(serverInfoViewOf({ ...serverInfoRecordOf(known), ...serverInfoRecordOf({ name: 'Lair' }) }, 'u')).toMatchObject({ name: 'Lair', mode: 'open' });
  });

  it.each([
    [{ kind: 'idle' } as const, 'Not tested'],
    [{ kind: 'measuring' } as const, 'Measuring...'],
    [{ kind: 'done', ms: 41.6 } as const, '42 ms'],
    [{ kind: 'failed' } as const, 'Failed'],
  ])('shows the ping %j as %s', (ping, text) => expect(pingTextOf(ping)).toBe(text));
});

describe('privacy dashboard and message actions', () => {
  it('summarises the account, realms, notifications and streamer mode', () => {
    expect(privacySummaryOf({ accountType: undefined, realmCount: 3, notificationsEnabled: false, streamerMode: true })).toEqual([
      ['Account', 'Unknown'],
      ['Connected realms', '3'],
      ['Notifications', 'Disabled'],
      ['Streamer mode', 'On'],
    ]);
    expect(privacySummaryOf({ accountType: 'central', realmCount: 0, notificationsEnabled: true, streamerMode: false })[0]).toEqual(['Account', 'Central']);
  });

  it('offers only what the flags allow, pin turning to unpin on a pinned message', () => {
    const labels = (flags: Parameters<typeof messageActionsOf>[0]) => messageActionsOf(flags).map((a) => a.label);
    expect(labels({})).toEqual(['Reply', 'Forward', 'Copy Text']);
    expect(labels({ canEdit: true, canDelete: true, canPin: true, canThread: true, isPinned: true })).toEqual([
      'Edit Message',
      'Reply',
      'Forward',
      'Copy Text',
      'Unpin Message',
      'Start Thread',
      'Delete Message',
    ]);
  });
});

describe('pins from the realm', () => {
  it('reads the snake-case pin records and skips those without a message id', () => {
    expect(pinRecordOf({ message_id: 7, username: 'ann', created_at: 1700000000, content: 'hi' })).toEqual({
      id: '7',
      username: 'ann',
      createdAt: 1700000000,
      content: 'hi',
    });
    expect(pinRecordOf({ username: 'ann' })).toBeNull();
  });
});

describe('ambience particles', () => {
  const seq = (...values: number[]) => {
    let i = 0;
    return () => values[i++ % values.length];
  };
  const empty = (spawning: boolean): AmbienceFields => ({ spawning, particles: [], credit: 0, nextId: 1 });
  const classes = (...names: string[]) => ({ contains: (n: string) => names.includes(n) });

  it('uses the heavy set only with heavy animations on a capable compositor', () => {
    expect(ambienceConfigOf(true, classes('compositor-browser'))).toMatchObject({ max: 56, perSecond: 8, heavy: true });
    expect(ambienceConfigOf(true, classes('compositor-d3d11')).heavy).toBe(true);
    expect(ambienceConfigOf(true, classes())).toMatchObject({ max: 24, perSecond: 3, heavy: false });
    expect(ambienceConfigOf(false, classes('compositor-browser')).heavy).toBe(false);
  });

  it('keeps every particle inside its ranges', () => {
    for (const r of [0, 0.999999]) {
      const p = newParticle(1, 0, () => r);
      expect(p.x).toBeGreaterThanOrEqual(8);
      expect(p.x).toBeLessThanOrEqual(92);
      expect(p.size).toBeGreaterThanOrEqual(2);
      expect(p.size).toBeLessThanOrEqual(5);
      expect(Math.abs(p.drift)).toBeLessThanOrEqual(3.5);
      expect(p.riseMs).toBeGreaterThanOrEqual(4000);
      expect(p.riseMs).toBeLessThanOrEqual(7000);
      expect(['#f9a8ff', '#d8b4fe', '#ffffff', '#22d3ee']).toContain(p.color);
    }
  });

  it('spawns at the rate up to the maximum, and drops particles 250 ms after their rise', () => {
    const config = ambienceConfigOf(false, classes());
    let state = empty(true);
    // 3 a second: 15 ticks of 200 ms make 9
    for (let t = 1; t <= 15; t++) state = ambienceStep(state, t * 200, config, seq(0.5));
    expect(state.particles).toHaveLength(9);
    for (let t = 16; t <= 100; t++) state = ambienceStep(state, 3000, config, seq(0.5));
    expect(state.particles).toHaveLength(24);

    state = { ...empty(false), particles: [newParticle(1, 0, seq(0))] }; // rise 4000 ms
    expect(ambienceStep(state, 4000 + EXPIRY_AFTER_RISE_MS - 1, config, seq(0)).particles).toHaveLength(1);
    expect(ambienceStep(state, 4000 + EXPIRY_AFTER_RISE_MS, config, seq(0)).particles).toHaveLength(0);
  });
});
