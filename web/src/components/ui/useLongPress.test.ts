import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLongPress, LONG_PRESS_MS } from './useLongPress';

describe('long press', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['held still', [], true],
    ['moved 10 px', [[6, 8]], true],
    ['moved just over 10 px', [[8, 7]], false],
    ['moved away and back', [[0, 30], [0, 0]], false],
  ] as const)('%s: opens %s', (_name, moves, opens) => {
    const press = createLongPress();
    const onLongPress = vi.fn();
    press.start(100, 200, onLongPress);
    for (const [dx, dy] of moves) press.move(100 + dx, 200 + dy);
    vi.advanceTimersByTime(LONG_PRESS_MS - 1);
    expect(onLongPress).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onLongPress.mock.calls).toEqual(opens ? [[{ x: 100 + (moves.at(-1)?.[0] ?? 0), y: 200 + (moves.at(-1)?.[1] ?? 0) }]] : []);
    expect(press.end()).toEqual({ opened: opens, heldMs: LONG_PRESS_MS, movedPx: Math.max(0, ...moves.map(([dx, dy]) => Math.hypot(dx, dy))) });
    expect(press.pressing()).toBe(false);
  });

  it('a press ended or cancelled early never fires; one whose action declines is not opened', () => {
    const press = createLongPress();
    const onLongPress = vi.fn(() => false);
    press.start(0, 0, onLongPress);
    vi.advanceTimersByTime(100);
    expect(press.end()).toEqual({ opened: false, heldMs: 100, movedPx: 0 });
    press.start(0, 0, onLongPress);
    press.cancel();
    expect(press.end()).toBeNull();
    vi.advanceTimersByTime(LONG_PRESS_MS);
    expect(onLongPress).not.toHaveBeenCalled();
    press.start(0, 0, onLongPress);
    vi.advanceTimersByTime(LONG_PRESS_MS);
    expect(onLongPress).toHaveBeenCalledTimes(1);
    expect(press.end()?.opened).toBe(false);
  });

  it('a new press replaces the one before it', () => {
    const press = createLongPress();
    const first = vi.fn();
    const second = vi.fn();
    press.start(0, 0, first);
    vi.advanceTimersByTime(300);
    press.start(50, 50, second);
    vi.advanceTimersByTime(300);
    expect(first).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(second).toHaveBeenCalledWith({ x: 50, y: 50 });
  });
});
