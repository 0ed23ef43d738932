import type { MotionIntensity } from '../settings/store';

// Animation timings for each motion intensity the user can choose.

export interface MotionTimings {
  /** seconds for dialogs and panels to come and go */
  panel: number;
  /** seconds for backdrops and fades */
  fade: number;
}

export const MOTION_TIMINGS: Record<MotionIntensity, MotionTimings> = {
  snappy: { panel: 0.12, fade: 0.1 },
  middle: { panel: 0.2, fade: 0.15 },
  lively: { panel: 0.32, fade: 0.22 },
};

export const motionTimingsOf = (intensity: MotionIntensity): MotionTimings =>
  MOTION_TIMINGS[intensity] ?? MOTION_TIMINGS.middle;
