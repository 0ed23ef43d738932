// The voice-message player's arithmetic: waveform bars, time and speed texts,
// and the expiry of voice messages.

export const BAR_COUNT = 40;
export const MIN_BAR = 0.15;
/** Bars shown while loading, or when the file cannot be decoded. */
export const FLAT_BARS: readonly number[] = Array.from({ length: BAR_COUNT }, () => 0.4);

/**
 * Bar i is the root mean square of the i-th of 40 equal slices, smoothed with
 * its neighbours (edges repeat themselves), divided by the largest bar (at
 * least 0.001), and at least 15 % high.
 */
export function waveformBars(samples: ArrayLike<number>, count: number = BAR_COUNT): number[] {
  const raw: number[] = [];
  const slice = samples.length / count;
  for (let i = 0; i < count; i++) {
    const start = Math.floor(i * slice);
    const end = Math.max(start + 1, Math.floor((i + 1) * slice));
    let sum = 0;
    let n = 0;
    for (let j = start; j < end && j < samples.length; j++) {
      sum += samples[j] * samples[j];
      n++;
    }
    raw.push(n > 0 ? Math.sqrt(sum / n) : 0);
  }
  const smooth = raw.map((v, i) => (raw[Math.max(0, i - 1)] + v + raw[Math.min(count - 1, i + 1)]) / 3);
  const peak = Math.max(0.001, ...smooth);
  return smooth.map((v) => Math.max(MIN_BAR, v / peak));
}

/** "m:ss", or "--:--" when the time is unknown. */
export function formatPlayerTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '--:--';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export const PLAYBACK_SPEEDS = [0.75, 1, 1.5, 2] as const;
export type PlaybackSpeed = (typeof PLAYBACK_SPEEDS)[number];

export const nextSpeed = (speed: PlaybackSpeed): PlaybackSpeed =>
  PLAYBACK_SPEEDS[(PLAYBACK_SPEEDS.indexOf(speed) + 1) % PLAYBACK_SPEEDS.length];

export const speedLabel = (speed: PlaybackSpeed): string => `${speed}X`;

export const SEEK_STEP_SECONDS = 2;
export const VOLUME_STEP = 5;
export const VOLUME_CLOSE_DELAY_MS = 200;

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** Whether a voice message's expiry (milliseconds; 0 or none means never) has passed. */
export const isVoiceExpired = (expiresAtMs: unknown, now: number): boolean =>
  typeof expiresAtMs === 'number' && expiresAtMs > 0 && expiresAtMs <= now;

/** The badge of an expiring voice message, or null when it does not expire. */
export function voiceExpiryLabel(expiresAtMs: unknown, now: number): string | null {
  if (typeof expiresAtMs !== 'number' || !(expiresAtMs > 0)) return null;
  const left = expiresAtMs - now;
  // past, or due within the minute
  if (left < MINUTE) return 'Expiring soon';
  if (left < HOUR) return `Deletes in ${Math.ceil(left / MINUTE)}m`;
  if (left < DAY) return `Deletes in ${Math.floor(left / HOUR)}h`;
  return `Deletes in ${Math.floor(left / DAY)}d`;
}
