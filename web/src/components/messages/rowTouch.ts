import { useEffect, useLayoutEffect, useRef, useState, type RefObject, type TouchEvent as ReactTouchEvent } from 'react';
import { LONG_PRESS_MS, LONG_PRESS_SLOP_PX, touchGesture, touchMenuPoint } from './rowRules';

// Touch on a message row: a held press opens the menu above the finger, a
// quick tap shows or hides the action bar, and a touch anywhere else hides it.

interface Press {
  x0: number;
  y0: number;
  x: number;
  y: number;
  at: number;
  moved: number;
  timer: ReturnType<typeof setTimeout> | null;
  /** the menu has opened for this press */
  opened: boolean;
}

export interface RowTouchOptions {
  row: RefObject<HTMLElement | null>;
  /** whether the row has a menu to open */
  hasMenu: boolean;
  openMenu: (at: { x: number; y: number }) => void;
}

// Taps on the row's own controls (the bar's buttons, links, the menu) are theirs.
const OWN_CONTROLS = 'button, a, input, textarea, select, [role="menu"]';
const onControl = (target: EventTarget | null) => target instanceof Element && target.closest(OWN_CONTROLS) !== null;

export function useRowTouch(options: RowTouchOptions) {
  const [barShown, setBarShown] = useState(false);
  const press = useRef<Press | null>(null);
  const opts = useRef(options);
  useLayoutEffect(() => {
    opts.current = options;
  });

  const cancel = () => {
    if (press.current?.timer) clearTimeout(press.current.timer);
    press.current = null;
  };

  useEffect(() => cancel, []);

  // any touch outside the row hides its bar
  useEffect(() => {
    if (!barShown) return;
    const onTouch = (e: TouchEvent) => {
      const el = opts.current.row.current;
      if (!el || !(e.target instanceof Node) || !el.contains(e.target)) setBarShown(false);
    };
    document.addEventListener('touchstart', onTouch, { capture: true, passive: true });
    return () => document.removeEventListener('touchstart', onTouch, { capture: true });
  }, [barShown]);

  const onTouchStart = (e: ReactTouchEvent) => {
    cancel();
    if (e.touches.length !== 1 || (e.target instanceof Element && e.target.closest('[role="menu"]'))) return;
    const t = e.touches[0];
    const p: Press = { x0: t.clientX, y0: t.clientY, x: t.clientX, y: t.clientY, at: Date.now(), moved: 0, timer: null, opened: false };
    p.timer = setTimeout(() => {
      p.timer = null;
      if (press.current !== p || !opts.current.hasMenu) return;
      if (touchGesture({ heldMs: Date.now() - p.at, movedPx: p.moved, released: false }) !== 'menu') return;
      p.opened = true;
      opts.current.openMenu(touchMenuPoint(p.x, p.y));
    }, LONG_PRESS_MS);
    press.current = p;
  };

  const onTouchMove = (e: ReactTouchEvent) => {
    const p = press.current;
    const t = e.touches[0];
    if (!p || !t) return;
    p.x = t.clientX;
    p.y = t.clientY;
    p.moved = Math.max(p.moved, Math.hypot(t.clientX - p.x0, t.clientY - p.y0));
    if (p.moved > LONG_PRESS_SLOP_PX && p.timer) {
      clearTimeout(p.timer);
      p.timer = null;
    }
  };

  const onTouchEnd = (e: ReactTouchEvent) => {
    const p = press.current;
    cancel();
    if (!p) return;
    // the lifted finger of a long press makes no click (which would close the menu)
    if (p.opened) {
      if (e.cancelable) e.preventDefault();
      return;
    }
    if (onControl(e.target)) return;
    if (touchGesture({ heldMs: Date.now() - p.at, movedPx: p.moved, released: true }) === 'toggle-bar') setBarShown((shown) => !shown);
  };

  return {
    barShown,
    /** a finger is down on the row (its browser menu is left to the long press) */
    pressing: () => press.current !== null,
    touchHandlers: { onTouchStart, onTouchMove, onTouchEnd, onTouchCancel: cancel },
  };
}
