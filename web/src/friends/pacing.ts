// How often the friends and requests lists may be asked for: at most once a
// minute unless forced, one request at a time, and nothing at all while the
// server's 429 back-off lasts (forced loads included).

export const LOAD_INTERVAL_MS = 60_000;
export const DEFAULT_BACKOFF_MS = 60_000;

/**
 * The wait a 429's `retry-after` asks for: a positive number of seconds; else an HTTP date in the future (its
 * distance from `now`); else a minute (also when the header is missing).
 */
export function retryAfterMs(header: string | null | undefined, now: number): number {
  const value = typeof header === 'string' ? header.trim() : '';
  if (value === '') return DEFAULT_BACKOFF_MS;
  if (/^\d+(\.\d+)?$/.test(value)) {
    const seconds = Number(value);
    return seconds > 0 ? seconds * 1000 : DEFAULT_BACKOFF_MS;
  }
  const at = Date.parse(value);
  return Number.isFinite(at) && at > now ? at - now : DEFAULT_BACKOFF_MS;
}

export interface LoadGate {
  /**
   * Runs `load` (which answers whether it succeeded) unless the pacing or the back-off says no; a running load is
   * joined, forced or not.
   */
  run(force: boolean, load: () => Promise<boolean>): Promise<void>;
  /** After a 429: no load, forced or not, before `now` + the wait its header asks for. */
  backOff(retryAfter: string | null, now: number): void;
  reset(): void;
  /** When the back-off ends (0 when there is none). */
  blockedUntil(): number;
}

/** One list's pacing: the running load, the last success and the back-off. */
export function createLoadGate(now: () => number = () => Date.now()): LoadGate {
  let running: Promise<void> | null = null;
  let lastSuccess = 0;
  let backoffUntil = 0;
  // a reset forgets loads still under way: their outcome no longer counts
  let generation = 0;
  return {
    run(force, load) {
      if (running) return running;
      const t = now();
      if (t < backoffUntil) return Promise.resolve();
      if (!force && lastSuccess > 0 && t - lastSuccess < LOAD_INTERVAL_MS) return Promise.resolve();
      const mine = generation;
      const current: Promise<void> = load()
        .catch(() => false)
        .then((ok) => {
          if (mine !== generation) return;
          running = null;
          if (!ok) return;
          lastSuccess = now();
          backoffUntil = 0;
        });
      running = current;
      return current;
    },
    backOff(retryAfter, t) {
      backoffUntil = t + retryAfterMs(retryAfter, t);
    },
    reset() {
      generation += 1;
      running = null;
      lastSuccess = 0;
      backoffUntil = 0;
    },
    blockedUntil: () => backoffUntil,
  };
}
