import { shareBitrate } from './shareRules';

// How a running screen share follows its connection: every two seconds the
// sender's statistics become a sample, and the tick below turns the sample
// and the monitor's state into changes (capture fps, capture size, bitrate
// ceiling, re-activated encodings) and a log entry. The tick is pure; the
// monitor in the media session reads the statistics and applies the changes.

export const MONITOR_PERIOD_MS = 2_000;
export const PROBE_PERIOD_MS = 5_000;
const LOW_BITRATE_KBPS = 1_000;
const RESTORE_KBPS = 2_500;
const SCALED_WIDTH = 1280;
const SCALED_HEIGHT = 720;
const HIGH_FPS = 48;
const FPS_TOLERANCE = 0.8;
const BITRATE_TOLERANCE = 0.9;
const CEILING_STEP = 1.5;

/** Capture fps for a target bitrate (kbps), never above the share's fps. */
export function ladderFps(targetKbps: number, shareFps: number): number {
  const rung = targetKbps >= 8_000 ? 60 : targetKbps >= 4_000 ? 30 : targetKbps >= 1_500 ? 15 : targetKbps >= 400 ? 5 : 2;
  return Math.min(rung, shareFps);
}

export interface ShareInfo {
  /** "device", "desktop" or "browser" (the track's tags) */
  sourceKind: string | null;
  nativeCapture: boolean;
  windowSource: boolean;
  targetHeight: number;
  targetFps: number;
}

export interface MonitorState {
  appliedFps: number | null;
  ceiling: number;
  scaled: boolean;
  initialWidth: number | null;
  initialHeight: number | null;
  stallTicks: number;
}

export interface Sample {
  sentFps: number | null;
  limitation: string;
  /** the encoder's target in kbps; null when the web view does not report it */
  targetKbps: number | null;
  actualKbps: number;
  sourceFps: number | null;
  captureSettingsFps: number | null;
  availableKbps: number | null;
  captureHeight: number | null;
  trackLive: boolean;
  anyEncodingInactive: boolean;
  framesEncoded?: number | null;
  sourceFrames?: number | null;
  retransmitRatio?: number | null;
  lossRatio?: number | null;
  pliCount?: number | null;
  nackCount?: number | null;
  encoderImplementation?: string | null;
  powerEfficient?: boolean | null;
}

export interface TickChanges {
  /** re-apply the sender parameters with this ceiling */
  reapply: number | null;
  frameRate: number | null;
  size: { maxWidth: number; maxHeight: number } | null;
}

export interface TickResult {
  state: MonitorState;
  changes: TickChanges;
  findings: string[];
  warning: string | null;
}

export const initialMonitorState = (ceiling: number, width: number | null, height: number | null): MonitorState => ({
  appliedFps: null,
  ceiling,
  scaled: false,
  initialWidth: width,
  initialHeight: height,
  stallTicks: 0,
});

const WINDOW_STALL = 'The selected application/window source stopped delivering fresh frames. WebRTC still reports no CPU or bandwidth limitation.';
const CAPTURE_STALL = 'The capture track stopped delivering fresh frames while WebRTC still reports no CPU or bandwidth limitation.';

