import { compactDuration, detailedDuration } from '../lib/duration';
import { readItem, removeItem, writeItem } from '../lib/storage';

// The profile activity line as this device knows it: the two snapshots kept
// per user (what the detector last published, and the user's own activity to
// come back to), how an activity compares with them, which activity to keep
// at sign-in, and how an activity line is written.

export const ACTIVITY_TYPES = ['Playing', 'Listening', 'Watching', 'Custom'] as const;
export type ActivityType = (typeof ACTIVITY_TYPES)[number];

export interface Activity {
  activityType: string | null;
  activityText: string | null;
  activityStartedAt: number | null;
}

export interface GameActivitySnapshot extends Activity {
  source: 'explicit' | 'inferred' | null;
}

export const AUTO_SNAPSHOT_PREFIX = 'vantoria:auto-activity:';
export const MANUAL_SNAPSHOT_PREFIX = 'vantoria:manual-activity:';
export const PRESENCE_CACHE_PREFIX = 'vantoria:central-presence:';

export const normaliseActivityType = (v: unknown): ActivityType | null =>
  (ACTIVITY_TYPES as readonly unknown[]).includes(v) ? (v as ActivityType) : null;
const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const finiteOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** A stored snapshot, or null when it is missing or not readable. */
export function readSnapshot(kind: 'auto' | 'manual', userId: string | number): GameActivitySnapshot | null {
  const raw = readItem(`${kind === 'auto' ? AUTO_SNAPSHOT_PREFIX : MANUAL_SNAPSHOT_PREFIX}${userId}`);
  if (raw === null) return null;
  try {
    const v = JSON.parse(raw) as unknown;
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
    const s = v as Record<string, unknown>;
    return {
      activityType: textOrNull(s.activityType),
      activityText: textOrNull(s.activityText),
      activityStartedAt: finiteOrNull(s.activityStartedAt),
      source: s.source === 'explicit' || s.source === 'inferred' ? s.source : null,
    };
  } catch {
    return null;
  }
}

export function writeSnapshot(kind: 'auto' | 'manual', userId: string | number, snapshot: GameActivitySnapshot): void {
  writeItem(`${kind === 'auto' ? AUTO_SNAPSHOT_PREFIX : MANUAL_SNAPSHOT_PREFIX}${userId}`, JSON.stringify(snapshot));
}

export function removeSnapshot(kind: 'auto' | 'manual', userId: string | number): void {
  removeItem(`${kind === 'auto' ? AUTO_SNAPSHOT_PREFIX : MANUAL_SNAPSHOT_PREFIX}${userId}`);
}

/** Same type, text and start (an absent start counts as null). */
export const matchesSnapshot = (a: Activity, s: GameActivitySnapshot | null): boolean =>
  !!s && a.activityType === s.activityType && a.activityText === s.activityText && (a.activityStartedAt ?? null) === (s.activityStartedAt ?? null);

/** Same type and text. */
export const resemblesSnapshot = (a: Activity, s: GameActivitySnapshot | null): boolean =>
  !!s && a.activityType === s.activityType && a.activityText === s.activityText;

/** Writes the activity fields of the central presence cache (merged; null clears them). */
export function writePresenceActivity(userId: string | number, activity: Activity | null): void {
  const key = `${PRESENCE_CACHE_PREFIX}${userId}`;
  let current: Record<string, unknown> = {};
  try {
    const v = JSON.parse(readItem(key) ?? '{}') as unknown;
    if (typeof v === 'object' && v !== null && !Array.isArray(v)) current = v as Record<string, unknown>;
  } catch {
    current = {};
  }
  writeItem(
    key,
    JSON.stringify({
      ...current,
      activityType: activity?.activityType ?? null,
      activityText: activity?.activityText ?? null,
      activityStartedAt: activity?.activityStartedAt ?? null,
    }),
  );
}

// ---- sign-in reconciliation ---------------------------------------------------

export interface ReconcileInput extends Activity {
  userId: string | number | null;
  detectorStatus: string;
  settingEnabled: boolean;
  auto: GameActivitySnapshot | null;
  manual: GameActivitySnapshot | null;
}

export interface ReconcileResult extends Activity {
  shouldClearUpstream: boolean;
  shouldClearManualSnapshot: boolean;
}

/**
 * Which profile activity to keep at sign-in. Only an activity this device
 * published from the detector (it resembles the auto snapshot) is ever
 * cleared; one it did not publish is kept, whatever its type, so a game set
 * on another device or by hand is never deleted here.
 */
export function decideReconcile(input: ReconcileInput): ReconcileResult {
  const activityType = normaliseActivityType(input.activityType);
  const activity: Activity = {
    activityType,
    activityText: textOrNull(input.activityText),
    activityStartedAt: finiteOrNull(input.activityStartedAt),
  };
  const keep: ReconcileResult = { ...activity, shouldClearUpstream: false, shouldClearManualSnapshot: false };
  if (input.userId === null || input.userId === '' || !activity.activityType || !activity.activityText) return keep;
  if (input.detectorStatus === 'active') return keep;
  if (input.settingEnabled && input.detectorStatus !== 'disabled') return keep;
  if (!matchesSnapshot(activity, input.auto) && !resemblesSnapshot(activity, input.auto)) return keep;
  const manualIsOwn = resemblesSnapshot(activity, input.manual) && !resemblesSnapshot(input.manual as Activity, input.auto);
  if (manualIsOwn) return keep;
  return {
    activityType: null,
    activityText: null,
    activityStartedAt: null,
    shouldClearUpstream: true,
    shouldClearManualSnapshot: input.manual !== null && resemblesSnapshot(input.manual, input.auto),
  };
}

// ---- the activity line --------------------------------------------------------

const wholeSeconds = (startedAt: number, nowMs: number): number => Math.max(0, Math.floor(nowMs / 1000 - startedAt));

/** Elapsed time from a start (seconds since the epoch), never below 0: "{s}s", "{m}m" or "{h}h {m}m". */
export const compactElapsed = (startedAt: number, nowMs: number): string => compactDuration(wholeSeconds(startedAt, nowMs));

/** "{d}d {h}h {m}m {s}s", never below 0. */
export const detailedElapsed = (startedAt: number, nowMs: number): string => detailedDuration(wholeSeconds(startedAt, nowMs));

export const ACTIVITY_EMOJI: Record<ActivityType, string> = { Playing: '🎮', Listening: '🎵', Watching: '📺', Custom: '' };

/** The activity as plain text: emoji, type and text (Custom: the text only), then " • " and the compact time. */
export function activityPlainText(a: Activity, nowMs: number): string | null {
  const type = normaliseActivityType(a.activityType);
  if (!type || !a.activityText) return null;
  const head = type === 'Custom' ? a.activityText : `${ACTIVITY_EMOJI[type]} ${type} ${a.activityText}`;
  return a.activityStartedAt === null ? head : `${head} • ${compactElapsed(a.activityStartedAt, nowMs)}`;
}
