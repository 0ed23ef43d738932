import type { DockSide } from '../../pins';

/** The window edge nearest to a point (ties go bottom, top, left, right in that order). */
export function nearestEdge(x: number, y: number, width: number, height: number): DockSide {
  const distances: Array<[DockSide, number]> = [
    ['bottom', height - y],
    ['top', y],
    ['left', x],
    ['right', width - x],
  ];
  return distances.reduce((best, next) => (next[1] < best[1] ? next : best))[0];
}

/** The keys after dropping `from` onto `to`, or null when nothing moved. */
export function reorderedKeys(keys: readonly string[], from: string, to: string | null): string[] | null {
  if (to === null || from === to) return null;
  const a = keys.indexOf(from);
  const b = keys.indexOf(to);
  if (a < 0 || b < 0) return null;
  const next = [...keys];
  next.splice(a, 1);
  next.splice(b, 0, from);
  return next;
}
