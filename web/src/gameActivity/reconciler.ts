import { authApi } from '../api/central';
import { api } from '../api/realm';
import { authHooks, useAuthStore } from '../auth/store';
import { useServerStore } from '../realms/store';
import { useSettingsStore } from '../settings/store';
import { decideReconcile, readSnapshot, removeSnapshot, writePresenceActivity, type Activity } from './activity';
import { useGameActivityDetectorStore } from './detector';
import { mirrorToOtherRealms } from './realmMirror';

// The sign-in side of game activity: which activity to keep when the central
// profile is read, and clearing one this device published and no longer shows.

export const PROFILE_ACTIVITY_PATH = '/api/profile/me/activity';

const debugOn = (): boolean => useSettingsStore.getState().debugGameActivity;
function debug(step: string, detail: unknown): void {
  if (debugOn()) console.debug(`[game-activity-debug] ${step}`, detail);
}

export interface ClearRequests {
  deleteCentral: () => Promise<unknown>;
  /** The current realm's copy; null when the user is on no realm. */
  deleteRealm: (() => Promise<unknown>) | null;
  /** The copies on the user's other realms (failures are dropped there). */
  deleteOtherRealms?: () => Promise<void>;
}

const inProgress = new Set<string>();

function sessionRequests(): ClearRequests {
  const onRealm = useServerStore.getState().activeServerUrl !== null;
  return {
    deleteCentral: async () => (await authApi.delete(PROFILE_ACTIVITY_PATH)).data,
    deleteRealm: onRealm ? () => api.delete(PROFILE_ACTIVITY_PATH) : null,
    deleteOtherRealms: () => mirrorToOtherRealms({ activity: { activityType: null, activityText: null, activityStartedAt: null } }),
  };
}

/**
 * Clears the user's activity: the presence cache, the central profile and the
 * realms' copies (else a realm keeps showing a game that ended). At
 * most one clearing per user at a time; failures are logged and dropped.
 */
export async function clearProfileActivity({ source, userId }: { source: string; userId: string | number }, requests: ClearRequests = sessionRequests()): Promise<void> {
  const key = String(userId);
  if (inProgress.has(key)) return;
  inProgress.add(key);
  try {
    writePresenceActivity(userId, null);
    const reply = await requests.deleteCentral();
    const replyId = typeof reply === 'object' && reply !== null ? (reply as { id?: unknown }).id : undefined;
    if ((typeof replyId === 'string' || typeof replyId === 'number') && String(replyId) !== key) writePresenceActivity(replyId, null);
    if (requests.deleteRealm) await requests.deleteRealm().catch((error: unknown) => debug('clear:realm-delete:failed', { source, error }));
    await requests.deleteOtherRealms?.();
    debug('clear:success', { source, userId });
  } catch (error) {
    debug('clear:failed', { source, userId, error });
  } finally {
    inProgress.delete(key);
  }
}

/** Decides at sign-in which activity to keep, from this device's snapshots, the detector and the setting. */
export function reconcileProfileActivity(input: { source: string; userId: string | number } & Activity) {
  const result = decideReconcile({
    ...input,
    detectorStatus: useGameActivityDetectorStore.getState().detectorState.status,
    settingEnabled: useSettingsStore.getState().gameActivityEnabled,
    auto: readSnapshot('auto', input.userId),
    manual: readSnapshot('manual', input.userId),
  });
  debug('reconcile', { input, result });
  if (result.shouldClearManualSnapshot) removeSnapshot('manual', input.userId);
  return result;
}

/** Installs the reconciliation in the session store's sign-in path; answers the undo. */
export function setProfileActivityReconciler(): () => void {
  return authHooks.install({
    reconcileActivity: (input) => {
      const result = reconcileProfileActivity(input);
      if (result.shouldClearUpstream && useAuthStore.getState().user?.accountType === 'central') void clearProfileActivity({ source: input.source, userId: input.userId });
      return { activityType: result.activityType, activityText: result.activityText, activityStartedAt: result.activityStartedAt };
    },
  });
}
