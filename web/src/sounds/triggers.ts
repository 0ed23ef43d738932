import { playSound } from './play';

// The sounds nothing else asks for: a click on any button of the page, and a
// beep on every full hour. Both pass the one gate (off by default).

/** A click on an enabled button anywhere in the page plays "ui-button-click"; answers the undo. */
export function installButtonClickSound(target: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window): () => void {
  if (!target) return () => {};
  const onClick = (event: Event) => {
    const origin = event.target;
    if (typeof Element === 'undefined' || !(origin instanceof Element)) return;
    const button = origin.closest('button, [role="button"]');
    if (!button || button.matches(':disabled, [aria-disabled="true"]')) return;
    playSound('ui-button-click');
  };
  target.addEventListener('click', onClick, { capture: true });
  return () => target.removeEventListener('click', onClick, { capture: true });
}

/** Milliseconds from `now` to the next full hour of the local clock (a full hour itself waits a whole hour). */
export function msToNextHour(now: Date): number {
  const next = new Date(now.getTime());
  next.setMinutes(0, 0, 0);
  next.setHours(next.getHours() + 1);
  return next.getTime() - now.getTime();
}

/** "hourly-beep" at every full hour of the local clock, like a watch; answers the undo. */
export function installHourlyBeep(now: () => Date = () => new Date()): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = () => {
    // re-aimed at each hour: timers drift and the machine may sleep
    timer = setTimeout(() => {
      playSound('hourly-beep');
      schedule();
    }, msToNextHour(now()));
  };
  schedule();
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
