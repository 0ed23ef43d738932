import { desktopListen, desktopResult, hasDesktopMember } from '../lib/desktop';
import { logVoiceDebug } from '../lib/voiceDebug';

// The audio of one application for a screen share: the desktop's native
// helper sends interleaved float chunks, which a script processor plays into
// a media stream. Where the desktop has no such helper the answer says so.

export type AppAudioResult =
  | { ok: true; stream: MediaStream; stop: () => void }
  | { ok: false; reason: string; message: string; [key: string]: unknown };

const START_WAIT_MS = 1_500;
const NO_CHUNK_WARN_MS = 2_500;
const QUEUE_HIGH_MS = 180;
const QUEUE_LOW_MS = 80;
const BUFFER_FRAMES = 1_024;

const record = (x: unknown): Record<string, unknown> => (typeof x === 'object' && x !== null ? (x as Record<string, unknown>) : {});
const idOf = (x: unknown): string | null => (typeof x === 'string' && x ? x : typeof x === 'number' ? String(x) : null);
const shown = (x: unknown): string => (x === undefined || x === null ? 'null' : String(x));

export async function captureAppAudio(sourceId: string): Promise<AppAudioResult> {
  if (!hasDesktopMember('startAppAudioCapture') || !hasDesktopMember('onAppAudioCaptureData')) {
    return { ok: false, reason: 'unavailable', message: 'Native app audio capture is unavailable.' };
  }

  let captureId: string | null = null;
  let started = false;
  let failure: string | null = null;
  let stopped: Record<string, unknown> | null = null;
  let wake: () => void = () => {};
  let teardown: (() => void) | null = null;
  const early: Array<Record<string, unknown>> = [];

  const onStatus = (status: Record<string, unknown>) => {
    const message = typeof status.message === 'string' ? status.message.trim() : typeof status.status === 'string' ? status.status.trim() : '';
    if (/error:/i.test(message)) failure ??= message;
    else if (/capture started/i.test(message)) started = true;
    wake();
  };
  const mine = (payload: Record<string, unknown>) => captureId !== null && idOf(payload.captureId) === captureId;

  const unlistenStatus = desktopListen('onAppAudioCaptureStatus', (payload) => {
    const p = record(payload);
    if (captureId === null) early.push(p);
    else if (mine(p)) onStatus(p);
  });
  let unlistenStopped = () => {};
  const stopListening = () => {
    unlistenStatus();
    unlistenStopped();
  };
  const stopCapture = () => void desktopResult('stopAppAudioCapture', captureId ?? undefined).catch(() => {});

  let reply: Record<string, unknown>;
  try {
    reply = record(await desktopResult('startAppAudioCapture', { sourceId }));
  } catch (error) {
    stopListening();
    return { ok: false, reason: 'unavailable', message: error instanceof Error ? error.message : String(error) };
  }
  if (reply.ok !== true) {
    stopListening();
    return { reason: 'unavailable', message: 'Native app audio capture is unavailable.', ...reply, ok: false } as AppAudioResult;
  }
  captureId = idOf(reply.captureId) ?? '';
  for (const p of early.splice(0)) if (idOf(p.captureId) === captureId || p.captureId === undefined) onStatus(p);
  unlistenStopped = desktopListen('onAppAudioCaptureStopped', (payload) => {
    const p = record(payload);
    if (p.captureId !== undefined && !mine(p)) return;
    stopped = p;
    wake();
    teardown?.();
  });

  if (!started && failure === null && stopped === null) {
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, START_WAIT_MS);
      wake = () => {
        if (started || failure !== null || stopped !== null) {
          clearTimeout(timer);
          resolve();
        }
      };
    });
    wake = () => {};
  }
  if (!started && (failure !== null || stopped !== null)) {
    stopListening();
    stopCapture();
    const s: Record<string, unknown> = stopped ?? {};
    const detail = failure ?? (typeof s.error === 'string' && s.error ? s.error : `helper stopped before capture initialized (code=${shown(s.code)}, signal=${shown(s.signal)})`);
    logVoiceDebug('app-audio', 'app audio capture failed before publish', { sourceId, captureId, detail }, 'warn');
    return { ok: false, reason: 'native-helper', message: `App audio capture failed: ${detail}` };
  }

  const Context = globalThis.AudioContext;
  if (typeof Context !== 'function') {
    stopListening();
    stopCapture();
    return { ok: false, reason: 'audio-context', message: 'Web Audio is unavailable.' };
  }

  const sampleRate = typeof reply.sampleRate === 'number' && reply.sampleRate > 0 ? reply.sampleRate : 48_000;
  const channels = typeof reply.channels === 'number' && reply.channels > 0 ? Math.floor(reply.channels) : 2;
  const context = new Context({ sampleRate });
  const processor = context.createScriptProcessor(BUFFER_FRAMES, 0, channels);
  const destination = context.createMediaStreamDestination();
  const silent = context.createGain();
  silent.gain.value = 0;
  processor.connect(destination);
  processor.connect(silent);
  silent.connect(context.destination);

  // interleaved samples waiting to be played, oldest first
  let queue: Float32Array[] = [];
  let queued = 0;
  let head = 0;
  let chunks = 0;
  let samples = 0;
  let sumSquares = 0;
  let peak = 0;
  let lastDropLog = 0;
  let lastLevelLog = Date.now();
  const framesToMs = (values: number) => (values / channels / sampleRate) * 1000;

  const dropTo = (keepValues: number) => {
    let drop = queued - keepValues;
    while (drop > 0 && queue.length > 0) {
      const first = queue[0];
      const left = first.length - head;
      if (left <= drop) {
        queue.shift();
        head = 0;
        queued -= left;
        drop -= left;
      } else {
        head += drop;
        queued -= drop;
        drop = 0;
      }
    }
  };

  const unlistenData = desktopListen('onAppAudioCaptureData', (payload) => {
    const p = record(payload);
    if (!mine(p)) return;
    const raw = p.samples ?? p.data;
    const chunk = raw instanceof Float32Array ? raw : Array.isArray(raw) ? Float32Array.from(raw as number[]) : null;
    if (!chunk || chunk.length === 0) return;
    chunks += 1;
    samples += chunk.length;
    for (const v of chunk) {
      sumSquares += v * v;
      peak = Math.max(peak, Math.abs(v));
    }
    queue.push(chunk);
    queued += chunk.length;
    const now = Date.now();
    if (framesToMs(queued) > QUEUE_HIGH_MS) {
      const before = queued;
      dropTo(Math.floor((QUEUE_LOW_MS / 1000) * sampleRate) * channels);
      if (now - lastDropLog >= 1000) {
        lastDropLog = now;
        logVoiceDebug('app-audio', 'app audio capture dropped stale audio', { droppedMs: framesToMs(before - queued), queuedMs: framesToMs(queued), depth: queue.length }, 'warn');
      }
    }
    if (now - lastLevelLog >= 1000) {
      lastLevelLog = now;
      const rms = samples > 0 ? Math.sqrt(sumSquares / samples) : 0;
      logVoiceDebug('app-audio', 'app audio capture level', { chunks, samples, rms: Number(rms.toFixed(6)), peak, depth: queue.length, queuedMs: framesToMs(queued) });
      chunks = 0;
      samples = 0;
      sumSquares = 0;
      peak = 0;
    }
  });

  processor.onaudioprocess = (event) => {
    const out = event.outputBuffer;
    const lanes = Array.from({ length: out.numberOfChannels }, (_, c) => out.getChannelData(c));
    for (const lane of lanes) lane.fill(0);
    let frame = 0;
    while (frame < out.length && queued >= channels) {
      const chunk = queue[0];
      while (frame < out.length && head + channels <= chunk.length) {
        for (let c = 0; c < channels; c += 1) if (c < lanes.length) lanes[c][frame] = chunk[head + c];
        head += channels;
        queued -= channels;
        frame += 1;
      }
      if (head + channels > chunk.length) {
        queued -= chunk.length - head;
        queue.shift();
        head = 0;
      }
    }
  };

  const noChunks = setTimeout(() => {
    if (chunks === 0 && samples === 0 && queue.length === 0) logVoiceDebug('app-audio', 'app audio capture no chunks', { captureId }, 'warn');
  }, NO_CHUNK_WARN_MS);

  let done = false;
  teardown = () => {
    if (done) return;
    done = true;
    clearTimeout(noChunks);
    stopListening();
    unlistenData();
    processor.onaudioprocess = null;
    processor.disconnect();
    silent.disconnect();
    for (const t of destination.stream.getTracks()) t.stop();
    void context.close().catch(() => {});
    queue = [];
    queued = 0;
    if (stopped) logVoiceDebug('app-audio', 'app audio capture stopped', { captureId, ...stopped }, stopped.error ? 'warn' : 'info');
    stopCapture();
  };
  for (const t of destination.stream.getTracks()) t.addEventListener('ended', () => teardown?.());
  return { ok: true, stream: destination.stream, stop: () => teardown?.() };
}
