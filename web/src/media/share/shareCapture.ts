import { captureAppAudio } from '../../audio/appAudio';
import { desktopCall, hasDesktopMember, pageApi } from '../../lib/desktop';
import { useSettingsStore } from '../../settings/store';
import { holdsTargetFps } from './shareRules';
import { logVoiceDebug } from '../../lib/voiceDebug';

// Capturing what a screen share sends: a screen or window (through the web
// view's display-media prompt here, by source id in a desktop build that can),
// a browser-chosen surface, or a video capture device with its audio input.
// Every captured stream carries its audio status and its tracks their tags.

export interface ShareRequest {
  /** "browser": the browser's own share prompt, where sources cannot be captured by id */
  kind?: 'desktop' | 'device' | 'browser';
  sourceId?: string;
  deviceId?: string;
  deviceLabel?: string;
  devicePath?: string | null;
  audioDeviceId?: string | null;
  audioDeviceLabel?: string;
}

export interface CaptureRequest {
  kind: 'device' | 'desktop' | 'browser';
  sourceId?: string;
  deviceId?: string;
  audioDeviceId?: string | null;
  width: number;
  height: number;
  frameRate: number;
  includeAudio: boolean;
}

export interface ShareAudioStatus {
  mode: 'none' | 'app' | 'system';
  label: 'No audio' | 'App audio' | 'System audio';
  requested: boolean;
  available: boolean;
  reason?: string;
}

export interface CaptureResult {
  stream: MediaStream;
  audioStatus: ShareAudioStatus;
}

export const SHARE_AUDIO_CONSTRAINTS: MediaTrackConstraints = {
  channelCount: { ideal: 2 },
  sampleRate: { ideal: 48_000 },
  echoCancellation: false,
  noiseSuppression: false,
  autoGainControl: false,
};

/** The page API lists desktop sources (this shell does, with an empty list). */
export const desktopSourcesOffered = (): boolean => hasDesktopMember('getDesktopSources');

/** Capture by desktop source id: sources offered and not this shell's engine. */
export const desktopCaptureById = (): boolean => desktopSourcesOffered() && (globalThis as { __KEVRA__?: unknown }).__KEVRA__ === undefined;

export const widthFor = (height: number): number => Math.round((height * 16) / 9);

const noAudio = (requested: boolean, reason?: string): ShareAudioStatus => ({ mode: 'none', label: 'No audio', requested, available: false, ...(reason && requested ? { reason } : {}) });
const withAudio = (mode: 'app' | 'system', requested: boolean): ShareAudioStatus => ({ mode, label: mode === 'app' ? 'App audio' : 'System audio', requested, available: true });

// ---------------------------------------------------------------- tags and the stop wrapper

type Tagged = MediaStreamTrack & Record<string, unknown>;
const statusByStream = new WeakMap<MediaStream, ShareAudioStatus>();

/** The audio status recorded for a stream, else "system" with an audio track and "none" without. */
export function audioStatusOf(stream: MediaStream): ShareAudioStatus {
  const known = statusByStream.get(stream);
  if (known) return known;
  return stream.getAudioTracks().length > 0 ? withAudio('system', true) : noAudio(false);
}

export interface ShareTags {
  sourceKind: 'device' | 'desktop' | 'browser';
  targetFps: number;
  desktopSourceType?: 'screen' | 'window';
  desktopSourceId?: string;
  nativeCapture: boolean;
}

/** Stopping the track also fires its "ended", once (a stopped track fires none by itself). */
export function wrapStopOnce(track: MediaStreamTrack): void {
  const t = track as Tagged;
  if (t.vantoriaStopMonkeyPatched === true) return;
  const stop = track.stop.bind(track);
  t.vantoriaStopMonkeyPatched = true;
  track.stop = () => {
    if (t.vantoriaStopping === true || track.readyState === 'ended') {
      stop();
      return;
    }
    t.vantoriaStopping = true;
    stop();
    track.dispatchEvent(new Event('ended'));
  };
}

