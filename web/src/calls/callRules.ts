import type { IncomingDMCall, IncomingGroupCall } from './store';
import { hslToHex } from '../lib/hsl';

// Pure rules of the call views: the group colour, the incoming candidate, the
// elapsed time, the ping colour and the speaking detector's step.

/** 32-bit FNV-1a of the text's UTF-16 code units. */
export function fnv1a(textValue: string): number {
  let h = 2166136261;
  for (let i = 0; i < textValue.length; i++) {
    h ^= textValue.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

export { hslToHex };

/** The hue, saturation and lightness of a group without an avatar, from its id (else title, else "group-chat"). */
export function groupHsl(seed: string | null | undefined, title?: string | null): { hue: number; saturation: number; lightness: number } {
  const h = fnv1a(seed || title || 'group-chat');
  let hue = h % 360;
  for (let steps = 0; hue >= 15 && hue <= 48 && steps < 12; steps++) hue = (hue + 37) % 360;
  return { hue, saturation: 68 + ((h >>> 9) % 18), lightness: 42 + ((h >>> 17) % 14) };
}

export function groupColour(seed: string | null | undefined, title?: string | null): string {
  const { hue, saturation, lightness } = groupHsl(seed, title);
  return hslToHex(hue, saturation, lightness);
}

export type IncomingCandidate = { kind: 'dm'; call: IncomingDMCall } | { kind: 'group'; call: IncomingGroupCall };

/** The newest direct call and the newest notifying group call; with both, the direct call wins unless it is older. */
export function incomingCandidate(dms: Record<string, IncomingDMCall>, groups: Record<string, IncomingGroupCall>): IncomingCandidate | null {
  const newest = <T extends { receivedAt: number }>(list: T[]): T | null => list.reduce<T | null>((best, c) => (!best || c.receivedAt > best.receivedAt ? c : best), null);
  const dm = newest(Object.values(dms));
  const group = newest(Object.values(groups).filter((g) => g.shouldNotify));
  if (dm && (!group || dm.receivedAt >= group.receivedAt)) return { kind: 'dm', call: dm };
  return group ? { kind: 'group', call: group } : null;
}

/** m:ss from milliseconds. */
export function elapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

export type PingTone = 'good' | 'ok' | 'bad' | 'connected' | 'waiting';
export function pingTone(ping: number | null, connected: boolean): PingTone {
  if (ping === null) return connected ? 'connected' : 'waiting';
  return ping < 125 ? 'good' : ping < 220 ? 'ok' : 'bad';
}

export const MEDIA_STATUS_TEXT: Record<string, string> = {
  Connected: 'LiveKit Connected',
  Reconnecting: 'LiveKit Reconnecting...',
  Connecting: 'LiveKit Connecting...',
  Disconnected: 'LiveKit Disconnected',
};
/** The status line's first part; a label outside the four (no media server) reads as it is. */
export const mediaStatusText = (label: string): string => (Object.hasOwn(MEDIA_STATUS_TEXT, label) ? MEDIA_STATUS_TEXT[label] : label);

// ---- the speaking detector

export interface DetectorParams {
  smoothing: number;
  floorRiseSpeaking: number;
  floorRiseSilent: number;
  floorFactor: number;
  gain: number;
  alpha: number;
  loudAbove: number;
  quietBelow: number;
  framesToStart: number;
  framesToStop: number;
}

export const OWN_DETECTOR: DetectorParams = { smoothing: 0.7, floorRiseSpeaking: 0.01, floorRiseSilent: 0.08, floorFactor: 1.15, gain: 2.8, alpha: 0.6, loudAbove: 0.0016, quietBelow: 0.001, framesToStart: 2, framesToStop: 4 };
export const REMOTE_DETECTOR: DetectorParams = { smoothing: 0.82, floorRiseSpeaking: 0.01, floorRiseSilent: 0.06, floorFactor: 1.1, gain: 2.2, alpha: 0.42, loudAbove: 0.0012, quietBelow: 0.00075, framesToStart: 3, framesToStop: 6 };

export interface DetectorState {
  floor: number;
  smoothed: number;
  loud: number;
  quiet: number;
  speaking: boolean;
}

export const freshDetector = (): DetectorState => ({ floor: 0, smoothed: 0, loud: 0, quiet: 0, speaking: false });

/** RMS of a time-domain frame (floats in -1..1). */
export function rms(frame: ArrayLike<number>): number {
  if (frame.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < frame.length; i++) sum += frame[i] * frame[i];
  return Math.sqrt(sum / frame.length);
}

/** One animation frame of the detector with the frame's RMS `p`. */
export function detectorStep(state: DetectorState, p: number, params: DetectorParams): DetectorState {
  const rate = state.speaking ? params.floorRiseSpeaking : params.floorRiseSilent;
  const floor = state.floor + (p - state.floor) * rate;
  const level = Math.max(0, p - floor * params.floorFactor) * params.gain;
  const smoothed = params.alpha * level + (1 - params.alpha) * state.smoothed;
  let { loud, quiet, speaking } = state;
  if (smoothed > params.loudAbove) {
    loud += 1;
    quiet = 0;
  } else if (smoothed < params.quietBelow) {
    quiet += 1;
    loud = 0;
  }
  if (!speaking && loud >= params.framesToStart) speaking = true;
  else if (speaking && quiet >= params.framesToStop) speaking = false;
  return { floor, smoothed, loud, quiet, speaking };
}
