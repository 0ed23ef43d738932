import { createHookSlots } from '../lib/hookSlots';

// Where the profile viewer learns a user's live presence. The members of the
// realm in view, the friends list and the direct conversations each answer
// what they know; the first answer wins.

export interface LivePresence {
  status: string;
  clients?: string[];
  customStatusText?: string | null;
  activityType?: string | null;
  activityText?: string | null;
  activityStartedAt?: number | null;
}

export interface PresenceSources {
  /** The presence of the first of these ids the source knows, else null. */
  onlineUsers: (ids: readonly string[]) => LivePresence | null;
  /** Whether a realm member has one of these ids (a member not online reads "invisible"). */
  isMember: (ids: readonly string[]) => boolean;
  friends: (ids: readonly string[]) => LivePresence | null;
  conversations: (ids: readonly string[]) => LivePresence | null;
}

export const presenceSources = createHookSlots<PresenceSources>({
  onlineUsers: () => null,
  isMember: () => false,
  friends: () => null,
  conversations: () => null,
});

const INVISIBLE: LivePresence = { status: 'invisible', customStatusText: null, activityType: null, activityText: null, activityStartedAt: null };

/** The live presence of a profile known by these ids, else null (the profile's own status stands). */
export function livePresenceOf(ids: readonly string[]): LivePresence | null {
  const s = presenceSources.current();
  const online = s.onlineUsers(ids);
  if (online) return online;
  if (s.isMember(ids)) return INVISIBLE;
  return s.friends(ids) ?? s.conversations(ids);
}

/** "Offline", "Away", "Sleeping" or "Online". */
export function statusText(status: string | null | undefined): string {
  if (!status || status === 'invisible' || status === 'offline') return 'Offline';
  if (status === 'away') return 'Away';
  if (status === 'sleeping') return 'Sleeping';
  return 'Online';
}

/** "1d 2h 3m 4s", "2h 5m 0s", "5m 3s", "12s": the time since `startedSeconds`. */
export function elapsedDetailed(startedSeconds: number, nowMs: number): string {
  let s = Math.max(0, Math.floor(nowMs / 1000 - startedSeconds));
  const d = Math.floor(s / 86400);
  s -= d * 86400;
  const h = Math.floor(s / 3600);
  s -= h * 3600;
  const m = Math.floor(s / 60);
  s -= m * 60;
  if (d) return `${d}d ${h}h ${m}m ${s}s`;
  if (h) return `${h}h ${m}m ${s}s`;
  if (m) return `${m}m ${s}s`;
  return `${s}s`;
}
