import { compactDuration, detailedDuration } from '../lib/duration';
import type { Member } from './member';

// How a member's activity and custom status read: the elapsed time since an
// activity began, and the plain-text line used in titles.

/** Whole seconds since `startedAt` (seconds since the epoch), never negative; null without a usable start. */
export function elapsedSeconds(startedAt: unknown, nowMs: number): number | null {
  if (typeof startedAt !== 'number' || !Number.isFinite(startedAt) || startedAt <= 0) return null;
  return Math.max(0, Math.floor(nowMs / 1000 - startedAt));
}

/** "42s", "5m", "2h 5m". */
export const compactElapsed = (seconds: number): string => compactDuration(seconds);

/** "1d 2h 3m 4s". */
export const detailedElapsed = (seconds: number): string => detailedDuration(seconds);

export const ACTIVITY_MARKERS: Readonly<Record<string, string>> = { Playing: '🎮', Listening: '🎵', Watching: '📺' };

export type PresenceFields = Pick<Member, 'customStatusText' | 'activityType' | 'activityText' | 'activityStartedAt'>;

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** Whether there is an activity to show (type and text both). */
export const hasActivity = (p: PresenceFields): boolean => text(p.activityType) !== '' && text(p.activityText) !== '';

/** The activity's words without marker and time: "Playing Chess", or the text alone for "Custom". */
export function activityWords(p: PresenceFields): string {
  const type = text(p.activityType);
  return type === 'Custom' ? text(p.activityText) : `${type} ${text(p.activityText)}`;
}

/** The line as plain text: the custom status without an activity; else marker, type and text, and " • " with the compact elapsed time. */
export function presencePlainText(p: PresenceFields, nowMs: number): string {
  if (!hasActivity(p)) return text(p.customStatusText);
  const marker = Object.hasOwn(ACTIVITY_MARKERS, text(p.activityType)) ? `${ACTIVITY_MARKERS[text(p.activityType)]} ` : '';
  const seconds = elapsedSeconds(p.activityStartedAt, nowMs);
  return `${marker}${activityWords(p)}${seconds === null ? '' : ` • ${compactElapsed(seconds)}`}`;
}
