import type { RealmAttachment } from '../../messages/model';

// Rules of the voice recorder, apart from its view: the recording format, the
// elapsed-time clock, the live level bars, the waveform of a finished
// recording and the auto-delete choices.

export type RecorderState = 'idle' | 'recording' | 'paused' | 'stopped';

export const RECORDER_SAMPLE_RATE = 48_000;
export const ANALYSER_FFT_SIZE = 256;
/** MediaRecorder hands over data every 100 ms. */
export const RECORDER_SLICE_MS = 100;
/** The elapsed time is refreshed every 100 ms. */
export const ELAPSED_TICK_MS = 100;
export const LEVEL_BAR_COUNT = 40;
export const MIN_LIVE_BAR = 0.12;
/** The waveform of a recording in which nothing was heard. */
export const SILENT_BAR = 0.3;

export const MICROPHONE_DENIED = 'Microphone access denied';

// ---- recording format -------------------------------------------------------

export interface RecordingFormat {
  /** the type to ask MediaRecorder for; null lets it choose */
  mimeType: string | null;
  fileName: string;
}

/** Preferred first; web views that cannot record WebM usually record MP4 audio. */
const FORMATS: ReadonlyArray<{ mime: string; extension: string }> = [
  { mime: 'audio/webm', extension: 'webm' },
  { mime: 'audio/ogg', extension: 'ogg' },
  { mime: 'audio/mp4', extension: 'm4a' },
];

/** The base type of a MIME type, without parameters, lower-cased ("audio/webm;codecs=opus" → "audio/webm"). */
export const baseMime = (type: string | null | undefined): string => (type ?? '').split(';')[0].trim().toLowerCase();

/** The file name for a recorded type: "voice-message" with the type's extension (WebM when unknown). */
export function voiceFileName(type: string | null | undefined): string {
  const base = baseMime(type);
  return `voice-message.${(FORMATS.find((f) => f.mime === base) ?? FORMATS[0]).extension}`;
}

/** The first format the recorder supports, in the order WebM, Ogg, MP4; none known lets the recorder choose. */
export function pickRecordingFormat(isTypeSupported: ((type: string) => boolean) | undefined): RecordingFormat {
  const supported = (type: string) => {
    try {
      return isTypeSupported?.(type) === true;
    } catch {
      return false;
    }
  };
  const found = FORMATS.find((f) => supported(f.mime));
  return found ? { mimeType: found.mime, fileName: `voice-message.${found.extension}` } : { mimeType: null, fileName: voiceFileName(null) };
}

// ---- elapsed time -----------------------------------------------------------

/** Recorded time: what was counted before, plus the running stretch since `since` (null while paused). */
export interface RecordingClock {
  counted: number;
  since: number | null;
}

export const startClock = (now: number): RecordingClock => ({ counted: 0, since: now });
export const pauseClock = (c: RecordingClock, now: number): RecordingClock => (c.since === null ? c : { counted: c.counted + Math.max(0, now - c.since), since: null });
export const resumeClock = (c: RecordingClock, now: number): RecordingClock => (c.since === null ? { counted: c.counted, since: now } : c);
export const clockMs = (c: RecordingClock, now: number): number => c.counted + (c.since === null ? 0 : Math.max(0, now - c.since));

/** Minutes and two-digit seconds ("0:07", "12:30"). */
export function formatElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// ---- levels -----------------------------------------------------------------

/** Bar i is the mean of the i-th of `count` equal slices of the frequency bins (0-255) over 255, at least 12 % high. */
export function liveBars(bins: ArrayLike<number>, count: number = LEVEL_BAR_COUNT): number[] {
  const bars: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = Math.floor((i * bins.length) / count);
    const end = Math.max(start + 1, Math.floor(((i + 1) * bins.length) / count));
    let sum = 0;
    let n = 0;
    for (let j = start; j < end && j < bins.length; j++, n++) sum += bins[j];
    bars.push(Math.max(MIN_LIVE_BAR, n > 0 ? sum / n / 255 : 0));
  }
  return bars;
}

/** The mean level (0-1) of one frame of frequency bins. */
export function frameLevel(bins: ArrayLike<number>): number {
  if (bins.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bins.length; i++) sum += bins[i];
  return sum / bins.length / 255;
}

/**
 * The kept frame levels averaged into `count` buckets and divided by the
 * largest; 0.3 everywhere when nothing was kept (or nothing was heard, which
 * leaves no largest to divide by).
 */
export function recordedWaveform(levels: readonly number[], count: number = LEVEL_BAR_COUNT): number[] {
  if (levels.length === 0) return Array.from({ length: count }, () => SILENT_BAR);
  const buckets: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = Math.floor((i * levels.length) / count);
    // fewer levels than buckets: a bucket repeats the level it falls on
    const end = Math.max(start + 1, Math.floor(((i + 1) * levels.length) / count));
    let sum = 0;
    for (let j = start; j < end; j++) sum += levels[j];
    buckets.push(sum / (end - start));
  }
  const peak = Math.max(...buckets);
  if (!(peak > 0)) return Array.from({ length: count }, () => SILENT_BAR);
  return buckets.map((v) => v / peak);
}

// ---- sending ----------------------------------------------------------------

/** The attachment of a voice message: the upload reply's address, its type (else the recorded one) and size. */
export function voiceAttachment(reply: RealmAttachment, recordedType: string, recordedSize: number): RealmAttachment {
  const mime = typeof reply.mime === 'string' && reply.mime.trim() ? reply.mime : baseMime(recordedType) || 'audio/webm';
  const size = typeof reply.size === 'number' && Number.isFinite(reply.size) ? reply.size : recordedSize;
  return { url: reply.url, mime, size };
}

const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

export interface ExpiryChoice {
  label: string;
  /** null: the message is never deleted */
  durationMs: number | null;
}

export const EXPIRY_CHOICES: readonly ExpiryChoice[] = [
  { label: '30 minutes', durationMs: 30 * MINUTE },
  { label: '3 days', durationMs: 3 * DAY },
  { label: '7 days', durationMs: 7 * DAY },
  { label: '14 days', durationMs: 14 * DAY },
  { label: '30 days', durationMs: 30 * DAY },
  { label: "Don't Auto Delete", durationMs: null },
];

/** Preselected: "Don't Auto Delete". */
export const DEFAULT_EXPIRY_CHOICE = EXPIRY_CHOICES.length - 1;

/** The `voice_expires_at` of a choice, in milliseconds, or null. */
export const voiceExpiresAt = (choice: ExpiryChoice, now: number): number | null => (choice.durationMs === null ? null : now + choice.durationMs);