export function tagCapture(stream: MediaStream, status: ShareAudioStatus, tags: ShareTags): void {
  statusByStream.set(stream, status);
  for (const track of stream.getTracks()) {
    const t = track as Tagged;
    t.vantoriaScreenShareAudioStatus = status;
    if (track.kind === 'video') {
      t.vantoriaScreenShareSourceKind = tags.sourceKind;
      t.vantoriaScreenShareTargetFps = tags.targetFps;
      if (tags.desktopSourceType) t.vantoriaScreenShareDesktopSourceType = tags.desktopSourceType;
      if (tags.desktopSourceId) t.vantoriaScreenShareDesktopSourceId = tags.desktopSourceId;
      t.vantoriaNativeCapture = tags.nativeCapture;
    }
    wrapStopOnce(track);
  }
}

/** What the tags say of a captured video track. */
export function tagsOf(track: MediaStreamTrack | null | undefined): { sourceKind: string | null; nativeCapture: boolean; windowSource: boolean } {
  const t = (track ?? {}) as Record<string, unknown>;
  return {
    sourceKind: typeof t.vantoriaScreenShareSourceKind === 'string' ? t.vantoriaScreenShareSourceKind : null,
    nativeCapture: t.vantoriaNativeCapture === true,
    windowSource: t.vantoriaScreenShareDesktopSourceType === 'window',
  };
}

const stopAll = (stream: MediaStream | null | undefined) => {
  for (const t of stream?.getTracks() ?? []) t.stop();
};

// ---------------------------------------------------------------- device capture

/** Frame rate constraints: a floor one below the target from 48 fps on. */
export function frameRateConstraint(fps: number): ConstrainDouble {
  return fps >= 48 ? { min: Math.max(1, fps - 1), ideal: fps, max: fps } : { ideal: fps, max: fps };
}

export interface ValidationAttempt {
  label: string;
  width: number;
  height: number;
  frameRate: number;
  exact: boolean;
}

/** The captures tried to reach a high target fps, in order, without repeats; the first is the capture made. */
export function validationAttempts(request: { width: number; height: number; frameRate: number }, deviceMaxFps: number | null): ValidationAttempt[] {
  const fps = request.frameRate;
  const attempts: ValidationAttempt[] = [{ label: 'initial', width: request.width, height: request.height, frameRate: fps, exact: true }];
  const sizes: Array<[string, string, number, number]> = [
    ['exact-requested', 'requested', request.width, request.height],
    ['fallback-1080p', '1080p', 1920, 1080],
    ['fallback-720p', '720p', 1280, 720],
  ];
  const doubled = deviceMaxFps !== null && deviceMaxFps >= 2 * fps - 1 ? Math.max(fps + 1, Math.round(Math.min(deviceMaxFps, 2 * fps))) : null;
  for (const [label, short, width, height] of sizes) {
    if (height > request.height || width > request.width) continue;
    attempts.push({ label, width, height, frameRate: fps, exact: true });
    if (doubled !== null) attempts.push({ label: `chromium-half-rate-${short}`, width, height, frameRate: doubled, exact: true });
  }
  return attempts.filter((a, i) => attempts.findIndex((b) => b.width === a.width && b.height === a.height && b.frameRate === a.frameRate && b.exact === a.exact) === i);
}

const CONSTRAINT_ERRORS = new Set(['OverconstrainedError', 'ConstraintNotSatisfiedError', 'NotFoundError']);

async function openDevice(deviceId: string, width: number, height: number, fps: number, audio: MediaTrackConstraints | false): Promise<MediaStream> {
  const strict: MediaTrackConstraints = { deviceId: { exact: deviceId }, width: { exact: width }, height: { exact: height }, frameRate: frameRateConstraint(fps) };
  (strict as Record<string, unknown>).resizeMode = 'none';
  try {
    return await navigator.mediaDevices.getUserMedia({ video: strict, audio });
  } catch (error) {
    if (!CONSTRAINT_ERRORS.has((error as { name?: string })?.name ?? '')) throw error;
    const relaxed: MediaTrackConstraints = { deviceId: { exact: deviceId }, width: { ideal: width }, height: { ideal: height }, frameRate: frameRateConstraint(fps) };
    return navigator.mediaDevices.getUserMedia({ video: relaxed, audio });
  }
}

