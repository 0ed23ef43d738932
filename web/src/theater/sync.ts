import { isPlainObject } from '../lib/storage';
import { hasChannelPermission, hasPermission, PERMISSIONS } from '../permissions';

// The theater's records as the realm sends them, and the pure rules the store,
// the player and the views share: where the video should be now, how a sync
// moves the playback state, where a source plays from, and who may control.

export interface TheaterUser {
  id: string;
  username: string;
  avatar: string | null;
  accountType: string | null;
  roleColor: string | null;
  cameraEnabled: boolean;
  micEnabled: boolean;
  deafened: boolean;
  muted: boolean;
}

export type CacheStatus = 'pending' | 'downloading' | 'ready' | 'error' | 'played';

export interface TheaterQueueItem {
  id: string;
  title: string;
  thumbnail_url: string | null;
  duration_seconds: number | null;
  added_by: string | null;
  added_by_username: string | null;
  cache_status: CacheStatus;
  cache_progress: number;
  votes: number;
  myVote: boolean;
}

export interface PendingAutoAdvance {
  startedAt: number;
  endsAt: number;
  nextTitle: string | null;
  nextAddedByUsername: string | null;
}

export interface TheaterPlaybackState {
  channel_id: string;
  current_item_id: string | null;
  position_ms: number;
  duration_ms: number;
  playing: boolean;
  updated_at: number;
  host_user_id: string | null;
  videoUrl: string | null;
  pendingAutoAdvance: PendingAutoAdvance | null;
}

// ---------------------------------------------------------------- reading payloads

export const idText = (x: unknown): string | null => (typeof x === 'string' && x !== '' ? x : typeof x === 'number' && Number.isFinite(x) ? String(x) : null);
const str = (x: unknown): string | null => (typeof x === 'string' ? x : null);
const num = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x : null);
export const fieldsOf = (x: unknown): Record<string, unknown> => (isPlainObject(x) ? x : {});

export function theaterUserOf(x: unknown): TheaterUser | null {
  if (!isPlainObject(x)) return null;
  const id = idText(x.id);
  if (!id) return null;
  return {
    id,
    username: str(x.username) ?? '',
    avatar: str(x.avatar),
    accountType: str(x.accountType),
    roleColor: str(x.roleColor),
    cameraEnabled: x.cameraEnabled === true,
    micEnabled: x.micEnabled === true,
    deafened: x.deafened === true,
    muted: x.muted === true,
  };
}

export const theaterUsersOf = (x: unknown): TheaterUser[] =>
  Array.isArray(x) ? x.map(theaterUserOf).filter((u): u is TheaterUser => u !== null) : [];

const CACHE_STATUSES: readonly CacheStatus[] = ['pending', 'downloading', 'ready', 'error', 'played'];

export function queueItemOf(x: unknown): TheaterQueueItem | null {
  if (!isPlainObject(x)) return null;
  const id = idText(x.id);
  if (!id) return null;
  const status = CACHE_STATUSES.find((s) => s === x.cache_status) ?? 'ready';
  return {
    id,
    title: str(x.title) ?? '',
    thumbnail_url: str(x.thumbnail_url),
    duration_seconds: num(x.duration_seconds),
    added_by: idText(x.added_by),
    added_by_username: str(x.added_by_username),
    cache_status: status,
    cache_progress: Math.min(100, Math.max(0, num(x.cache_progress) ?? 0)),
    votes: Math.max(0, num(x.votes) ?? 0),
    myVote: x.myVote === true,
  };
}

/** The queue reply: a bare list or `{queue: [...]}`. */
export function queueOf(reply: unknown): TheaterQueueItem[] {
  const list = Array.isArray(reply) ? reply : isPlainObject(reply) && Array.isArray(reply.queue) ? reply.queue : [];
  return list.map(queueItemOf).filter((i): i is TheaterQueueItem => i !== null);
}

