// How long something has been going on, written for activity lines: from a
// number of seconds (never below 0, fractions dropped).

const whole = (seconds: number): number => Math.max(0, Math.floor(seconds));

/** "42s", "5m", "2h 5m". */
export function compactDuration(seconds: number): string {
  const s = whole(seconds);
  if (s < 60) return `${s}s`;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

/** "1d 2h 3m 4s". */
export function detailedDuration(seconds: number): string {
  const s = whole(seconds);
  return `${Math.floor(s / 86400)}d ${Math.floor((s % 86400) / 3600)}h ${Math.floor((s % 3600) / 60)}m ${s % 60}s`;
}
