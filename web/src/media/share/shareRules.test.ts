import { describe, expect, it } from 'vitest';
import {
  bandwidthNeed,
  bestResult,
  chooseCodec,
  holdsTargetFps,
  presetForUpload,
  runVerdict,
  sendCodecs,
  senderEncodings,
  shareBitrate,
  shareTarget,
  simulcastLayers,
  testPlan,
  type TestResult,
} from './shareRules';

describe('share encodings', () => {
  it.each<[string, number, number, number]>([
    ['quality', 1440, 60, 22_000_000],
    ['efficiency', 1080, 60, 9_000_000],
    ['efficiency', 1200, 50, 7_000_000],
    ['compressed', 719, 30, 1_500_000],
    ['vantoria', 2160, 144, 5_000_000],
    ['nonsense', 720, 60, 4_000_000],
  ])('%s at %ip%i is %i b/s', (preset, height, fps, bitrate) => {
    expect(shareBitrate(preset, height, fps)).toBe(bitrate);
  });

  const all = sendCodecs(['video/VP8', 'video/H264', 'audio/opus', 'video/rtx']);
  it.each<[string, Set<string>, { hardwareEncoding: boolean; nativeCapture: boolean; sourceKind: string | null }, string, string]>([
    ['h265', all, { hardwareEncoding: true, nativeCapture: false, sourceKind: 'browser' }, 'h264', 'manual-h265-unavailable-fallback-h264'],
    ['h265', sendCodecs(null), { hardwareEncoding: true, nativeCapture: false, sourceKind: 'browser' }, 'vp8', 'manual-h265-unavailable-fallback-vp8'],
    ['h265', sendCodecs(['video/H265']), { hardwareEncoding: true, nativeCapture: false, sourceKind: 'browser' }, 'h265', 'manual-h265'],
    ['h264', all, { hardwareEncoding: false, nativeCapture: false, sourceKind: 'device' }, 'h264', 'manual-h264'],
    ['h264', sendCodecs(null), { hardwareEncoding: true, nativeCapture: false, sourceKind: 'browser' }, 'vp8', 'manual-h264-unavailable-fallback-vp8'],
    ['vp8', all, { hardwareEncoding: true, nativeCapture: false, sourceKind: 'browser' }, 'vp8', 'manual-vp8'],
    ['auto', all, { hardwareEncoding: false, nativeCapture: false, sourceKind: 'device' }, 'vp8', 'fallback-vp8'],
    ['auto', all, { hardwareEncoding: false, nativeCapture: false, sourceKind: 'browser' }, 'h264', 'auto-hardware-h264'],
    ['auto', all, { hardwareEncoding: false, nativeCapture: true, sourceKind: 'device' }, 'h264', 'auto-hardware-h264'],
  ])('preference %s → codec per the web view and source', (preference, codecs, o, codec, reason) => {
    expect(chooseCodec(preference, codecs, o)).toEqual({ codec, reason });
  });

  it('H.264 caps a 1440p60 share at 1080p60 with the 1080p row; VP8 keeps 1440p', () => {
    expect(shareTarget(1440, 60, 'quality', 'h264')).toMatchObject({ height: 1080, fps: 60, encoding: { height: 1080, maxBitrate: 16_000_000, maxFramerate: 60 } });
    expect(shareTarget(1440, 60, 'quality', 'vp8')).toMatchObject({ height: 1440, fps: 60, encoding: { maxBitrate: 22_000_000 } });
  });

  it.each<[string, number, number, number, unknown]>([
    ['720p60', 720, 60, 4_000_000, [{ width: 320, height: 180, maxFramerate: 24, maxBitrate: 720_000 }, { width: 640, height: 360, maxFramerate: 48, maxBitrate: 1_800_000 }]],
    ['1080p60 "efficiency"', 1080, 60, 9_000_000, [{ width: 640, height: 360, maxFramerate: 24, maxBitrate: 1_200_000 }, { width: 1280, height: 720, maxFramerate: 48, maxBitrate: 4_000_000 }]],
    ['720p24 "vantoria"', 720, 24, 1_000_000, [{ width: 320, height: 180, maxFramerate: 24, maxBitrate: 350_000 }, { width: 640, height: 360, maxFramerate: 24, maxBitrate: 900_000 }]],
  ])('simulcast layers of %s', (_name, height, fps, bitrate, layers) => {
    expect(simulcastLayers(height, fps, bitrate)).toMatchObject(layers as object);
  });

  it('sender parameters hold the publish-time layers: the top at the ceiling and full fps, the lower ones re-activated at their share', () => {
    const out = senderEncodings(
      [
        { rid: 'q', active: false, maxBitrate: 1, priority: 'medium' },
        { rid: 'h', active: true, maxBitrate: 1, networkPriority: 'high' },
        { rid: 'f', active: true, maxBitrate: 1, scaleResolutionDownBy: 3 },
      ],
      { ceiling: 9_000_000, fps: 60, sourceHeight: 1080, targetHeight: 1080 },
    );
    expect(out).toEqual([
      { rid: 'q', active: true, maxBitrate: 750_000, maxFramerate: 30, scaleResolutionDownBy: 4 },
      { rid: 'h', active: true, maxBitrate: 3_000_000, maxFramerate: 30, scaleResolutionDownBy: 2 },
      { rid: 'f', active: true, maxBitrate: 9_000_000, maxFramerate: 60 },
    ]);
    // a 1440-line source on a 1080 target is scaled down, the ceiling and fps kept
    expect(senderEncodings([{}], { ceiling: 16_000_000, fps: 60, sourceHeight: 1440, targetHeight: 1080 })).toEqual([{ active: true, maxBitrate: 16_000_000, maxFramerate: 60, scaleResolutionDownBy: 1.333 }]);
  });
});

