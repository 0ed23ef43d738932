// The page-global switch for profile visuals: `vantoriavisualdebug.profile = true`
// shows a slider that overrides the shown streak.

export interface VisualDebugState {
  profile: boolean;
  profileStreakDays: number;
}

export const VISUAL_DEBUG_EVENT = 'vantoriavisualdebug:profile';

const clampDays = (n: unknown): number => (typeof n === 'number' && Number.isFinite(n) ? Math.min(999, Math.max(0, Math.round(n))) : 365);

/** Installs `window.vantoriavisualdebug` (once); answers its current state reader. */
export function installVisualDebug(): () => VisualDebugState {
  const w = window as unknown as { vantoriavisualdebug?: Record<string, unknown> };
  if (!w.vantoriavisualdebug) {
    const state: VisualDebugState = { profile: false, profileStreakDays: 365 };
    const emit = () => window.dispatchEvent(new CustomEvent(VISUAL_DEBUG_EVENT, { detail: { ...state } }));
    const target = {
      setProfile(on: unknown) {
        state.profile = on === true;
        emit();
      },
      setProfileStreakDays(n: unknown) {
        state.profileStreakDays = clampDays(n);
        emit();
      },
    };
    Object.defineProperty(target, 'profile', { enumerable: true, get: () => state.profile, set: (on: unknown) => target.setProfile(on) });
    Object.defineProperty(target, 'profileStreakDays', { enumerable: true, get: () => state.profileStreakDays, set: (n: unknown) => target.setProfileStreakDays(n) });
    w.vantoriavisualdebug = target;
  }
  const api = w.vantoriavisualdebug;
  return () => ({ profile: api.profile === true, profileStreakDays: clampDays(api.profileStreakDays) });
}