const MEASURE_MS = 1_200;

/** Frames per second a track delivers, over 1.2 s in a hidden muted video element. */
export async function measureTrackFps(track: MediaStreamTrack): Promise<number> {
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.hidden = true;
  video.srcObject = new MediaStream([track]);
  document.body.appendChild(video);
  let frames = 0;
  const withCallback = video as HTMLVideoElement & { requestVideoFrameCallback?: (cb: () => void) => number };
  let running = true;
  try {
    await video.play().catch(() => {});
    const decodedAtStart = video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
    const started = performance.now();
    if (withCallback.requestVideoFrameCallback) {
      const count = () => {
        if (!running) return;
        frames += 1;
        withCallback.requestVideoFrameCallback!(count);
      };
      withCallback.requestVideoFrameCallback(count);
    }
    await new Promise((resolve) => setTimeout(resolve, MEASURE_MS));
    running = false;
    const seconds = (performance.now() - started) / 1000;
    if (frames === 0) frames = (video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0) - decodedAtStart;
    return seconds > 0 ? frames / seconds : 0;
  } finally {
    running = false;
    video.pause();
    video.srcObject = null;
    video.remove();
  }
}

async function validateDeviceRate(first: MediaStream, request: CaptureRequest, audio: MediaTrackConstraints | false): Promise<MediaStream> {
  const track = first.getVideoTracks()[0];
  const max = (track?.getCapabilities?.().frameRate as { max?: number } | undefined)?.max ?? null;
  const attempts = validationAttempts(request, typeof max === 'number' ? max : null);
  let best: { attempt: ValidationAttempt; score: number } | null = null;
  for (const [i, attempt] of attempts.entries()) {
    let stream: MediaStream;
    try {
      stream = i === 0 ? first : await openDevice(request.deviceId!, attempt.width, attempt.height, attempt.frameRate, audio);
    } catch (error) {
      logVoiceDebug('screen-share', 'device capture attempt failed', { attempt: attempt.label, error: String(error) }, 'warn');
      continue;
    }
    const measured = await measureTrackFps(stream.getVideoTracks()[0]);
    logVoiceDebug('screen-share', 'device capture attempt measured', { attempt: attempt.label, measured, target: request.frameRate });
    if (holdsTargetFps(measured, request.frameRate)) {
      if (stream !== first) stopAll(first);
      return stream;
    }
    const score = measured * 10_000 + attempt.height;
    if (!best || score > best.score) best = { attempt, score };
    if (stream !== first) stopAll(stream);
  }
  stopAll(first);
  const chosen = best?.attempt ?? attempts[0];
  return openDevice(request.deviceId!, chosen.width, chosen.height, chosen.frameRate, audio);
}

async function captureDevice(request: CaptureRequest): Promise<CaptureResult> {
  let audio: MediaTrackConstraints | false = false;
  if (request.includeAudio) {
    if (request.audioDeviceId) {
      audio = { deviceId: { exact: request.audioDeviceId }, ...SHARE_AUDIO_CONSTRAINTS };
    } else {
      const devices = await navigator.mediaDevices.enumerateDevices().catch(() => [] as MediaDeviceInfo[]);
      const video = devices.find((d) => d.kind === 'videoinput' && d.deviceId === request.deviceId);
      const input = video?.groupId ? devices.find((d) => d.kind === 'audioinput' && d.groupId === video.groupId) : undefined;
      if (input) audio = { deviceId: { exact: input.deviceId }, ...SHARE_AUDIO_CONSTRAINTS };
    }
  }
  let stream = await openDevice(request.deviceId!, request.width, request.height, request.frameRate, audio);
  if (request.frameRate >= 48) stream = await validateDeviceRate(stream, request, audio);
  const status = stream.getAudioTracks().length > 0 ? withAudio('system', request.includeAudio) : noAudio(request.includeAudio, 'No audio input found for this device.');
  tagCapture(stream, status, { sourceKind: 'device', targetFps: request.frameRate, nativeCapture: false });
  return { stream, audioStatus: status };
}

// ---------------------------------------------------------------- desktop and browser capture

