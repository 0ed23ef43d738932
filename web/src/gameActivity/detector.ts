import { create } from 'zustand';
import { desktopCall, desktopListen, hasDesktopMember } from '../lib/desktop';
import { useSettingsStore } from '../settings/store';

// The desktop game detector as the page sees it: its last reported state, and
// the link that follows the detector and hands it the user's on/off setting.

export interface DetectedActivity {
  activityType: string | null;
  activityText: string | null;
  activityStartedAt: number | null;
  processName: string | null;
  processId: number | null;
}

export interface DetectorState {
  supported: boolean;
  enabled: boolean;
  status: string;
  activity: DetectedActivity | null;
  lastError: string | null;
  updatedAt: number;
}

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function readActivity(v: unknown): DetectedActivity | null {
  if (typeof v !== 'object' || v === null) return null;
  const a = v as Record<string, unknown>;
  return {
    activityType: text(a.activityType),
    activityText: text(a.activityText),
    activityStartedAt: finite(a.activityStartedAt),
    processName: text(a.processName),
    processId: finite(a.processId),
  };
}

/** A detector answer read field by field; a missing field takes its default (`updatedAt`: `now`). */
export function readDetectorState(value: unknown, now: number = Date.now()): DetectorState {
  const v = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  return {
    supported: v.supported === true,
    enabled: v.enabled === true,
    status: text(v.status) ?? 'unsupported',
    activity: readActivity(v.activity),
    lastError: text(v.lastError),
    updatedAt: finite(v.updatedAt) ?? now,
  };
}

export const INITIAL_DETECTOR_STATE: DetectorState = { supported: false, enabled: false, status: 'unsupported', activity: null, lastError: null, updatedAt: 0 };

export interface GameActivityDetectorStore {
  detectorState: DetectorState;
  effectiveGameStartedAt: number | null;
  gameIconUrl: string | null;
  setDetectorState: (value: unknown) => void;
  setEffectiveGameStartedAt: (at: number | null) => void;
  setGameIconUrl: (url: string | null) => void;
}

export const useGameActivityDetectorStore = create<GameActivityDetectorStore>()((set) => ({
  detectorState: INITIAL_DETECTOR_STATE,
  effectiveGameStartedAt: null,
  gameIconUrl: null,
  setDetectorState: (value) => set({ detectorState: readDetectorState(value) }),
  setEffectiveGameStartedAt: (at) => set({ effectiveGameStartedAt: at }),
  setGameIconUrl: (url) => set({ gameIconUrl: url }),
}));

/** The status line of the settings: "Playing {title}" while active, the platform text, or the raw status. */
export function detectorStatusText(state: DetectorState): string {
  if (state.status === 'active' && state.activity?.activityText) return `Playing ${state.activity.activityText}`;
  if (state.status === 'unsupported') return 'Unsupported on this platform';
  return state.status;
}

/**
 * Follows the detector (read once, then its event) and gives it the setting
 * `gameActivityEnabled` at start and at every change. Answers the stop function.
 */
export function startDetectorLink(): () => void {
  const store = useGameActivityDetectorStore.getState();
  let stopped = false;
  const apply = (answer: unknown) => {
    if (!stopped && answer !== undefined && answer !== null) store.setDetectorState(answer);
  };
  let unlisten = () => {};
  if (hasDesktopMember('onGameActivityState')) {
    void desktopCall('getGameActivityState').then(apply);
    unlisten = desktopListen('onGameActivityState', apply);
  }
  const push = (enabled: boolean) => void desktopCall('setGameActivityEnabled', enabled).then(apply);
  if (hasDesktopMember('setGameActivityEnabled')) push(useSettingsStore.getState().gameActivityEnabled);
  const unsubscribe = useSettingsStore.subscribe((next, prev) => {
    if (next.gameActivityEnabled !== prev.gameActivityEnabled && hasDesktopMember('setGameActivityEnabled')) push(next.gameActivityEnabled);
  });
  return () => {
    stopped = true;
    unlisten();
    unsubscribe();
  };
}
