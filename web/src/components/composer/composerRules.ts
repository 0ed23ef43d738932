// Rules of the composer's text path, apart from its view.

export const MAX_MESSAGE_LENGTH = 2000;
export const TYPING_IDLE_MS = 2_000;

/** The plain text cut to 2,000 characters (code points). */
export function clampMessage(text: string): string {
  const chars = [...text];
  return chars.length > MAX_MESSAGE_LENGTH ? chars.slice(0, MAX_MESSAGE_LENGTH).join('') : text;
}

/** The slowmode of a channel in whole seconds, never negative. */
export function slowmodeSeconds(settings: unknown, channelValue: unknown): number {
  const fromSettings = typeof settings === 'object' && settings !== null ? (settings as { slowmode?: unknown }).slowmode : undefined;
  const raw = typeof fromSettings === 'number' ? fromSettings : typeof channelValue === 'number' ? channelValue : 0;
  return Number.isFinite(raw) ? Math.max(0, Math.trunc(raw)) : 0;
}

/** Seconds left before the next send (whole seconds, rounded up), never below 0. */
export function slowmodeRemaining(lastSendMs: number | null, slowmode: number, nowMs: number): number {
  if (lastSendMs === null || slowmode <= 0) return 0;
  return Math.max(0, Math.ceil((lastSendMs + slowmode * 1000 - nowMs) / 1000));
}

export function slowmodeBanner(slowmode: number, bypass: boolean, remaining: number): string | null {
  if (slowmode <= 0) return null;
  if (bypass) return 'Zib Powers~ Slowmode Bypassed~!';
  if (remaining > 0) return `Slowmode Enabled. ${remaining} ${remaining === 1 ? 'Second' : 'Seconds'} left before a new one can be sent!`;
  return 'Slowmode Enabled.';
}

/**
 * The typing signal: "typing:start" on the first non-empty input while none
 * is outstanding, "typing:stop" once after 2 s without input or on sending.
 */
export function createTypingSignal(emit: (event: 'typing:start' | 'typing:stop') => void, timers: { set: (fn: () => void, ms: number) => ReturnType<typeof setTimeout>; clear: (t: ReturnType<typeof setTimeout>) => void } = {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (t) => clearTimeout(t),
  },) {
  let started = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stop = () => {
    if (timer !== null) timers.clear(timer);
    timer = null;
    if (!started) return;
    started = false;
    emit('typing:stop');
  };
  return {
    input(value: string) {
      if (!started && value !== '') {
        started = true;
        emit('typing:start');
      }
      if (timer !== null) timers.clear(timer);
      timer = started ? timers.set(stop, TYPING_IDLE_MS) : null;
    },
    stop,
  };
}
