// The numbers of a screen share: the bitrate table, the codec choice, the
// target with its encodings and simulcast layers, the sender parameters, and
// the setup wizard's bandwidth needs, presets, verdicts and test plan.

export type QualityPreset = 'quality' | 'efficiency' | 'compressed' | 'vantoria';
export type Codec = 'vp8' | 'h264' | 'h265';

type Row = [number, number, number];
const BITRATES: Record<QualityPreset, Record<720 | 1080 | 1440, Row>> = {
  quality: { 1440: [12_000_000, 18_000_000, 22_000_000], 1080: [8_000_000, 12_000_000, 16_000_000], 720: [4_000_000, 6_000_000, 8_000_000] },
  efficiency: { 1440: [6_000_000, 10_000_000, 14_000_000], 1080: [4_000_000, 7_000_000, 9_000_000], 720: [2_000_000, 3_000_000, 4_000_000] },
  compressed: { 1440: [4_000_000, 6_000_000, 8_000_000], 1080: [2_000_000, 4_000_000, 6_000_000], 720: [1_500_000, 2_000_000, 2_500_000] },
  vantoria: { 1440: [3_500_000, 4_000_000, 5_000_000], 1080: [1_500_000, 3_000_000, 4_000_000], 720: [1_000_000, 2_000_000, 2_500_000] },
};

export const heightBucket = (height: number): 720 | 1080 | 1440 => (height >= 1440 ? 1440 : height >= 1080 ? 1080 : 720);
const fpsColumn = (fps: number): number => (fps >= 60 ? 2 : fps >= 48 ? 1 : 0);

export const isQualityPreset = (x: unknown): x is QualityPreset => x === 'quality' || x === 'efficiency' || x === 'compressed' || x === 'vantoria';

/** The table's bits per second for the preset at this height and frame rate (unknown presets read as "efficiency"). */
export function shareBitrate(preset: string, height: number, fps: number): number {
  const row = BITRATES[isQualityPreset(preset) ? preset : 'efficiency'][heightBucket(height)];
  return row[fpsColumn(fps)];
}

export interface ShareEncoding {
  height: number;
  maxBitrate: number;
  maxFramerate: number;
  priority: 'high';
  networkPriority: 'high';
}

/** The codecs the web view can send (mime types "video/…"); without a list only VP8 counts. */
export function sendCodecs(mimeTypes: readonly string[] | null): Set<string> {
  if (!mimeTypes) return new Set(['vp8']);
  const names = new Set<string>();
  for (const m of mimeTypes) {
    const lower = m.toLowerCase();
    if (lower.startsWith('video/')) names.add(lower.slice(6));
  }
  return names;
}

export interface CodecChoice {
  codec: Codec;
  reason: string;
}

export function chooseCodec(preference: string, available: Set<string>, o: { hardwareEncoding: boolean; nativeCapture: boolean; sourceKind: string | null }): CodecChoice {
  const has = (c: string) => available.has(c);
  switch (preference) {
    case 'h265':
      if (has('h265')) return { codec: 'h265', reason: 'manual-h265' };
      if (has('h264')) return { codec: 'h264', reason: 'manual-h265-unavailable-fallback-h264' };
      return { codec: 'vp8', reason: 'manual-h265-unavailable-fallback-vp8' };
    case 'h264':
      return has('h264') ? { codec: 'h264', reason: 'manual-h264' } : { codec: 'vp8', reason: 'manual-h264-unavailable-fallback-vp8' };
    case 'vp8':
      return { codec: 'vp8', reason: 'manual-vp8' };
    default:
      if (has('h264') && (o.hardwareEncoding || o.nativeCapture || o.sourceKind !== 'device')) return { codec: 'h264', reason: 'auto-hardware-h264' };
      return { codec: 'vp8', reason: 'fallback-vp8' };
  }
}

export interface ShareTarget {
  height: number;
  fps: number;
  encoding: ShareEncoding;
}

/** The published target: H.264 is capped at 1080 lines and 60 fps; the encoding is the table's row. */
export function shareTarget(height: number, fps: number, preset: string, codec: Codec): ShareTarget {
  const h = codec === 'h264' ? Math.min(height, 1080) : height;
  const f = codec === 'h264' ? Math.min(fps, 60) : fps;
  return { height: h, fps: f, encoding: { height: h, maxBitrate: shareBitrate(preset, h, f), maxFramerate: f, priority: 'high', networkPriority: 'high' } };
}

export const contentHintFor = (fps: number): 'motion' | 'detail' => (fps >= 48 ? 'motion' : 'detail');

export const shareVideoTrackName = (height: number, fps: number): string => `vantoria:screen-share-video:${height}p${fps}`;

export interface SimulcastLayer {
  width: number;
  height: number;
  maxFramerate: number;
  maxBitrate: number;
  priority: 'medium';
}

/** The lower layers of a simulcast share, low first. */
export function simulcastLayers(height: number, fps: number, bitrate: number): [SimulcastLayer, SimulcastLayer] {
  const high = fps >= 48;
  const midHeight = height >= 1080 ? 720 : Math.max(360, Math.round(height / 2));
  const lowHeight = height >= 1080 ? 360 : Math.max(180, Math.round(height / 4));
  const layer = (h: number, f: number, b: number): SimulcastLayer => ({ width: Math.round((h * 16) / 9), height: h, maxFramerate: f, maxBitrate: b, priority: 'medium' });
  return [
    layer(lowHeight, Math.min(fps, 24), Math.max(350_000, Math.min(Math.round(0.18 * bitrate), high ? 1_200_000 : 800_000))),
    layer(midHeight, Math.min(fps, 48), Math.max(900_000, Math.min(Math.round(0.45 * bitrate), high ? 4_000_000 : 2_500_000))),
  ];
}

