import { authApi } from '../api/central';
import { api } from '../api/realm';
import { hasDesktopMember } from '../lib/desktop';
import { createHookSlots } from '../lib/hookSlots';
import { useAuthStore, type SessionUser } from '../auth/store';
import { useSettingsStore } from '../settings/store';
import {
  matchesSnapshot,
  readSnapshot,
  removeSnapshot,
  resemblesSnapshot,
  writePresenceActivity,
  writeSnapshot,
  type Activity,
  type GameActivitySnapshot,
} from './activity';
import { useGameActivityDetectorStore, type DetectorState } from './detector';
import { lookupGameIcon } from './icons';
import { mirrorToOtherRealms } from './realmMirror';
import { PROFILE_ACTIVITY_PATH } from './reconciler';

// Publishing a detected game as the profile activity, and coming back to the
// user's own activity when the game ends, without overwriting or bringing back
// the wrong one. On this edition the detector reports no game, so only the
// restoring side acts; the publishing side runs wherever a detector reports one.

export interface ActivityLinks {
  /** Patches the signed-in user's entry in the realm's online list (the members feature). */
  patchOnlineUser: (userId: string, activity: Activity) => void;
}

export const activityLinks = createHookSlots<ActivityLinks>({ patchOnlineUser: () => {} });

const debugOn = (): boolean => useSettingsStore.getState().debugGameActivity;
function debug(step: string, detail: unknown): void {
  if (debugOn()) console.debug(`[game-activity-debug] ${step}`, detail);
}

const NONE: Activity = { activityType: null, activityText: null, activityStartedAt: null };
const activityOf = (a: Partial<Activity> | null | undefined): Activity => ({
  activityType: a?.activityType ?? null,
  activityText: a?.activityText ?? null,
  activityStartedAt: a?.activityStartedAt ?? null,
});
const keyOf = (a: Activity): string => `${a.activityType}::${a.activityText}::${a.activityStartedAt}`;

// ---- publishing -------------------------------------------------------------------

export interface ActivityRequests {
  put: (body: Activity) => Promise<unknown>;
  remove: () => Promise<unknown>;
}

/** On the central server for a central account, on the user's realm for a local one. */
function sessionRequests(user: SessionUser): ActivityRequests {
  if (user.accountType === 'central') {
    return {
      put: async (body) => {
        const reply = (await authApi.put(PROFILE_ACTIVITY_PATH, body)).data;
        void mirrorToOtherRealms({ activity: replyActivity(reply, body) });
        return reply;
      },
      remove: async () => {
        const reply = (await authApi.delete(PROFILE_ACTIVITY_PATH)).data;
        void mirrorToOtherRealms({ activity: NONE });
        return reply;
      },
    };
  }
  return { put: (body) => api.put(PROFILE_ACTIVITY_PATH, body), remove: () => api.delete(PROFILE_ACTIVITY_PATH) };
}

/** The start to publish: the user's own earlier start of the same activity is kept. */
export function publishedStart(user: Activity, payload: Activity): number | null {
  const same = user.activityType === payload.activityType && user.activityText === payload.activityText;
  if (same && user.activityStartedAt !== null && (payload.activityStartedAt === null || user.activityStartedAt < payload.activityStartedAt)) return user.activityStartedAt;
  return payload.activityStartedAt;
}

/** The activity a reply carries, in either spelling; the sent values where it says nothing. */
export function replyActivity(reply: unknown, sent: Activity): Activity {
  const r = typeof reply === 'object' && reply !== null ? (reply as Record<string, unknown>) : {};
  const pick = (camel: string, snake: string, fallback: string | number | null) => (Object.hasOwn(r, camel) ? r[camel] : Object.hasOwn(r, snake) ? r[snake] : fallback);
  const type = pick('activityType', 'activity_type', sent.activityType);
  const text = pick('activityText', 'activity_text', sent.activityText);
  const start = pick('activityStartedAt', 'activity_started_at', sent.activityStartedAt);
  return {
    activityType: typeof type === 'string' ? type : null,
    activityText: typeof text === 'string' ? text : null,
    activityStartedAt: typeof start === 'number' && Number.isFinite(start) ? start : null,
  };
}

