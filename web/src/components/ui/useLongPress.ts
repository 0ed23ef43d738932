import { useEffect, useState } from 'react';

/** A press held this long without moving more than LONG_PRESS_SLOP_PX is a long press. */
export const LONG_PRESS_MS = 500;
export const LONG_PRESS_SLOP_PX = 10;

export interface PressPoint {
  x: number;
  y: number;
}

/** How a press ended. */
export interface PressEnd {
  /** the long press fired (and its action took it) */
  opened: boolean;
  heldMs: number;
  /** the farthest the press went from where it came down */
  movedPx: number;
}

interface Press {
  x0: number;
  y0: number;
  x: number;
  y: number;
  at: number;
  moved: number;
  timer: ReturnType<typeof setTimeout> | null;
  opened: boolean;
}

/**
 * One press at a time, fed with the coordinates of touch or pointer events.
 * After LONG_PRESS_MS within LONG_PRESS_SLOP_PX of where it came down,
 * `onLongPress` runs with the current point; it answers false when it had
 * nothing to open.
 */
export function createLongPress() {
  let press: Press | null = null;

  const cancel = () => {
    if (press?.timer) clearTimeout(press.timer);
    press = null;
  };

  const start = (x: number, y: number, onLongPress: (at: PressPoint) => boolean | void) => {
    cancel();
    const p: Press = { x0: x, y0: y, x, y, at: Date.now(), moved: 0, timer: null, opened: false };
    p.timer = setTimeout(() => {
      p.timer = null;
      if (press !== p) return;
      p.opened = onLongPress({ x: p.x, y: p.y }) !== false;
    }, LONG_PRESS_MS);
    press = p;
  };

  const move = (x: number, y: number) => {
    const p = press;
    if (!p) return;
    p.x = x;
    p.y = y;
    p.moved = Math.max(p.moved, Math.hypot(x - p.x0, y - p.y0));
    if (p.moved > LONG_PRESS_SLOP_PX && p.timer) {
      clearTimeout(p.timer);
      p.timer = null;
    }
  };

  /** Ends the press; null when none was going on. */
  const end = (): PressEnd | null => {
    const p = press;
    cancel();
    return p ? { opened: p.opened, heldMs: Date.now() - p.at, movedPx: p.moved } : null;
  };

  return { start, move, end, cancel, pressing: () => press !== null };
}

export type LongPress = ReturnType<typeof createLongPress>;

/** The long press of a component: one tracker for its lifetime, cancelled when it unmounts. */
export function useLongPress(): LongPress {
  const [press] = useState(createLongPress);
  useEffect(() => press.cancel, [press]);
  return press;
}
