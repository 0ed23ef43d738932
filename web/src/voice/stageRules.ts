// The stage's rules, kept apart from the views: a member tile's badge, the
// gallery's columns, the screen-share viewer's quality sizes, where the
// listen-volume box opens, the local speaking detector's step, which remote
// screen streams make a stage stream, and byte sizes for the status panel.

// ---------------------------------------------------------------- member tiles

export type TileBadge = 'Live' | 'Watching' | 'Deafened' | 'Muted' | 'Connected' | 'Connecting';

export interface TileFacts {
  live: boolean;
  watching: boolean;
  deafened: boolean;
  muted: boolean;
  /** the user is in this channel */
  userInChannel: boolean;
  isSelf: boolean;
  /** the voice media session of this channel is the active one */
  mediaActive: boolean;
  /** the member is a media participant or has a remote track */
  inMedia: boolean;
}

/** The one badge of a tile: the first rule that holds. */
export function tileBadge(f: TileFacts): TileBadge {
  if (f.live) return 'Live';
  if (f.watching) return 'Watching';
  if (f.deafened) return 'Deafened';
  if (f.muted) return 'Muted';
  if (!f.userInChannel || f.isSelf || !f.mediaActive) return 'Connected';
  return f.inMedia ? 'Connected' : 'Connecting';
}

export const WIDE_STAGE_PX = 900;
export const VERY_WIDE_STAGE_PX = 1500;

/** Gallery columns by the number of members and the stage's width. */
export function galleryColumns(members: number, width: number): number {
  if (members <= 1) return 1;
  if (members === 2) return width >= WIDE_STAGE_PX ? 2 : 1;
  if (members <= 4) return 2;
  return width >= VERY_WIDE_STAGE_PX ? 3 : 2;
}

// ---------------------------------------------------------------- viewer quality

export type ViewerQuality = 'auto' | 'high' | 'medium' | 'low';
export interface VideoTarget {
  height: number;
  fps: number;
}
export interface QualitySize {
  width: number;
  height: number;
  fps: number | null;
}

const width16x9 = (height: number) => Math.round((height * 16) / 9);

/** The size asked of a remote share for high, medium and low, from the sharer's target (null when unknown). */
export function qualitySize(quality: Exclude<ViewerQuality, 'auto'>, target: VideoTarget | null): QualitySize {
  if (quality === 'high') {
    return target ? { width: width16x9(target.height), height: target.height, fps: target.fps } : { width: 1920, height: 1080, fps: null };
  }
  if (quality === 'medium') {
    const height = target ? Math.min(720, Math.max(360, Math.round(target.height / 2))) : 720;
    return { width: width16x9(height), height, fps: target ? Math.min(target.fps, 48) : 48 };
  }
  const height = target ? Math.min(360, Math.max(180, Math.round(target.height / 4))) : 360;
  return { width: width16x9(height), height, fps: target ? Math.min(target.fps, 24) : 24 };
}

/** The size reported for "auto": the element's size times the pixel ratio, at least 320 × 180; 1280 × 720 when unknown. */
export function autoSize(cssWidth: number, cssHeight: number, pixelRatio: number): { width: number; height: number } {
  if (!(cssWidth > 0) || !(cssHeight > 0)) return { width: 1280, height: 720 };
  const ratio = Number.isFinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1;
  return { width: Math.max(320, Math.round(cssWidth * ratio)), height: Math.max(180, Math.round(cssHeight * ratio)) };
}

/** The quality selector's option labels. */
export function qualityLabel(quality: ViewerQuality, target: VideoTarget | null): string {
  if (quality === 'auto') return 'Auto (fit)';
  if (quality === 'high') return target ? `Source ${target.height}p${target.fps}` : 'Source';
  const size = qualitySize(quality, target);
  return `${size.height}p${size.fps}`;
}

// ---------------------------------------------------------------- listen-volume box

export const POPOVER_MARGIN = 12;
export const POPOVER_RIGHT = 264;
export const POPOVER_BOTTOM = 140;

/** Where the box opens: at the pointer, 12 px inside the window and at least 264 px from its right and 140 px from its bottom edge. */
export function popoverPosition(x: number, y: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
  const left = Math.max(POPOVER_MARGIN, Math.min(x, windowWidth - POPOVER_RIGHT));
  const top = Math.max(POPOVER_MARGIN, Math.min(y, windowHeight - POPOVER_BOTTOM));
  return { left, top };
}