const sourceTypeOf = (id: string | undefined): 'screen' | 'window' | undefined =>
  id?.startsWith('window:') ? 'window' : id?.startsWith('screen:') || id?.startsWith('display:') ? 'screen' : undefined;

/** By source id, as a desktop build that allows it captures (never taken in this shell). */
async function captureBySourceId(request: CaptureRequest): Promise<CaptureResult> {
  const sourceId = request.sourceId ?? '';
  const mandatory = (extra: Record<string, unknown>) => ({ mandatory: { chromeMediaSource: 'desktop', chromeMediaSourceId: sourceId, ...extra } });
  const video = await navigator.mediaDevices.getUserMedia({
    audio: false,
    video: mandatory({ maxWidth: request.width, maxHeight: request.height, minFrameRate: request.frameRate, maxFrameRate: request.frameRate }) as MediaTrackConstraints,
  });
  let status: ShareAudioStatus = noAudio(request.includeAudio);
  const type = sourceTypeOf(sourceId);
  if (request.includeAudio && type === 'window') {
    const support = (await desktopCall<{ appAudio?: { available?: boolean } }>('getDesktopAudioCaptureSupport')) ?? null;
    if (support?.appAudio?.available) {
      const app = await captureAppAudio(sourceId);
      if (app.ok) {
        for (const t of app.stream.getAudioTracks()) video.addTrack(t);
        status = withAudio('app', true);
      } else {
        status = noAudio(true, `App audio capture failed: ${app.message}`);
      }
    } else {
      status = noAudio(true, 'App audio capture is unavailable for this window.');
    }
  } else if (request.includeAudio) {
    const loopback = async (withId: boolean) => {
      try {
        const s = await navigator.mediaDevices.getUserMedia({
          video: false,
          audio: { mandatory: { chromeMediaSource: 'desktop', ...(withId ? { chromeMediaSourceId: sourceId } : {}) } } as MediaTrackConstraints,
        });
        return s.getAudioTracks()[0] ?? null;
      } catch {
        return null;
      }
    };
    const track = (await loopback(true)) ?? (await loopback(false));
    if (track) {
      video.addTrack(track);
      status = withAudio('system', true);
    } else {
      status = noAudio(true, 'Desktop audio capture is unavailable for this source.');
    }
  }
  tagCapture(video, status, { sourceKind: 'desktop', targetFps: request.frameRate, desktopSourceType: type, desktopSourceId: sourceId, nativeCapture: true });
  return { stream: video, audioStatus: status };
}

async function captureDisplay(request: CaptureRequest): Promise<CaptureResult> {
  const stream = await navigator.mediaDevices.getDisplayMedia({
    video: { frameRate: { ideal: request.frameRate }, width: { ideal: request.width, max: request.width }, height: { ideal: request.height, max: request.height } },
    audio: request.includeAudio ? SHARE_AUDIO_CONSTRAINTS : false,
  });
  const status = stream.getAudioTracks().length > 0 ? withAudio('system', request.includeAudio) : noAudio(request.includeAudio, 'The selected source did not include audio.');
  const type = request.kind === 'desktop' ? sourceTypeOf(request.sourceId) : undefined;
  tagCapture(stream, status, { sourceKind: request.kind === 'desktop' ? 'desktop' : 'browser', targetFps: request.frameRate, desktopSourceType: type, desktopSourceId: request.sourceId, nativeCapture: false });
  return { stream, audioStatus: status };
}

/** The capture function: a device by its id, a desktop source by id where possible, else the display-media prompt. */
export async function captureScreenShareSource(request: CaptureRequest): Promise<CaptureResult> {
  if (request.kind === 'device' && request.deviceId) return captureDevice(request);
  if (request.kind === 'desktop' && desktopCaptureById()) return captureBySourceId(request);
  return captureDisplay(request);
}

/**
 * The stream for a voice share request, from the share settings; null (with
 * the error handed to `onError`) when there is nothing to capture.
 */
