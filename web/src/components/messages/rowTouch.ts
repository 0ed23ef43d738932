import { useEffect, useLayoutEffect, useRef, useState, type RefObject, type TouchEvent as ReactTouchEvent } from 'react';
import { useLongPress } from '../ui';
import { touchGesture, touchMenuPoint } from './rowRules';

// Touch on a message row: a held press opens the menu above the finger, a
// quick tap shows or hides the action bar, and a touch anywhere else hides it.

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
  const press = useLongPress();
  const opts = useRef(options);
  useLayoutEffect(() => {
    opts.current = options;
  });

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
    press.cancel();
    if (e.touches.length !== 1 || (e.target instanceof Element && e.target.closest('[role="menu"]'))) return;
    const t = e.touches[0];
    press.start(t.clientX, t.clientY, (at) => {
      if (!opts.current.hasMenu) return false;
      opts.current.openMenu(touchMenuPoint(at.x, at.y));
    });
  };

  const onTouchMove = (e: ReactTouchEvent) => {
    const t = e.touches[0];
    if (t) press.move(t.clientX, t.clientY);
  };

  const onTouchEnd = (e: ReactTouchEvent) => {
    const p = press.end();
    if (!p) return;
    // the lifted finger of a long press makes no click (which would close the menu)
    if (p.opened) {
      if (e.cancelable) e.preventDefault();
      return;
    }
    if (onControl(e.target)) return;
    if (touchGesture({ heldMs: p.heldMs, movedPx: p.movedPx, released: true }) === 'toggle-bar') setBarShown((shown) => !shown);
  };

  return {
    barShown,
    /** a finger is down on the row (its browser menu is left to the long press) */
    pressing: press.pressing,
    touchHandlers: { onTouchStart, onTouchMove, onTouchEnd, onTouchCancel: press.cancel },
  };
}
