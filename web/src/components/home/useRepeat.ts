import { useEffect, useRef } from 'react';

/**
 * Runs `action` at once, every `everyMs` (never when null), when the window gains focus and when the page becomes
 * visible, while `enabled`; everything stops when it is disabled or the view goes.
 */
export function useRepeat(action: () => void, everyMs: number | null, enabled = true): void {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  useEffect(() => {
    if (!enabled) return;
    const run = () => {
      try {
        latest.current();
      } catch {
        // the next round tries again
      }
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') run();
    };
    run();
    const timer = everyMs === null ? null : setInterval(run, everyMs);
    window.addEventListener('focus', run);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      if (timer !== null) clearInterval(timer);
      window.removeEventListener('focus', run);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [everyMs, enabled]);
}
