import { afterEach, describe, expect, it, vi } from 'vitest';
import { clampMessage, createTypingSignal, slowmodeBanner, slowmodeRemaining, slowmodeSeconds } from './composerRules';

afterEach(() => vi.useRealTimers());

describe('composer text path', () => {
  it('starts typing once, stops 2 s after the last input or on sending, once', () => {
    vi.useFakeTimers();
    const events: string[] = [];
    const signal = createTypingSignal((e) => events.push(e));
    signal.input('');
    signal.input('h');
    vi.advanceTimersByTime(1500);
    signal.input('he');
    vi.advanceTimersByTime(1999);
    expect(events).toEqual(['typing:start']);
    vi.advanceTimersByTime(1);
    signal.input('hel');
    signal.stop();
    signal.stop();
    vi.advanceTimersByTime(5000);
    expect(events).toEqual(['typing:start', 'typing:stop', 'typing:start', 'typing:stop']);
  });

  it('keeps 2,000 characters, counting characters beyond the basic plane as one', () => {
    expect(clampMessage('x'.repeat(2001))).toHaveLength(2000);
    expect([...clampMessage('😀'.repeat(2001))]).toHaveLength(2000);
  });

  it.each([
    [{ slowmode: 10 }, 3, 10],
    [null, 4.7, 4],
    [{}, undefined, 0],
    [{ slowmode: -5 }, 3, 0],
  ])('slowmode from settings %j and channel %j is %i', (settings, channel, expected) => {
    expect(slowmodeSeconds(settings, channel)).toBe(expected);
  });

  it('counts the wait down to the unit "Second" at 1', () => {
    const sent = 1_000_000;
    expect(slowmodeRemaining(sent, 10, sent + 1000)).toBe(9);
    expect(slowmodeRemaining(sent, 10, sent + 9_500)).toBe(1);
    expect(slowmodeRemaining(sent, 10, sent + 10_000)).toBe(0);
    expect(slowmodeBanner(10, false, 9)).toBe('Slowmode Enabled. 9 Seconds left before a new one can be sent!');
    expect(slowmodeBanner(10, false, 1)).toBe('Slowmode Enabled. 1 Second left before a new one can be sent!');
    expect(slowmodeBanner(10, false, 0)).toBe('Slowmode Enabled.');
    expect(slowmodeBanner(10, true, 0)).toBe('Zib Powers~ Slowmode Bypassed~!');
    expect(slowmodeBanner(0, false, 0)).toBeNull();
  });
});