/** Publishes (or, without type or text, deletes) the user's activity and keeps it in the session, the online list and the presence cache. */
export async function publishActivity(user: SessionUser, payload: Activity, requests: ActivityRequests = sessionRequests(user)): Promise<Activity> {
  let stored: Activity;
  if (!payload.activityType || !payload.activityText) {
    await requests.remove();
    stored = NONE;
    debug('publish:delete:success', { userId: user.id });
  } else {
    const sent: Activity = { ...payload, activityStartedAt: publishedStart(activityOf(user), payload) };
    stored = replyActivity(await requests.put(sent), sent);
    debug('publish:put:success', { userId: user.id, activity: stored });
  }
  useAuthStore.getState().updateUser({ ...stored });
  activityLinks.current().patchOnlineUser(String(user.id), stored);
  if (user.accountType === 'central') writePresenceActivity(user.id, stored);
  return stored;
}

// ---- the runner's decisions --------------------------------------------------------

export interface RunnerMemory {
  lastKey: string | null;
  hadAuto: boolean;
  lastTitle: string | null;
  effectiveStart: number | null;
}

export const FRESH_MEMORY: RunnerMemory = { lastKey: null, hadAuto: false, lastTitle: null, effectiveStart: null };

export interface RunnerInput {
  userId: string | null;
  user: Activity;
  detector: DetectorState;
  auto: GameActivitySnapshot | null;
  manual: GameActivitySnapshot | null;
  nowSec: number;
  /** The page API can switch the detector: publishing and restoring run. */
  linked: boolean;
}

export type RunnerAction =
  | { kind: 'write-manual'; snapshot: GameActivitySnapshot }
  | { kind: 'remove-manual' }
  | { kind: 'write-auto'; snapshot: GameActivitySnapshot }
  | { kind: 'remove-auto' }
  | { kind: 'game-start'; at: number; processName: string | null }
  | { kind: 'game-end' }
  | { kind: 'publish'; activity: Activity };

const detectedGame = (d: DetectorState) => (d.status === 'active' && d.activity && d.activity.activityText ? d.activity : null);

/** One run of the runner: what to do, and what it remembers afterwards. */
export function runnerStep(input: RunnerInput, memory: RunnerMemory): { actions: RunnerAction[]; memory: RunnerMemory } {
  const actions: RunnerAction[] = [];
  const next = { ...memory };
  const game = detectedGame(input.detector);
  const user = input.user;

  // the user's own activity, remembered to come back to
  if (user.activityType && user.activityText && user.activityType !== 'Playing' && !game && !next.hadAuto && !matchesSnapshot(user, input.auto) && !resemblesSnapshot(user, input.auto)) {
    actions.push({ kind: 'write-manual', snapshot: { ...user, source: 'inferred' } });
  }
  if (!input.linked || input.userId === null) return { actions, memory: next };

  if (game) {
    next.hadAuto = true;
    const title = game.activityText as string;
    if (title !== next.lastTitle) {
      next.effectiveStart = game.activityStartedAt ?? input.nowSec;
      next.lastTitle = title;
      actions.push({ kind: 'game-start', at: next.effectiveStart, processName: game.processName });
    }
    const auto: GameActivitySnapshot = { activityType: game.activityType ?? 'Playing', activityText: title, activityStartedAt: game.activityStartedAt ?? next.effectiveStart, source: null };
    actions.push({ kind: 'write-auto', snapshot: auto });
    const activity = activityOf(auto);
    if (keyOf(activity) !== next.lastKey) {
      actions.push({ kind: 'publish', activity });
      next.lastKey = keyOf(activity);
    }
    return { actions, memory: next };
  }

  let manual = input.manual;
  const stale =
    manual !== null &&
    manual.activityType !== null &&
    ((manual.activityType === 'Playing' && manual.source !== 'explicit' && input.detector.status !== 'active') ||
      (input.detector.status === 'disabled' && resemblesSnapshot(user, input.auto) && resemblesSnapshot(manual, input.auto)));
  if (stale) {
    actions.push({ kind: 'remove-manual' });
    manual = null;
  }
  const hasActivity = Boolean(user.activityType && user.activityText);
  const restore = next.hadAuto || (hasActivity && (matchesSnapshot(user, input.auto) || (resemblesSnapshot(user, input.auto) && !resemblesSnapshot(user, manual))));
  if (!restore) return { actions, memory: next };
  const target = manual ? activityOf(manual) : NONE;
  if (keyOf(target) !== next.lastKey) {
    actions.push({ kind: 'publish', activity: target });
    next.lastKey = keyOf(target);
  }
  actions.push({ kind: 'remove-auto' }, { kind: 'game-end' });
  return { actions, memory: { ...next, hadAuto: false, lastTitle: null, effectiveStart: null } };
}

