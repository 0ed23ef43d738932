import type { TimeFormat } from '../settings/store';

// Times shown to the user, in US English. Timestamps given in seconds are
// server times; clocks use the given `timeFormat` (settings/clock.ts fills in
// the user's when none is given).

const DAY_MS = 86_400_000;

const pad2 = (n: number): string => String(n).padStart(2, '0');

/** "2:05 PM" or, in the 24-hour format, "14:05" (hour never padded). */
export function formatClock(date: Date, format: TimeFormat): string {
  const h = date.getHours();
  const mm = pad2(date.getMinutes());
  if (format === '24') return `${h}:${mm}`;
  return `${h % 12 || 12}:${mm} ${h < 12 ? 'AM' : 'PM'}`;
}

function startOfDay(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** "Today at 2:05 PM", "Yesterday at 2:05 PM" or "03/07/2024 2:05 PM". */
export function formatMessageTime(seconds: number, format: TimeFormat, now: Date = new Date()): string {
  const date = new Date(seconds * 1000);
  const clock = formatClock(date, format);
  const days = Math.round((startOfDay(now) - startOfDay(date)) / DAY_MS);
  if (days === 0) return `Today at ${clock}`;
  if (days === 1) return `Yesterday at ${clock}`;
  return `${pad2(date.getMonth() + 1)}/${pad2(date.getDate())}/${date.getFullYear()} ${clock}`;
}

const relative = new Intl.RelativeTimeFormat('en', { numeric: 'auto' });

/** "now", "5 minutes ago", "yesterday", ... within a week; older "Mar 7, 2024 2:05 PM". */
export function formatRelativeTime(seconds: number, format: TimeFormat, now: Date = new Date()): string {
  const elapsed = Math.max(0, Math.floor(now.getTime() / 1000 - seconds));
  if (elapsed < 60) return relative.format(-elapsed, 'second');
  if (elapsed < 3_600) return relative.format(-Math.floor(elapsed / 60), 'minute');
  if (elapsed < 86_400) return relative.format(-Math.floor(elapsed / 3_600), 'hour');
  if (elapsed < 7 * 86_400) return relative.format(-Math.floor(elapsed / 86_400), 'day');
  const date = new Date(seconds * 1000);
  const day = date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  return `${day} ${formatClock(date, format)}`;
}

/** The label of a presence status. */
export function presenceLabel(status: string | null | undefined): string {
  if (!status || status === 'invisible') return 'Offline';
  if (status === 'away') return 'Away';
  if (status === 'sleeping') return 'Sleeping';
  return 'Online';
}
