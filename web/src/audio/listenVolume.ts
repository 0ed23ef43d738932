import { isPlainObject } from '../lib/storage';

// Listen volumes: a whole percentage 0..300 per remote user, 50 the default
// (never stored), and the three playback layers that carry it.

export const DEFAULT_LISTEN_VOLUME = 50;
export const MAX_LISTEN_VOLUME = 300;

/** Rounded and kept within 0..300; anything not a finite number reads 50. */
export function clampListenVolume(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_LISTEN_VOLUME;
  return Math.min(MAX_LISTEN_VOLUME, Math.max(0, Math.round(value)));
}

/**
 * A volume map as stored and sent: keys trimmed (empty ones dropped), values
 * finite numbers only, rounded and clamped; 50 is left out.
 */
export function normaliseListenVolumes(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isPlainObject(value)) return out;
  for (const [rawKey, raw] of Object.entries(value)) {
    const key = rawKey.trim();
    if (!key || typeof raw !== 'number' || !Number.isFinite(raw)) continue;
    const volume = clampListenVolume(raw);
    if (volume !== DEFAULT_LISTEN_VOLUME) out[key] = volume;
  }
  return out;
}

/** The map with `userId` set to `volume` (removed when it is 50). */
export function withListenVolume(map: Readonly<Record<string, number>>, userId: string, volume: number): Record<string, number> {
  const next = { ...map };
  if (volume === DEFAULT_LISTEN_VOLUME) delete next[userId];
  else next[userId] = volume;
  return next;
}

/** Element volumes of the three layers: layer k plays min(1, max(0, v/100 - k)). */
export function layerVolumes(volumePct: number): [number, number, number] {
  const g = clampListenVolume(volumePct) / 100;
  const layer = (k: number) => Math.min(1, Math.max(0, g - k));
  return [layer(0), layer(1), layer(2)];
}

/** What the peer rules read: the voice store's own deafen, listen volumes and roster, and who is blocked. */
export interface PeerAudioState {
  selfDeafened: boolean;
  peerVolumeByUser: Readonly<Record<string, number>>;
  users: ReadonlyArray<{ id: string; muted?: boolean; deafened?: boolean }>;
  isBlocked: (userId: string) => boolean;
}

export function peerListenVolume(state: PeerAudioState, userId: string): number {
  if (state.isBlocked(userId)) return 0;
  return Object.hasOwn(state.peerVolumeByUser, userId) ? clampListenVolume(state.peerVolumeByUser[userId]) : DEFAULT_LISTEN_VOLUME;
}

export function peerMuted(state: PeerAudioState, userId: string): boolean {
  if (state.isBlocked(userId) || state.selfDeafened) return true;
  const user = state.users.find((u) => u.id === userId);
  return Boolean(user?.muted || user?.deafened);
}
