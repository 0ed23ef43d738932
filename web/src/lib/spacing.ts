/**
 * Work asked for again and again under one key while something is busy (a read mark with every batch of a busy
 * conversation), spaced out: the first at once, later ones at most once per interval, the last one always (it runs
 * when the interval ends, with the work of the call that asked first meanwhile).
 */
export interface Spacing {
  /** runs `work` now and drops the key's waiting run */
  now(key: string, work: () => void): void;
  /** runs `work` now when the key's interval is over, or once it ends (one waiting run at most) */
  soon(key: string, work: () => void): void;
  /** runs the key's waiting run now, if there is one */
  flush(key: string): void;
  /** drops every waiting run and forgets the keys (signing out, tests) */
  reset(): void;
}

interface Mark {
  ranAt: number;
  waiting: { timer: ReturnType<typeof setTimeout>; work: () => void } | null;
}

export function spacing(intervalMs: number): Spacing {
  // per key: when its work last ran, and its waiting run
  const marks = new Map<string, Mark>();
  const now = (key: string, work: () => void) => {
    const mark = marks.get(key);
    if (mark?.waiting) clearTimeout(mark.waiting.timer);
    marks.set(key, { ranAt: Date.now(), waiting: null });
    work();
  };
  return {
    now,
    soon(key, work) {
      const mark = marks.get(key);
      if (!mark || Date.now() - mark.ranAt >= intervalMs) return now(key, work);
      if (mark.waiting) return;
      mark.waiting = { timer: setTimeout(() => now(key, work), intervalMs - (Date.now() - mark.ranAt)), work };
    },
    flush(key) {
      const waiting = marks.get(key)?.waiting;
      if (waiting) now(key, waiting.work);
    },
    reset() {
      for (const m of marks.values()) if (m.waiting) clearTimeout(m.waiting.timer);
      marks.clear();
    },
  };
}
