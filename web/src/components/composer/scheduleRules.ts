// "@schedule" and the bounds of a scheduled send.

const SCHEDULE_WORD = /(?<!\w)@schedule\b/gi;

/** Whether the text asks for a scheduled send, and the text without the keyword (trimmed). */
export function extractSchedule(text: string): { scheduled: boolean; text: string } {
  const scheduled = SCHEDULE_WORD.test(text);
  SCHEDULE_WORD.lastIndex = 0;
  return scheduled ? { scheduled, text: text.replace(SCHEDULE_WORD, '').trim() } : { scheduled, text };
}

export const REALM_SCHEDULE_HOURS = 720;
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

const pad = (n: number) => String(n).padStart(2, '0');

/** A local date-time field value ("YYYY-MM-DDTHH:mm") for a time in milliseconds. */
export function toLocalInput(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The time of a local date-time field value in milliseconds, or null. */
export function fromLocalInput(value: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
  if (!m) return null;
  const ms = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]).getTime();
  return Number.isFinite(ms) ? ms : null;
}

/** Now + 1 hour, capped at the maximum. */
export const defaultScheduleValue = (nowMs: number, maxHours: number): string => toLocalInput(nowMs + Math.min(HOUR, maxHours * HOUR));

export const scheduleLimitText = (maxHours: number): string => (maxHours <= 24 ? `${maxHours} hours` : `${Math.round(maxHours / 24)} days`);

/** The error of a chosen time, or null when it can be scheduled. */
export function scheduleError(value: string, nowMs: number, maxHours: number): string | null {
  const at = fromLocalInput(value);
  if (at === null) return null;
  if (at < nowMs + MINUTE) return 'Time must be at least 1 minute in the future';
  if (at > nowMs + maxHours * HOUR) return `Time must be within ${scheduleLimitText(maxHours)}`;
  return null;
}
