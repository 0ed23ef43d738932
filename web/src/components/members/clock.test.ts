import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { subscribeSecondClock } from './clock';

describe('the shared second clock', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs one timer for any number of listeners, ticks each once a second, and stops with the last one', () => {
    const setSpy = vi.spyOn(globalThis, 'setInterval');
    const ticks = Array.from({ length: 200 }, () => vi.fn());
    const undos = ticks.map((t) => subscribeSecondClock(t));
    expect(setSpy).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3_000);
    expect(ticks.every((t) => t.mock.calls.length === 3)).toBe(true);
    undos.forEach((u) => u());
    expect(vi.getTimerCount()).toBe(0);
    // a later listener starts it again
    const late = vi.fn();
    const undo = subscribeSecondClock(late);
    vi.advanceTimersByTime(1_000);
    expect(late).toHaveBeenCalledTimes(1);
    undo();
  });
});