export async function captureVoiceScreenShareStream(request: ShareRequest | null | undefined, onError: (text: string) => void): Promise<MediaStream | null> {
  const s = useSettingsStore.getState();
  const fps = s.screenshareFps;
  const height = s.screenshareResolution;
  const base = { width: widthFor(height), height, frameRate: fps };
  if (request?.kind === 'device' && request.deviceId) {
    const includeAudio = request.audioDeviceId === undefined ? s.screenshareAudio : request.audioDeviceId !== null;
    return (await captureScreenShareSource({ kind: 'device', deviceId: request.deviceId, audioDeviceId: request.audioDeviceId, includeAudio, ...base })).stream;
  }
  if (desktopSourcesOffered() && request?.kind !== 'browser') {
    if (!request?.sourceId) {
      onError('Select a screen or window to share.');
      return null;
    }
    return (await captureScreenShareSource({ kind: 'desktop', sourceId: request.sourceId, includeAudio: s.screenshareAudio, ...base })).stream;
  }
  if (!globalThis.isSecureContext) {
    onError('Screen share requires HTTPS or a secure context.');
    return null;
  }
  return (await captureScreenShareSource({ kind: 'browser', includeAudio: s.screenshareAudio, ...base })).stream;
}

// ---------------------------------------------------------------- device lists

export interface VideoDeviceEntry {
  deviceId: string;
  kind: 'videoinput';
  label: string;
  groupId: string;
  devicePath: string | null;
  nativeOnly: boolean;
}

const NATIVE_CACHE_MS = 30_000;
let nativeCache: { at: number; list: VideoDeviceEntry[] } | null = null;
let nativeLoading: Promise<VideoDeviceEntry[]> | null = null;

function readNativeList(reply: unknown): VideoDeviceEntry[] {
  const list = Array.isArray(reply) ? reply : Array.isArray((reply as { devices?: unknown })?.devices) ? (reply as { devices: unknown[] }).devices : [];
  const out: VideoDeviceEntry[] = [];
  list.forEach((x, index) => {
    const r = (typeof x === 'object' && x !== null ? x : {}) as Record<string, unknown>;
    if (r.kind !== undefined && r.kind !== 'videoinput') return;
    const label = typeof r.label === 'string' ? r.label.trim() : typeof r.name === 'string' ? r.name.trim() : '';
    if (!label) return;
    out.push({
      deviceId: typeof r.deviceId === 'string' && r.deviceId ? r.deviceId : `native-video:${index}`,
      kind: 'videoinput',
      label,
      groupId: typeof r.groupId === 'string' ? r.groupId : '',
      devicePath: typeof r.devicePath === 'string' ? r.devicePath : null,
      nativeOnly: true,
    });
  });
  return out;
}

function nativeDevices(): Promise<VideoDeviceEntry[]> {
  if (nativeCache && Date.now() - nativeCache.at < NATIVE_CACHE_MS) return Promise.resolve(nativeCache.list);
  nativeLoading ??= desktopCall('listVideoCaptureDevices')
    .then((reply) => {
      const list = readNativeList(reply);
      nativeCache = { at: Date.now(), list };
      return list;
    })
    .finally(() => {
      nativeLoading = null;
    });
  return nativeLoading;
}

const fold = (label: string) => label.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();

/** Browser video inputs completed from the native list; native-only entries appended. */
export function mergeVideoDevices(browser: readonly MediaDeviceInfo[], native: readonly VideoDeviceEntry[]): VideoDeviceEntry[] {
  if (browser.length === 0) return native.map((n) => ({ ...n, nativeOnly: true }));
  const used = new Set<number>();
  const merged = browser.map((b, index) => {
    let match = native.findIndex((n, i) => !used.has(i) && b.label && fold(n.label) === fold(b.label));
    if (match < 0 && index < native.length && !used.has(index)) match = index;
    const n = match >= 0 ? native[match] : undefined;
    if (match >= 0) used.add(match);
    return {
      deviceId: b.deviceId,
      kind: 'videoinput' as const,
      label: b.label || n?.label || '',
      groupId: b.groupId || n?.groupId || '',
      devicePath: n?.devicePath ?? null,
      nativeOnly: false,
    };
  });
  native.forEach((n, i) => {
    if (!used.has(i)) merged.push({ ...n, nativeOnly: true });
  });
  return merged;
}