function autoAdvanceOf(x: unknown): PendingAutoAdvance | null {
  if (!isPlainObject(x)) return null;
  const startedAt = num(x.startedAt);
  const endsAt = num(x.endsAt);
  if (startedAt === null || endsAt === null) return null;
  return { startedAt, endsAt, nextTitle: str(x.nextTitle), nextAddedByUsername: str(x.nextAddedByUsername) };
}

/** A playback state record (the join acknowledgement's `state`), or null. */
export function playbackStateOf(x: unknown): TheaterPlaybackState | null {
  if (!isPlainObject(x)) return null;
  const channelId = idText(x.channel_id ?? x.channelId);
  if (!channelId) return null;
  return {
    channel_id: channelId,
    current_item_id: idText(x.current_item_id ?? x.currentItemId),
    position_ms: num(x.position_ms ?? x.positionMs) ?? 0,
    duration_ms: num(x.duration_ms ?? x.durationMs) ?? 0,
    playing: (x.playing ?? false) === true,
    updated_at: num(x.updated_at ?? x.updatedAt) ?? Date.now(),
    host_user_id: idText(x.host_user_id ?? x.hostUserId),
    videoUrl: str(x.videoUrl),
    pendingAutoAdvance: autoAdvanceOf(x.pendingAutoAdvance),
  };
}

// ---------------------------------------------------------------- position

/**
 * Where the video should be at `now`: paused, the stored position; playing,
 * the stored position plus the time since it held. With `cap`, never past a
 * known duration.
 */
export function expectedPositionMs(
  state: Pick<TheaterPlaybackState, 'position_ms' | 'duration_ms' | 'playing' | 'updated_at'> | null,
  now: number,
  { cap = true }: { cap?: boolean } = {},
): number {
  if (!state) return 0;
  const position = state.playing ? Math.max(0, state.position_ms + Math.max(0, now - state.updated_at)) : state.position_ms;
  return cap && state.duration_ms > 0 ? Math.min(position, state.duration_ms) : position;
}

const CONTINUITY_MS = 250;

/**
 * The playback state after a "theater:sync" payload. A timestamp from the
 * future is taken as now while playing; a playing update within 250 ms of
 * where the video already is carries on from there instead of jumping back
 * (compared with where it is now, so a restart after minutes of play does go
 * back to its position).
 */
export function nextPlaybackState(
  previous: TheaterPlaybackState | null,
  payload: Record<string, unknown>,
  channelId: string,
  now: number,
): TheaterPlaybackState {
  const pick = <T>(camel: string, snake: string, read: (x: unknown) => T | null, prev: T | null | undefined, fallback: T): T => {
    if (Object.hasOwn(payload, camel) && read(payload[camel]) !== null) return read(payload[camel]) as T;
    if (Object.hasOwn(payload, snake) && read(payload[snake]) !== null) return read(payload[snake]) as T;
    return prev ?? fallback;
  };
  const itemGiven = Object.hasOwn(payload, 'currentItemId') || Object.hasOwn(payload, 'current_item_id');
  const item = itemGiven ? idText(payload.currentItemId ?? payload.current_item_id) : (previous?.current_item_id ?? null);
  const position = pick('positionMs', 'position_ms', num, previous?.position_ms, 0);
  const duration = pick('durationMs', 'duration_ms', num, previous?.duration_ms, 0);
  const playing = typeof payload.playing === 'boolean' ? payload.playing : (previous?.playing ?? false);
  const hostGiven = Object.hasOwn(payload, 'hostUserId') || Object.hasOwn(payload, 'host_user_id');
  const host = hostGiven ? idText(payload.hostUserId ?? payload.host_user_id) : (previous?.host_user_id ?? null);
  const videoUrl = Object.hasOwn(payload, 'videoUrl') ? str(payload.videoUrl) : (previous?.videoUrl ?? null);
  const stamp = num(payload.updatedAt) ?? now;

  let base = playing ? Math.min(stamp, now) : stamp;
  if (playing && previous?.playing && previous.current_item_id === item && previous.videoUrl === videoUrl) {
    const where = Math.max(0, previous.position_ms + Math.max(0, now - previous.updated_at));
    if (Math.abs(where - position) < CONTINUITY_MS) base = now - Math.max(0, where - position);
  }
  return {
    channel_id: channelId,
    current_item_id: item,
    position_ms: position,
    duration_ms: duration,
    playing,
    updated_at: base,
    host_user_id: host,
    videoUrl,
    pendingAutoAdvance: autoAdvanceOf(payload.pendingAutoAdvance),
  };
}