/** Simulcast only when the setting is on and the source is not a capture device. */
export const simulcastWanted = (setting: boolean, sourceKind: string | null): boolean => setting && sourceKind !== 'device';

export interface SenderEncoding {
  rid?: string;
  active?: boolean;
  maxBitrate?: number;
  maxFramerate?: number;
  scaleResolutionDownBy?: number;
  priority?: string;
  networkPriority?: string;
  [key: string]: unknown;
}

const layerFactor = (rid: string | undefined): number => (rid === 'q' ? 4 : rid === 'h' ? 2 : 1);

/**
 * The sender's encodings for the share: every one active, the top one at the
 * ceiling and the share's fps (scaled down from a taller source), the lower
 * layers at their fractions of it and at most 30 fps.
 */
export function senderEncodings(encodings: readonly SenderEncoding[], o: { ceiling: number; fps: number; sourceHeight: number | null; targetHeight: number }): SenderEncoding[] {
  const taller = o.sourceHeight !== null && o.sourceHeight > o.targetHeight ? o.sourceHeight / o.targetHeight : 1;
  return encodings.map((e) => {
    const factor = layerFactor(e.rid);
    const scale = Math.max(1, factor * taller);
    const next: SenderEncoding = { ...e, active: true };
    delete next.priority;
    delete next.networkPriority;
    next.maxBitrate = Math.max(350_000, Math.round(o.ceiling / Math.max(1, factor * factor * 0.75)));
    next.maxFramerate = factor > 1 ? Math.min(o.fps, 30) : o.fps;
    if (scale > 1) next.scaleResolutionDownBy = Math.round(scale * 1000) / 1000;
    else delete next.scaleResolutionDownBy;
    return next;
  });
}

// ---------------------------------------------------------------- the setup wizard

const NEED_BASE = { quality: 18, efficiency: 11, compressed: 8 } as const;

/** Megabits per second a preset needs at this resolution and frame rate, to one decimal. */
export function bandwidthNeed(preset: keyof typeof NEED_BASE, resolution: number, fps: number): number {
  return Math.round(NEED_BASE[preset] * (resolution / 1440) ** 2 * (fps / 60) * 10) / 10;
}

/** The preset for an upload estimate: "efficiency" without one. */
export function presetForUpload(upload: number | null, resolution: number, fps: number): 'quality' | 'efficiency' | 'compressed' {
  if (upload === null || !(upload > 0)) return 'efficiency';
  if (upload >= 1.25 * bandwidthNeed('quality', resolution, fps)) return 'quality';
  if (upload >= 1.2 * bandwidthNeed('efficiency', resolution, fps)) return 'efficiency';
  return 'compressed';
}

/** A measured run: its verdict (60, 48 or 24) and whether it held 90 % of the profile's fps. */
export function runVerdict(measuredFps: number, profileFps: number): { verdictFps: 60 | 48 | 24; passed: boolean } {
  return { verdictFps: measuredFps >= 54 ? 60 : measuredFps >= 41 ? 48 : 24, passed: measuredFps >= 0.9 * profileFps };
}

export type Encoder = 'vantoria' | 'chromium';
export type FpsStrategy = 'adaptive-framerate' | 'adaptive-resolution' | '60' | '48' | '24';
export interface TestProfile {
  encoder: Encoder;
  resolution: number;
  fps: number;
}

export const strategyFps = (strategy: FpsStrategy): number => (strategy === '24' ? 24 : strategy === '48' ? 48 : 60);
const capFor = (encoder: Encoder, resolution: number) => (encoder === 'chromium' ? Math.min(resolution, 1080) : resolution);
const LOWER: Record<number, number | undefined> = { 1440: 1080, 1080: 720 };

/** The full test's profiles, in order, without repeats. */
export function testPlan(o: { encoder: Encoder; resolution: number; strategy: FpsStrategy; desktop: boolean; nativeOk: boolean }): TestProfile[] {
  const encoders: Encoder[] = [o.encoder];
  if (o.desktop && o.nativeOk) encoders.push(o.encoder === 'vantoria' ? 'chromium' : 'vantoria');
  const fps = strategyFps(o.strategy);
  const adaptive = o.strategy === 'adaptive-framerate' || o.strategy === 'adaptive-resolution';
  const plan: TestProfile[] = [];
  const add = (p: TestProfile) => {
    if (!plan.some((q) => q.encoder === p.encoder && q.resolution === p.resolution && q.fps === p.fps)) plan.push(p);
  };
  for (const encoder of encoders) {
    const resolution = capFor(encoder, o.resolution);
    add({ encoder, resolution, fps });
    if (adaptive) add({ encoder, resolution, fps: 48 });
    const lower = LOWER[resolution];
    if (encoder === 'vantoria' && lower !== undefined) add({ encoder, resolution: lower, fps });
  }
  return plan;
}

export interface TestResult extends TestProfile {
  measuredFps: number;
  verdictFps: number;
  passed: boolean;
}

/** The best result: the first passed one by resolution × 1000 + verdict fps (+10 for "vantoria"), else the top one. */
export function bestResult<T extends TestResult>(results: readonly T[]): T | null {
  if (results.length === 0) return null;
  const score = (r: TestResult) => r.resolution * 1000 + r.verdictFps + (r.encoder === 'vantoria' ? 10 : 0);
  const ranked = [...results].sort((a, b) => score(b) - score(a));
  return ranked.find((r) => r.passed) ?? ranked[0];
}

/** Frame-rate validation passes a device capture at 80 % of the target. */
export const holdsTargetFps = (measured: number, target: number): boolean => measured >= 0.8 * target;
