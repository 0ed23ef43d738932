import { describe, expect, it } from 'vitest';
import { diagnosticsLine } from './ScreenShareSettingsPanel';
import { displayResolution, needsRestart, recommend } from './ScreenShareWizard';

const probe = (over: Partial<Parameters<typeof recommend>[0]['probe']> = {}) => ({
  desktop: true,
  nativeOk: false,
  nativeReason: 'native WHIP publishing is Windows-only',
  chromiumHwEncode: false,
  requiresRestart: false,
  currentBackend: 'auto',
  ...over,
});

describe('setup wizard', () => {
  it.each<[number, number, number, number]>([
    [1080, 1040, 1, 1080],
    [800, 760, 1.5, 1440],
    [720, 700, 1, 720],
    [899, 899, 1, 720],
  ])('a %i-line screen (available %i, ratio %f) suggests %ip', (height, avail, ratio, resolution) => {
    expect(displayResolution(height, avail, ratio)).toBe(resolution);
  });

  it('without a native publisher every recommendation uses the browser encoder and caps 1440 at 1080', () => {
    for (const kind of ['application', 'screen', 'device'] as const) {
      expect(recommend({ probe: probe(), kind, resolution: 1440, strategy: 'adaptive-framerate', upload: null })).toMatchObject({ encoder: 'chromium', gpuEncoding: false, resolution: 1080, fps: 60, preset: 'efficiency' });
    }
    expect(recommend({ probe: probe({ nativeOk: true }), kind: 'application', resolution: 1440, strategy: '48', upload: 40 })).toMatchObject({ encoder: 'vantoria', resolution: 1440, fps: 48, preset: 'quality' });
    expect(recommend({ probe: probe({ nativeOk: true }), kind: 'screen', resolution: 1440, strategy: '24', upload: null }).encoder).toBe('chromium');
  });

  it.each<[string, { chromiumHwEncode: boolean; currentBackend: string }, string]>([
    ['vulkan with hardware encode', { chromiumHwEncode: true, currentBackend: 'vulkan' }, 'vulkan'],
    ['vulkan without', { chromiumHwEncode: false, currentBackend: 'vulkan' }, 'd3d11'],
    ['auto', { chromiumHwEncode: false, currentBackend: 'auto' }, 'd3d11'],
    ['d3d11 without hardware encode', { chromiumHwEncode: false, currentBackend: 'd3d11' }, 'vulkan'],
  ])('backend from %s', (_why, over, backend) => {
    expect(recommend({ probe: probe(over), kind: 'screen', resolution: 720, strategy: '60', upload: null }).encoderBackend).toBe(backend);
  });

  it.each<[string, Parameters<typeof needsRestart>[0], boolean]>([
    ['no native path: switching publishing changes nothing', { desktop: true, nativeOk: false, requiresRestart: false, nativeBefore: true, nativeAfter: false }, false],
    ['a native path and a change', { desktop: true, nativeOk: true, requiresRestart: false, nativeBefore: true, nativeAfter: false }, true],
    ['a native path, no change', { desktop: true, nativeOk: true, requiresRestart: false, nativeBefore: true, nativeAfter: true }, false],
    ['the probe asks for it', { desktop: true, nativeOk: false, requiresRestart: true, nativeBefore: false, nativeAfter: false }, true],
    ['a browser never relaunches', { desktop: false, nativeOk: false, requiresRestart: true, nativeBefore: true, nativeAfter: false }, false],
  ])('restart offered: %s', (_why, o, restart) => {
    expect(needsRestart(o)).toBe(restart);
  });

  it.each<[Record<string, unknown> | null, string | null]>([
    [null, null],
    [{ hardwareEncodeAvailable: true, hardwareEncodeProfiles: ['h264'] }, 'Browser fallback encode available (1 profile).'],
    [{ hardwareEncodeAvailable: true, hardwareEncodeProfiles: ['h264', 'vp8'] }, 'Browser fallback encode available (2 profiles).'],
    [{ reason: 'pending' }, 'Browser fallback encode status is still being collected.'],
    [{ reason: 'no-video-encode-profiles' }, 'Browser fallback encode unavailable: no video encode accelerator profiles were exposed.'],
    [{ chromiumVideoEncode: 'disabled_software' }, 'Browser fallback encode unavailable: video_encode is disabled_software; the Vantoria encoder is checked separately.'],
    [{ reason: 'other' }, 'Browser fallback encode unavailable in this desktop session.'],
  ])('diagnostics %j read as %j', (diagnostics, line) => {
    expect(diagnosticsLine(diagnostics)).toBe(line);
  });
});