// ---------------------------------------------------------------- sources

export type TheaterSource = { mode: 'youtube'; id: string } | { mode: 'native'; url: string };

/**
 * Where a `videoUrl` plays from: "youtube:" ids and absolute http(s) links as
 * they are; a realm path against the realm's base with its token, but only
 * when it stays on the realm's origin (the token never goes elsewhere).
 */
export function resolveTheaterSource(videoUrl: string | null, realmBase: string | null, token: string | null): TheaterSource | null {
  if (!videoUrl) return null;
  if (videoUrl.startsWith('youtube:')) {
    const id = videoUrl.slice('youtube:'.length);
    return id ? { mode: 'youtube', id } : null;
  }
  if (/^https?:\/\//i.test(videoUrl)) return { mode: 'native', url: videoUrl };
  if (!realmBase) return null;
  let base: URL;
  let url: URL;
  try {
    base = new URL(realmBase);
    url = new URL(videoUrl, base);
  } catch {
    return null;
  }
  if (url.origin !== base.origin) return null;
  url.searchParams.set('token', token ?? '');
  return { mode: 'native', url: url.toString() };
}

// ---------------------------------------------------------------- who may do what

export interface TheaterRightsInput {
  selfUserId: string | null;
  hostUserId: string | null;
  /** the user's realm-wide permissions */
  permissions: unknown;
  /** the channel's effective permissions for the user, when the realm sent them */
  channelPermissions?: unknown;
}

type PermissionArg = Parameters<typeof hasPermission>[0];

const isHost = (r: TheaterRightsInput) => r.selfUserId !== null && r.selfUserId === r.hostUserId;

/** Plays, pauses, seeks and reports for everyone: the host, or realm-wide "Manage Channels". */
export const canControlPlayback = (r: TheaterRightsInput): boolean =>
  isHost(r) || hasPermission(r.permissions as PermissionArg, PERMISSIONS.MANAGE_CHANNELS);

/** Skips, removes and adds: the playback controllers, and "Play in Theater" in the channel. */
export const canManageTheaterQueue = (r: TheaterRightsInput): boolean =>
  canControlPlayback(r) || hasChannelPermission(r.permissions as PermissionArg, r.channelPermissions as PermissionArg, PERMISSIONS.PLAY_IN_THEATER);

// ---------------------------------------------------------------- player decisions

export interface ElementView {
  currentTime: number;
  paused: boolean;
  ended: boolean;
}

export interface PlayerAction {
  seekTo: number | null;
  play: boolean;
  pause: boolean;
}

const PLAYING_DRIFT_S = 2;
const PAUSED_DRIFT_S = 0.75;

/** Whether a player `driftS` away should jump: over 2 s while playing, over 0.75 s while paused. */
export const beyondDrift = (driftS: number, playing: boolean): boolean => Math.abs(driftS) > (playing ? PLAYING_DRIFT_S : PAUSED_DRIFT_S);

/** What the `<video>` does on a state change (its source already set). */
export function nativeSyncAction(state: TheaterPlaybackState, el: ElementView, now: number, sourceChanged: boolean): PlayerAction {
  const none: PlayerAction = { seekTo: null, play: false, pause: false };
  if (state.pendingAutoAdvance && state.playing && !sourceChanged) return none;
  const target = expectedPositionMs(state, now) / 1000;
  const seekTo = sourceChanged || beyondDrift(el.currentTime - target, state.playing) ? target : null;
  return {
    seekTo,
    // an ended element stays ended unless the state moves it away from its end (the next item on the same file)
    play: state.playing && el.paused && (!el.ended || seekTo !== null),
    pause: !state.playing && !el.paused,
  };
}

export interface YouTubeView {
  videoId: string | null;
  currentTime: number;
  /** -1 unstarted, 0 ended, 1 playing, 2 paused, 3 buffering, 5 cued */
  playerState: number;
}

export type YouTubeCall =
  | { call: 'loadVideoById' | 'cueVideoById'; id: string; at: number }
  | { call: 'seekTo'; at: number }
  | { call: 'playVideo' | 'pauseVideo' };

/** The YouTube player's calls for a state (YouTube's own `seekTo`, `playVideo` ... names). */
export function youtubeSyncCalls(state: TheaterPlaybackState, wantedId: string, lastLoadedId: string | null, yt: YouTubeView, now: number, forced: boolean): YouTubeCall[] {
  const raw = expectedPositionMs(state, now, { cap: false }) / 1000;
  const target = expectedPositionMs(state, now) / 1000;
  const duration = state.duration_ms / 1000;
  if (forced || yt.videoId !== wantedId || lastLoadedId !== wantedId) {
    return [{ call: state.playing ? 'loadVideoById' : 'cueVideoById', id: wantedId, at: target }];
  }
  if (state.pendingAutoAdvance && state.playing) return [];
  const calls: YouTubeCall[] = [];
  if (beyondDrift(yt.currentTime - target, state.playing)) calls.push({ call: 'seekTo', at: target });
  if (state.playing) {
    if (duration > 0 && raw >= duration + 1) {
      // a state left over after the end: hold the player
      if (yt.playerState === 1 || yt.playerState === 3) calls.push({ call: 'pauseVideo' });
      return calls;
    }
    if (yt.playerState !== 1 && yt.playerState !== 3) calls.push({ call: 'playVideo' });
    return calls;
  }
  calls.push({ call: 'pauseVideo' });
  if (target <= 0.25 && yt.currentTime <= 0.25) calls.push({ call: 'cueVideoById', id: wantedId, at: 0 });
  return calls;
}

/** The duration worth reporting: non-zero and at least 500 ms from the last report. */
export const durationWorthReporting = (durationMs: number, lastReported: number | null): boolean =>
  durationMs > 0 && (lastReported === null || Math.abs(durationMs - lastReported) >= 500);

// ---------------------------------------------------------------- texts and numbers

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** m:ss, or h:mm:ss from an hour on. */
export function formatClock(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${m}:${pad(s)}`;
}

/** "0 B", "1.5 KB", "500 MB", "2 GB". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${Math.round(value * 10) / 10} ${units[unit]}`;
}

/** HH:MM:SS.mmm of a local time. */
export function formatDebugTime(at: number): string {
  const d = new Date(at);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

/** The upload's percent while the request runs: never 100 before the reply. */
export const uploadPercent = (loaded: number, total: number | undefined, fileSize: number): number => {
  const whole = total && total > 0 ? total : fileSize;
  return whole > 0 ? Math.min(99, Math.round((loaded / whole) * 100)) : 0;
};

export type PingQuality = 'good' | 'ok' | 'bad' | 'unknown';

export const pingQuality = (ms: number | null): PingQuality => (ms === null ? 'unknown' : ms < 125 ? 'good' : ms < 220 ? 'ok' : 'bad');

/** The auto-advance countdown: whole seconds left and the bar's fill, both held to their ends. */
export function autoAdvanceProgress(p: PendingAutoAdvance, now: number): { secondsLeft: number; fraction: number } {
  return {
    secondsLeft: Math.max(0, Math.ceil((p.endsAt - now) / 1000)),
    fraction: Math.min(1, Math.max(0, (now - p.startedAt) / Math.max(1, p.endsAt - p.startedAt))),
  };
}
