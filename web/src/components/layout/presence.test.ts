import { describe, expect, it } from 'vitest';
import { createIdleStatus, createPresenceLedger, IDLE_AFTER_MS, profileFieldsOf } from './presence';

function setup(initial: string | undefined = 'online') {
  let now = 0;
  let status = initial;
  const sent: string[] = [];
  const answers: Array<(v: string | null) => void> = [];
  const idle = createIdleStatus({
    now: () => now,
    status: () => status,
    putStatus: (s) => {
      sent.push(s);
      return new Promise((resolve) => answers.push(resolve));
    },
    applyStatus: (s) => void (status = s),
  });
  return {
    idle,
    sent,
    advance: (ms: number) => void (now += ms),
    answer: async (v: string | null) => {
      answers.shift()!(v);
      await Promise.resolve();
      await Promise.resolve();
    },
    setStatus: (s: string) => void (status = s),
  };
}

describe('idle status', () => {
  it('goes to sleeping after 30 minutes without input, and back with exactly one request for a burst of input', async () => {
    const t = setup();
    t.advance(IDLE_AFTER_MS - 1);
    t.idle.tick();
    expect(t.sent).toEqual([]);
    t.advance(1);
    t.idle.tick();
    t.idle.tick(); // a pending switch is not repeated
    expect(t.sent).toEqual(['sleeping']);
    await t.answer('sleeping');

    for (let i = 0; i < 50; i++) t.idle.noteInput();
    expect(t.sent).toEqual(['sleeping', 'online']);
    await t.answer('online');
    t.idle.noteInput();
    expect(t.sent).toEqual(['sleeping', 'online']);
  });

  it('never switches a user who chose another status', () => {
    const t = setup('away');
    t.advance(2 * IDLE_AFTER_MS);
    t.idle.tick();
    t.idle.noteInput();
    expect(t.sent).toEqual([]);
  });

  it('counts an unset status as online, and tries "online" again after a failed request', async () => {
    const t = setup(undefined);
    t.advance(IDLE_AFTER_MS);
    t.idle.tick();
    await t.answer('sleeping');
    t.idle.noteInput();
    await t.answer(null); // no status in the reply: nothing applied
    // still sleeping: the next input asks again
    t.idle.noteInput();
    expect(t.sent).toEqual(['sleeping', 'online', 'online']);
  });
});

describe('presence ledger', () => {
  it('sends a value once per realm and user, and again only after it changes', () => {
    const ledger = createPresenceLedger();
    const a = ledger.key('http://a', 7);
    const b = ledger.key('http://b', 7);
    expect(ledger.claim(a, 'status', 'online')).toBe(true);
    expect(ledger.claim(b, 'status', 'online')).toBe(true);
    expect(ledger.claim(a, 'status', 'online')).toBe(false);
    expect(ledger.claim(a, 'activity', '::::')).toBe(true);
    expect(ledger.claim(a, 'status', 'away')).toBe(true);
    ledger.forget(a, 'status');
    expect(ledger.claim(a, 'status', 'away')).toBe(true);
  });

  it('reads profile fields in camel or snake case', () => {
    expect(profileFieldsOf({ custom_status_text: 'hi', activity_started_at: 5, avatar: null })).toEqual({
      avatar: null,
      status: 'online',
      customStatusText: 'hi',
      activityStartedAt: 5,
    });
  });

  it.each([
    [null, { status: 'online' }],
    [[{ status: 'away' }], { status: 'online' }],
    ['away', { status: 'online' }],
    [{ status: 5, avatar: 3, bio: ['x'], activityType: {}, activity_started_at: '5' }, { status: 'online' }],
    [{ status: 'away', activityType: 'playing', activity_type: 'other', activityText: null }, { status: 'away', activityType: 'playing', activityText: null }],
  ])('reads the profile %j as %j, leaving out fields of the wrong kind', (profile, fields) => {
    expect(profileFieldsOf(profile)).toEqual(fields);
  });
});