// ---------------------------------------------------------------- local speaking detector

export const SPEAKING = { fftSize: 512, smoothing: 0.7, loud: 0.0045, quiet: 0.0025, loudFrames: 2, quietFrames: 4 } as const;

export interface SpeakingState {
  floor: number | null;
  smoothed: number;
  loudCount: number;
  quietCount: number;
  speaking: boolean;
}

export const initialSpeaking = (): SpeakingState => ({ floor: null, smoothed: 0, loudCount: 0, quietCount: 0, speaking: false });

/** RMS of byte time-domain samples (128 is silence), centred and scaled to ±1. */
export function rmsOfBytes(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) {
    const v = (samples[i] - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}

/** One frame of the detector: the RMS of the frame in, the next state out. */
export function speakingStep(s: SpeakingState, rms: number): SpeakingState {
  const floor = s.floor ?? rms;
  const level = Math.max(0, rms - 1.15 * floor) * 2.2;
  const smoothed = 0.5 * level + 0.5 * s.smoothed;
  let { loudCount, quietCount, speaking } = s;
  if (smoothed > SPEAKING.loud) {
    loudCount += 1;
    quietCount = 0;
  } else if (smoothed < SPEAKING.quiet) {
    quietCount += 1;
    loudCount = 0;
  }
  if (!speaking && loudCount >= SPEAKING.loudFrames) speaking = true;
  else if (speaking && quietCount >= SPEAKING.quietFrames) speaking = false;
  const rate = speaking ? 0.01 : 0.08;
  return { floor: floor + rate * (rms - floor), smoothed, loudCount, quietCount, speaking };
}

// ---------------------------------------------------------------- remote screen streams

export interface ScreenRecordLike {
  participantId: string;
  source: string;
  kind: 'audio' | 'video';
  subscribedAt: number;
  track: MediaStreamTrack;
  audioStatus?: { label: string; mode: string } | null;
}

export interface SharerGroup<R extends ScreenRecordLike> {
  id: string;
  video: R;
  audio: R | null;
}

/**
 * The remote shares by sharer: the newest video track each, with the newest
 * audio track when the sharer is watched; sharers without a live video track
 * are dropped, and the own identity is skipped.
 */
export function groupRemoteShares<R extends ScreenRecordLike>(records: R[], selfIdentity: string | null, watched: readonly string[]): SharerGroup<R>[] {
  const sorted = records.filter((r) => r.source === 'screen_share' || r.source === 'screen_share_audio').sort((a, b) => a.subscribedAt - b.subscribedAt);
  const bySharer = new Map<string, { video: R | null; audio: R | null }>();
  for (const r of sorted) {
    if (selfIdentity !== null && r.participantId === selfIdentity) continue;
    const entry = bySharer.get(r.participantId) ?? { video: null, audio: null };
    if (r.kind === 'video') entry.video = r;
    else if (watched.includes(r.participantId)) entry.audio = r;
    bySharer.set(r.participantId, entry);
  }
  const out: SharerGroup<R>[] = [];
  for (const [id, e] of bySharer) if (e.video && e.video.track.readyState === 'live') out.push({ id, video: e.video, audio: e.audio });
  return out;
}

/** A sharer's name: the voice user's, else the participant's, else the first 6 characters of the identity. */
export const sharerName = (identity: string, voiceName: string | null | undefined, participantName: string | null | undefined): string =>
  voiceName || participantName || identity.slice(0, 6);

// ---------------------------------------------------------------- status panel

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** A byte count with one decimal in B, KB, MB, GB or TB (steps of 1,024). */
export function formatBytes(bytes: number): string {
  let v = Math.max(0, bytes);
  let i = 0;
  while (v >= 1024 && i < UNITS.length - 1) {
    v /= 1024;
    i += 1;
  }
  return `${v.toFixed(1)} ${UNITS[i]}`;
}

export type PingQuality = 'good' | 'ok' | 'bad' | 'unknown';

/** The panel's colour by the larger known ping. */
export function voicePingQuality(pings: Array<number | null>): PingQuality {
  const known = pings.filter((p): p is number => typeof p === 'number' && Number.isFinite(p));
  if (known.length === 0) return 'unknown';
  const worst = Math.max(...known);
  return worst < 125 ? 'good' : worst < 220 ? 'ok' : 'bad';
}
