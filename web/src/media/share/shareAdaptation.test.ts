import { describe, expect, it } from 'vitest';
import { initialMonitorState, ladderFps, monitorTick, pickOutbound, type MonitorState, type Sample, type ShareInfo } from './shareAdaptation';

const DISPLAY: ShareInfo = { sourceKind: 'browser', nativeCapture: false, windowSource: false, targetHeight: 1080, targetFps: 60 };
const sample = (over: Partial<Sample> = {}): Sample => ({
  sentFps: 60,
  limitation: 'none',
  targetKbps: 9_000,
  actualKbps: 8_000,
  sourceFps: 60,
  captureSettingsFps: 60,
  availableKbps: 20_000,
  captureHeight: 1080,
  trackLive: true,
  anyEncodingInactive: false,
  ...over,
});

/** Runs the samples in order; answers each tick's result. */
function run(samples: Sample[], share: ShareInfo = DISPLAY, start: MonitorState = initialMonitorState(9_000_000, 1920, 1080)) {
  let state = start;
  return samples.map((s) => {
    const r = monitorTick(s, state, share);
    state = r.state;
    return r;
  });
}

describe('send adaptation tick', () => {
  it.each<[number, number, number]>([
    [8_000, 60, 60],
    [7_999, 60, 30],
    [4_000, 60, 30],
    [1_500, 60, 15],
    [1_499, 60, 5],
    [400, 60, 5],
    [399, 60, 2],
    [0, 60, 2],
    [9_000, 24, 24],
  ])('the ladder gives %i kbps → %i fps cap, %i fps', (kbps, cap, fps) => {
    expect(ladderFps(kbps, cap)).toBe(fps);
  });

  it('a display share follows the ladder, applying only changes; a device or window share keeps its fps', () => {
    const ticks = run([sample({ targetKbps: 9_000 }), sample({ targetKbps: 8_500 }), sample({ targetKbps: 3_000 }), sample({ targetKbps: 300 })]);
    expect(ticks.map((t) => t.changes.frameRate)).toEqual([60, null, 15, 2]);
    expect(run([sample({ targetKbps: 300 })], { ...DISPLAY, sourceKind: 'device' })[0].changes).toEqual({ reapply: null, frameRate: null, size: null });
    expect(run([sample({ targetKbps: 300 })], { ...DISPLAY, sourceKind: 'desktop', windowSource: true })[0].changes.frameRate).toBeNull();
  });

  it('an absent target bitrate is unknown: that tick changes neither fps nor size', () => {
    const [t] = run([sample({ targetKbps: null, sentFps: 60 })]);
    expect(t.changes).toEqual({ reapply: null, frameRate: null, size: null });
    expect(t.state.appliedFps).toBeNull();
  });

  it('scales a 1080p capture to 720p at 900 kbps, keeps it at 2,400 and restores it at 2,500; a device is never scaled', () => {
    const ticks = run([sample({ targetKbps: 900 }), sample({ targetKbps: 2_400 }), sample({ targetKbps: 2_500 })]);
    expect(ticks.map((t) => t.changes.size)).toEqual([{ maxWidth: 1280, maxHeight: 720 }, null, { maxWidth: 1920, maxHeight: 1080 }]);
    expect(run([sample({ targetKbps: 900 })], { ...DISPLAY, sourceKind: 'device' })[0].changes.size).toBeNull();
    // a 720p capture is not scaled at all
    expect(run([sample({ targetKbps: 900 })], DISPLAY, initialMonitorState(4_000_000, 1280, 720))[0].changes.size).toBeNull();
  });

  it('raises the ceiling by half while frames are short and the ceiling binds: 9,000,000 → 13,500,000 → 16,000,000, then held', () => {
    const short = sample({ sentFps: 40, targetKbps: 9_000, actualKbps: 8_500, limitation: 'bandwidth' });
    const ticks = run([short, short, short]);
    expect(ticks.map((t) => [t.state.ceiling, t.changes.reapply])).toEqual([
      [13_500_000, 13_500_000],
      [16_000_000, 16_000_000],
      [16_000_000, null],
    ]);
  });

  it.each<[string, Partial<Sample>]>([
    ['the source itself is short', { sourceFps: 40 }],
    ['the limitation is "other"', { limitation: 'other' }],
    ['the bitrate is below 90 % of the target', { actualKbps: 8_000 }],
    ['frames are not short', { sentFps: 50 }],
  ])('no raise when %s', (_why, over) => {
    const [t] = run([sample({ sentFps: 40, targetKbps: 9_000, actualKbps: 8_500, limitation: 'bandwidth', ...over })]);
    expect([t.state.ceiling, t.changes.reapply]).toEqual([9_000_000, null]);
  });

  it('re-applies the parameters when an encoding was switched off', () => {
    const [t] = run([sample({ anyEncodingInactive: true })]);
    expect(t.changes.reapply).toBe(9_000_000);
    expect(t.findings).toContain('sender-encoding-inactive');
  });

  it('warns once after two stalled ticks in a row; another tick resets the count', () => {
    const stalled = sample({ sentFps: 1, targetKbps: 3_000, limitation: 'none', availableKbps: 1_000 });
    const ticks = run([stalled, stalled, stalled, sample(), stalled, stalled]);
    expect(ticks.map((t) => t.warning !== null)).toEqual([false, true, false, false, false, true]);
    expect(ticks[1].warning).toBe('The capture track stopped delivering fresh frames while WebRTC still reports no CPU or bandwidth limitation.');
    const windowed = run([stalled, stalled], { ...DISPLAY, sourceKind: 'desktop', windowSource: true });
    expect(windowed[1].warning).toBe('The selected application/window source stopped delivering fresh frames. WebRTC still reports no CPU or bandwidth limitation.');
  });

  it('names what it sees', () => {
    const [t] = run([sample({ limitation: 'cpu', sourceFps: 30, captureSettingsFps: 60, retransmitRatio: 0.06, pliCount: 2, encoderImplementation: 'OpenH264', powerEfficient: false, availableKbps: 5_000 })]);
    expect(t.findings).toEqual([
      'media-source-below-target-fps',
      'capture-settings-overstate-source-fps',
      'webrtc-cpu-limited',
      'transport-available-bitrate-below-sender-ceiling',
      'packet-loss-or-retransmits',
      'receiver-requested-keyframe-pli',
      'software-h264-encoder',
      'encoder-not-power-efficient',
    ]);
  });

  it('with simulcast the sample is the highest active layer', () => {
    expect(pickOutbound([{ rid: 'q', frameHeight: 360 }, { rid: 'f', frameHeight: 1080, active: false }, { rid: 'h', frameHeight: 720 }])).toEqual({ rid: 'h', frameHeight: 720 });
    expect(pickOutbound([])).toBeNull();
  });
});
