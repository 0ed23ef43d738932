import { useCallback, useEffect, useRef, useState } from 'react';
import {
  ANALYSER_FFT_SIZE,
  clockMs,
  ELAPSED_TICK_MS,
  frameLevel,
  LEVEL_BAR_COUNT,
  liveBars,
  MICROPHONE_DENIED,
  MIN_LIVE_BAR,
  pauseClock,
  pickRecordingFormat,
  RECORDER_SAMPLE_RATE,
  RECORDER_SLICE_MS,
  recordedWaveform,
  resumeClock,
  startClock,
  voiceFileName,
  type RecorderState,
  type RecordingClock,
} from './voiceRecorderRules';

// One voice recording: the microphone into a level analyser and a
// MediaRecorder, the recorded-time clock, and the finished take. The
// microphone is given back when the take is finished, on cancel and when the
// recorder goes away.

/** A finished recording. */
export interface VoiceTake {
  blob: Blob;
  /** an object address of the blob, revoked when the take is dropped */
  url: string;
  /** the type the recorder actually wrote */
  type: string;
  fileName: string;
  waveform: number[];
}

interface Session {
  stream: MediaStream;
  context: AudioContext | null;
  recorder: MediaRecorder | null;
  fileName: string;
  chunks: Blob[];
  levels: number[];
  clock: RecordingClock;
  frame: number;
  tick: ReturnType<typeof setInterval> | null;
}

const QUIET_BARS: readonly number[] = Array.from({ length: LEVEL_BAR_COUNT }, () => MIN_LIVE_BAR);

/** Stops the level loop and the clock, ends every microphone track and closes the audio context. */
function releaseDevices(s: Session) {
  cancelAnimationFrame(s.frame);
  if (s.tick !== null) clearInterval(s.tick);
  s.tick = null;
  for (const track of s.stream.getTracks()) track.stop();
  void s.context?.close().catch(() => {});
  s.context = null;
}

function isTypeSupported(type: string): boolean {
  return typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported(type);
}

export function useVoiceRecording() {
  const [state, setState] = useState<RecorderState>('idle');
  const [starting, setStarting] = useState(false);
  const [elapsedMs, setElapsedMs] = useState(0);
  const [bars, setBars] = useState<readonly number[]>(QUIET_BARS);
  const [take, setTake] = useState<VoiceTake | null>(null);
  const [error, setError] = useState<string | null>(null);
  const session = useRef<Session | null>(null);
  const takeUrl = useRef<string | null>(null);
  // every cancel moves this on, so a start or stop still in flight drops its result
  const generation = useRef(0);

  const cancel = useCallback(() => {
    generation.current += 1;
    const s = session.current;
    session.current = null;
    if (s) {
      const recorder = s.recorder;
      if (recorder) {
        // a stop in flight sees the new generation and keeps nothing
        if (recorder.state !== 'inactive') {
          try {
            recorder.stop();
          } catch {
            // already ended
          }
        }
      }
      releaseDevices(s);
    }
    if (takeUrl.current) URL.revokeObjectURL(takeUrl.current);
    takeUrl.current = null;
    setTake(null);
    setStarting(false);
    setState('idle');
    setElapsedMs(0);
    setBars(QUIET_BARS);
  }, []);

  useEffect(() => cancel, [cancel]);

  const start = useCallback(async () => {
    if (session.current || takeUrl.current) return;
    const gen = ++generation.current;
    setError(null);
    setStarting(true);
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      if (gen === generation.current) {
        setStarting(false);
        setError(MICROPHONE_DENIED);
      }
      return;
    }
    if (gen !== generation.current) {
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    const s: Session = { stream, context: null, recorder: null, fileName: '', chunks: [], levels: [], clock: startClock(Date.now()), frame: 0, tick: null };
    try {
      const context = new AudioContext({ sampleRate: RECORDER_SAMPLE_RATE });
      s.context = context;
      const analyser = context.createAnalyser();
      analyser.fftSize = ANALYSER_FFT_SIZE;
      context.createMediaStreamSource(stream).connect(analyser);
      void context.resume().catch(() => {});

      const format = pickRecordingFormat(isTypeSupported);
      const recorder = new MediaRecorder(stream, format.mimeType ? { mimeType: format.mimeType } : undefined);
      s.recorder = recorder;
      s.fileName = format.fileName;
      recorder.ondataavailable = (e) => {
        if (e.data.size > 0) s.chunks.push(e.data);
      };
      recorder.start(RECORDER_SLICE_MS);
      s.clock = startClock(Date.now());

      const bins = new Uint8Array(analyser.frequencyBinCount);
      const frame = () => {
        analyser.getByteFrequencyData(bins);
        setBars(liveBars(bins));
        if (recorder.state === 'recording') s.levels.push(frameLevel(bins));
        s.frame = requestAnimationFrame(frame);
      };
      s.frame = requestAnimationFrame(frame);
      s.tick = setInterval(() => setElapsedMs(clockMs(s.clock, Date.now())), ELAPSED_TICK_MS);
    } catch {
      // no analyser or no recorder for this microphone: nothing is kept open
      releaseDevices(s);
      setStarting(false);
      setError(MICROPHONE_DENIED);
      return;
    }
    session.current = s;
    setStarting(false);
    setElapsedMs(0);
    setState('recording');
  }, []);

  const pause = useCallback(() => {
    const s = session.current;
    if (!s?.recorder || s.recorder.state !== 'recording') return;
    s.recorder.pause();
    s.clock = pauseClock(s.clock, Date.now());
    setElapsedMs(clockMs(s.clock, Date.now()));
    setState('paused');
  }, []);

  const resume = useCallback(() => {
    const s = session.current;
    if (!s?.recorder || s.recorder.state !== 'paused') return;
    s.recorder.resume();
    s.clock = resumeClock(s.clock, Date.now());
    setState('recording');
  }, []);

  const stop = useCallback(() => {
    const s = session.current;
    const recorder = s?.recorder;
    if (!s || !recorder || recorder.state === 'inactive') return;
    const gen = generation.current;
    s.clock = pauseClock(s.clock, Date.now());
    setElapsedMs(clockMs(s.clock, Date.now()));
    const onStop = () => {
      releaseDevices(s);
      if (gen !== generation.current) return;
      session.current = null;
      const type = recorder.mimeType || s.chunks[0]?.type || '';
      const blob = new Blob(s.chunks, type ? { type } : undefined);
      const url = URL.createObjectURL(blob);
      takeUrl.current = url;
      setTake({ blob, url, type, fileName: recorder.mimeType ? voiceFileName(recorder.mimeType) : s.fileName, waveform: recordedWaveform(s.levels) });
      setBars(QUIET_BARS);
    };
    recorder.addEventListener('stop', onStop, { once: true });
    recorder.stop();
    setState('stopped');
  }, []);

  return { state, starting, elapsedMs, bars, take, error, start, pause, resume, stop, cancel };
}