describe('setup wizard numbers', () => {
  it('needs and presets: exactly 1.25 × the quality need is "quality"', () => {
    expect([bandwidthNeed('quality', 1080, 60), bandwidthNeed('efficiency', 720, 48), bandwidthNeed('compressed', 720, 60)]).toEqual([10.1, 2.2, 2]);
    const quality = bandwidthNeed('quality', 1080, 60);
    expect(presetForUpload(quality * 1.25, 1080, 60)).toBe('quality');
    expect(presetForUpload(quality * 1.25 - 0.01, 1080, 60)).toBe('efficiency');
    expect(presetForUpload(bandwidthNeed('efficiency', 1080, 60) * 1.2 - 0.01, 1080, 60)).toBe('compressed');
    expect(presetForUpload(null, 1080, 60)).toBe('efficiency');
  });

  it.each<[number, number, number, boolean]>([
    [43.2, 48, 48, true],
    [40.9, 48, 24, false],
    [54, 60, 60, true],
    [53.9, 60, 48, false],
  ])('measured %f at %i fps → verdict %i, passed %s', (measured, fps, verdict, passed) => {
    expect(runVerdict(measured, fps)).toEqual({ verdictFps: verdict, passed });
  });

  it('device validation passes at 48 of 60 fps and fails at 47.9', () => {
    expect([holdsTargetFps(48, 60), holdsTargetFps(47.9, 60)]).toEqual([true, false]);
  });

  it('test plans: browser caps at 1080, adaptive adds 48 fps, the custom encoder a lower resolution; repeats are dropped', () => {
    expect(testPlan({ encoder: 'chromium', resolution: 1440, strategy: 'adaptive-framerate', desktop: false, nativeOk: false })).toEqual([
      { encoder: 'chromium', resolution: 1080, fps: 60 },
      { encoder: 'chromium', resolution: 1080, fps: 48 },
    ]);
    expect(testPlan({ encoder: 'vantoria', resolution: 1440, strategy: '48', desktop: true, nativeOk: true })).toEqual([
      { encoder: 'vantoria', resolution: 1440, fps: 48 },
      { encoder: 'vantoria', resolution: 1080, fps: 48 },
      { encoder: 'chromium', resolution: 1080, fps: 48 },
    ]);
  });

  it('the best result is the first passed by resolution and verdict, the custom encoder ahead on a tie', () => {
    const r = (encoder: 'vantoria' | 'chromium', resolution: number, verdictFps: number, passed: boolean): TestResult => ({ encoder, resolution, fps: 60, measuredFps: verdictFps, verdictFps, passed });
    expect(bestResult([r('chromium', 1080, 60, true), r('vantoria', 1080, 60, true), r('vantoria', 1440, 48, false)])).toEqual(r('vantoria', 1080, 60, true));
    expect(bestResult([r('chromium', 720, 24, false), r('chromium', 1080, 24, false)])).toEqual(r('chromium', 1080, 24, false));
    expect(bestResult([])).toBeNull();
  });
});