export function monitorTick(sample: Sample, prev: MonitorState, share: ShareInfo): TickResult {
  const state: MonitorState = { ...prev };
  const changes: TickChanges = { reapply: null, frameRate: null, size: null };
  const { sentFps, targetKbps, limitation } = sample;
  const device = share.sourceKind === 'device';
  const target = share.targetFps;
  const available = sample.availableKbps ?? 0;

  if (sample.anyEncodingInactive) changes.reapply = state.ceiling;

  // an unknown target bitrate changes neither fps nor size
  if (sample.trackLive && targetKbps !== null) {
    if (!share.nativeCapture && !device && !share.windowSource) {
      const fps = ladderFps(targetKbps, target);
      if (fps !== state.appliedFps) {
        changes.frameRate = fps;
        state.appliedFps = fps;
      }
    }
    const stalledWindow = share.windowSource && sentFps !== null && sentFps < 5 && targetKbps < 500;
    if (!device && (!share.windowSource || stalledWindow) && state.initialHeight !== null && state.initialHeight > SCALED_HEIGHT) {
      if (!state.scaled && targetKbps > 0 && targetKbps < LOW_BITRATE_KBPS) {
        changes.size = { maxWidth: SCALED_WIDTH, maxHeight: SCALED_HEIGHT };
        state.scaled = true;
      } else if (state.scaled && targetKbps >= RESTORE_KBPS) {
        changes.size = { maxWidth: state.initialWidth ?? Math.round((state.initialHeight * 16) / 9), maxHeight: state.initialHeight };
        state.scaled = false;
      }
    }
  }

  const qualityCeiling = shareBitrate('quality', Math.max(sample.captureHeight ?? 0, share.targetHeight), target);
  const sent = sentFps ?? 0;
  const short = (target >= HIGH_FPS && sent > 0 && sent < FPS_TOLERANCE * target) || (sent < 5 && available > 2_000);
  const sourceOk = sample.sourceFps === null || sample.sourceFps >= FPS_TOLERANCE * target;
  const reasonOk = limitation === 'bandwidth' || limitation === 'cpu' || limitation === 'none';
  const limited =
    (targetKbps !== null && targetKbps > 0 && sample.actualKbps >= BITRATE_TOLERANCE * targetKbps) || limitation === 'cpu' || (available > 2_000 && sent < 5);
  if (short && sourceOk && state.ceiling < qualityCeiling && reasonOk && limited) {
    state.ceiling = Math.min(qualityCeiling, Math.ceil(state.ceiling * CEILING_STEP));
    changes.reapply = state.ceiling;
  }

  const findings = findingsOf(sample, share, state);

  let warning: string | null = null;
  if (sentFps !== null && sentFps < 5 && limitation === 'none' && targetKbps !== null && targetKbps >= 2_000) {
    state.stallTicks += 1;
    if (state.stallTicks === 2) warning = share.windowSource ? WINDOW_STALL : CAPTURE_STALL;
  } else {
    state.stallTicks = 0;
  }
  return { state, changes, findings, warning };
}

function findingsOf(s: Sample, share: ShareInfo, state: MonitorState): string[] {
  const out: string[] = [];
  const target = share.targetFps;
  const short = (fps: number | null) => fps !== null && fps < FPS_TOLERANCE * target;
  if (short(s.captureSettingsFps)) out.push('capture-source-below-target-fps');
  if (short(s.sourceFps)) out.push('media-source-below-target-fps');
  if (s.captureSettingsFps !== null && s.sourceFps !== null && s.sourceFps < FPS_TOLERANCE * s.captureSettingsFps) out.push('capture-settings-overstate-source-fps');
  if (s.sourceFrames != null && s.framesEncoded != null) {
    const missing = s.sourceFrames - s.framesEncoded;
    if (missing >= 2 && missing >= 0.15 * s.sourceFrames) out.push('capture-to-encoder-frame-deficit');
  }
  if (s.sentFps !== null && s.sourceFps !== null && s.sentFps < FPS_TOLERANCE * s.sourceFps && s.limitation === 'none') out.push('encoder-over-frame-budget');
  if (s.limitation === 'cpu') out.push('webrtc-cpu-limited');
  if (s.limitation === 'bandwidth') out.push('webrtc-bandwidth-limited');
  else if (s.targetKbps !== null && s.targetKbps > 0 && s.actualKbps >= BITRATE_TOLERANCE * s.targetKbps) out.push('bitrate-ceiling-or-bandwidth-limited');
  if (s.availableKbps !== null && s.availableKbps * 1000 < state.ceiling) out.push('transport-available-bitrate-below-sender-ceiling');
  if ((s.retransmitRatio ?? 0) >= 0.05 || (s.lossRatio ?? 0) >= 0.02) out.push('packet-loss-or-retransmits');
  if ((s.pliCount ?? 0) > 0) out.push('receiver-requested-keyframe-pli');
  if ((s.nackCount ?? 0) > 0) out.push('receiver-reported-missing-packets-nack');
  if (s.anyEncodingInactive) out.push('sender-encoding-inactive');
  if (s.encoderImplementation && /openh264/i.test(s.encoderImplementation)) out.push('software-h264-encoder');
  if (s.powerEfficient === false) out.push('encoder-not-power-efficient');
  return out;
}

/** The outbound video entry a tick reads: with simulcast, the highest active layer's. */
export function pickOutbound<T extends { active?: boolean; frameHeight?: number; rid?: string }>(entries: readonly T[]): T | null {
  let best: T | null = null;
  for (const e of entries) {
    if (e.active === false) continue;
    if (!best || (e.frameHeight ?? 0) > (best.frameHeight ?? 0)) best = e;
  }
  return best;
}