/** The browser's video inputs merged with the desktop's native list ("include", "cached" or "skip"). */
export async function listShareVideoDevices(options: { native?: 'include' | 'cached' | 'skip'; timeoutMs?: number } = {}): Promise<VideoDeviceEntry[]> {
  const mode = options.native ?? 'include';
  const browser = (await navigator.mediaDevices?.enumerateDevices?.().catch(() => [] as MediaDeviceInfo[])) ?? [];
  const inputs = browser.filter((d) => d.kind === 'videoinput');
  let native: VideoDeviceEntry[] = [];
  if (mode === 'cached') native = nativeCache?.list ?? [];
  else if (mode === 'include' && hasDesktopMember('listVideoCaptureDevices')) {
    const timeout = new Promise<null>((resolve) => setTimeout(() => resolve(null), options.timeoutMs ?? 2_500));
    native = (await Promise.race([nativeDevices(), timeout])) ?? nativeCache?.list ?? [];
  }
  return mergeVideoDevices(inputs, native);
}

// ---------------------------------------------------------------- the audio input of a capture device

const NOISE_WORDS = new Set(['audio', 'video', 'device', 'capture', 'microphone', 'mic', 'digital', 'interface', 'input', 'line', 'array', 'default', 'communications']);

export function normaliseDeviceLabel(label: string): string {
  return label
    .toLowerCase()
    .replace(/&/g, ' and ')
    .replace(/[^a-z0-9]+/g, ' ')
    .split(' ')
    .filter((w) => w && !NOISE_WORDS.has(w))
    .join(' ');
}

/** How well an audio input's label names the capture device (0-100). */
export function labelScore(deviceLabel: string, inputLabel: string): number {
  const device = normaliseDeviceLabel(deviceLabel);
  const input = normaliseDeviceLabel(inputLabel);
  // a label made only of generic words names nothing
  if (!device || !input) return 0;
  if (device === input) return 100;
  for (const m of inputLabel.matchAll(/\(([^)]*)\)/g)) {
    const part = normaliseDeviceLabel(m[1]);
    if (part && (part === device || part.includes(device) || device.includes(part))) return 95;
  }
  if (input.includes(device) || device.includes(input)) return 90;
  const words = device.split(' ').filter((w) => w.length > 2 || /\d/.test(w));
  if (words.length === 0) return 0;
  const inputWords = new Set(input.split(' '));
  return Math.round((80 * words.filter((w) => inputWords.has(w)).length) / words.length);
}

/** The audio input that belongs to a capture device: same group, else the best label of 50 or more. */
export function findDeviceAudioInput<T extends { deviceId: string; label: string; groupId: string; kind?: string }>(
  device: { label: string; groupId: string },
  inputs: readonly T[],
): T | null {
  const audio = inputs.filter((i) => i.kind === undefined || i.kind === 'audioinput');
  if (device.groupId) {
    const grouped = audio.find((i) => i.groupId === device.groupId);
    if (grouped) return grouped;
  }
  let best: T | null = null;
  let bestScore = 0;
  for (const input of audio) {
    const score = labelScore(device.label, input.label);
    if (score > bestScore) {
      best = input;
      bestScore = score;
    }
  }
  return bestScore >= 50 ? best : null;
}

/** The desktop's audio support (a plain browser's answer without the page API). */
export async function desktopAudioSupport(): Promise<{ appAudio: { available: boolean; reason?: string }; systemAudio: { available: boolean } }> {
  const fallback = { platform: 'browser', appAudio: { available: false, reason: 'Native app audio capture is only available in the desktop app.' }, systemAudio: { available: true } };
  if (!pageApi()) return fallback;
  const reply = (await desktopCall<Record<string, unknown>>('getDesktopAudioCaptureSupport')) ?? {};
  const app = (reply.appAudio ?? {}) as { available?: unknown; reason?: unknown };
  const system = (reply.systemAudio ?? {}) as { available?: unknown };
  return { appAudio: { available: app.available === true, ...(typeof app.reason === 'string' ? { reason: app.reason } : {}) }, systemAudio: { available: system.available === true } };
}
