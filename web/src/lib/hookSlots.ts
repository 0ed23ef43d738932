// Named places where one feature plugs a function (or a small service) into
// another without importing it. Every slot starts with its default; features
// install parts of the set and get back an undo that takes out exactly what
// that install put in, in whatever order the undos come.

export interface HookSlots<T extends object> {
  /** The hooks in effect: per slot, the latest install still in place, else the default. */
  current(): T;
  /** Installs the given slots (undefined values are skipped); answers the undo of this install only. */
  install(part: Partial<T>): () => void;
  /** Takes out every install (tests). */
  reset(): void;
}

export function createHookSlots<T extends object>(defaults: T): HookSlots<T> {
  const installs: Array<Partial<T>> = [];
  let merged: T | null = null;

  const current = (): T => {
    if (merged) return merged;
    const next = { ...defaults };
    for (const part of installs) {
      for (const key of Object.keys(part) as Array<keyof T>) {
        if (part[key] !== undefined) next[key] = part[key] as T[keyof T];
      }
    }
    merged = next;
    return next;
  };

  return {
    current,
    install(part) {
      const own = { ...part };
      installs.push(own);
      merged = null;
      return () => {
        const at = installs.indexOf(own);
        if (at < 0) return;
        installs.splice(at, 1);
        merged = null;
      };
    },
    reset() {
      installs.length = 0;
      merged = null;
    },
  };
}