// ---- the runner ---------------------------------------------------------------------

/** Runs from the root while the page lives: after every change of the user or the detector. */
export function startActivityRunner(): () => void {
  let memory = FRESH_MEMORY;
  let running = false;
  let again = false;
  let stopped = false;

  const run = async (): Promise<void> => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        const user = useAuthStore.getState().user;
        if (!user || stopped) break;
        const detectorStore = useGameActivityDetectorStore.getState();
        const step = runnerStep(
          {
            userId: String(user.id),
            user: activityOf(user),
            detector: detectorStore.detectorState,
            auto: readSnapshot('auto', user.id),
            manual: readSnapshot('manual', user.id),
            nowSec: Math.floor(Date.now() / 1000),
            linked: hasDesktopMember('setGameActivityEnabled'),
          },
          memory,
        );
        memory = step.memory;
        if (step.actions.length > 0) debug(detectedGame(detectorStore.detectorState) ? 'run:auto-active' : 'run:restore-check', { actions: step.actions });
        for (const action of step.actions) {
          switch (action.kind) {
            case 'write-manual':
              writeSnapshot('manual', user.id, action.snapshot);
              break;
            case 'remove-manual':
              removeSnapshot('manual', user.id);
              break;
            case 'write-auto':
              writeSnapshot('auto', user.id, action.snapshot);
              break;
            case 'remove-auto':
              removeSnapshot('auto', user.id);
              break;
            case 'game-start':
              detectorStore.setEffectiveGameStartedAt(action.at);
              if (action.processName) void lookupGameIcon('process', action.processName).then((url) => !stopped && useGameActivityDetectorStore.getState().setGameIconUrl(url));
              break;
            case 'game-end':
              detectorStore.setEffectiveGameStartedAt(null);
              detectorStore.setGameIconUrl(null);
              break;
            case 'publish':
              await publishActivity(user, action.activity);
              break;
          }
        }
      } while (again && !stopped);
    } catch (error) {
      // a failed publish is tried again at the next change
      memory = { ...memory, lastKey: null };
      debug('run:failed', { error });
    } finally {
      running = false;
    }
  };

  const userKey = (u: SessionUser | null) => (u ? `${u.id}|${keyOf(activityOf(u))}` : '');
  const unsubscribeAuth = useAuthStore.subscribe((s, prev) => {
    if (userKey(s.user) !== userKey(prev.user)) void run();
  });
  const unsubscribeDetector = useGameActivityDetectorStore.subscribe((s, prev) => {
    if (s.detectorState !== prev.detectorState) void run();
  });
  void run();
  return () => {
    stopped = true;
    unsubscribeAuth();
    unsubscribeDetector();
  };
}
