// The audio side of the peer-connection layer: local tracks are tapped into
// 20 ms frames of 16-bit mono PCM at 48 kHz for the media service, and frames
// the service decoded play into a real track the page attaches like any other.
// One audio context serves every tap and every remote track of the page.
import pcmTapUrl from './worklets/pcmTap.worklet.js?worker&url';
import pcmPlayUrl from './worklets/pcmPlay.worklet.js?worker&url';

export const SAMPLE_RATE = 48000;

interface Shared {
  context: AudioContext;
  ready: Promise<void>;
  /** Closes the context and lets go of what keeps it. */
  close(): void;
}

let shared: Shared | null = null;
/** Taps and remote tracks alive; the context is closed a while after the last one stops. */
let users = 0;
let closeTimer: ReturnType<typeof setTimeout> | null = null;
const IDLE_CLOSE_MS = 5000;

function retain(): Shared {
  users++;
  if (closeTimer !== null) {
    clearTimeout(closeTimer);
    closeTimer = null;
  }
  return sharedContext();
}

function release(): void {
  users = Math.max(0, users - 1);
  if (users > 0 || closeTimer !== null) return;
  closeTimer = setTimeout(() => {
    closeTimer = null;
    if (users > 0 || !shared) return;
    const idle = shared;
    shared = null;
    idle.close();
  }, IDLE_CLOSE_MS);
}

/** Resumes `context` whenever it is found suspended; returns the undo. */
function resumeOnGesture(context: AudioContext): () => void {
  const resume = () => {
    if (context.state === 'suspended') void context.resume().catch(() => {});
  };
  context.addEventListener('statechange', resume);
  window.addEventListener('pointerdown', resume, true);
  window.addEventListener('keydown', resume, true);
  document.addEventListener('visibilitychange', resume);
  resume();
  return () => {
    context.removeEventListener('statechange', resume);
    window.removeEventListener('pointerdown', resume, true);
    window.removeEventListener('keydown', resume, true);
    document.removeEventListener('visibilitychange', resume);
  };
}

/** The page's one audio context for the layer; `ready` settles once its processors are loaded. */
function sharedContext(): Shared {
  if (shared && shared.context.state !== 'closed') return shared;
  const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
  const ready = Promise.all([
    context.audioWorklet.addModule(pcmTapUrl),
    context.audioWorklet.addModule(pcmPlayUrl),
  ]).then(() => undefined);
  const forget = resumeOnGesture(context);
  const made: Shared = {
    context,
    ready,
    close() {
      forget();
      void context.close().catch(() => {});
    },
  };
  shared = made;
  ready.catch(() => {
    if (shared === made) shared = null;
  });
  return made;
}

export interface AudioTap {
  stop(): void;
}

/** Hands `onFrame` every 20 ms of `track` until stopped. */
export function tapTrack(track: MediaStreamTrack, onFrame: (samples: Int16Array) => void): AudioTap {
  let stopped = false;
  let teardown = () => {};
  const { context, ready } = retain();
  void ready
    .then(() => {
      if (stopped) return;
      const source = context.createMediaStreamSource(new MediaStream([track]));
      const node = new AudioWorkletNode(context, 'vantoria-pcm-tap', {
        numberOfInputs: 1,
        numberOfOutputs: 0,
        channelCount: 1,
        channelCountMode: 'explicit',
      });
      node.port.onmessage = (event: MessageEvent<ArrayBuffer>) => {
        if (!stopped) onFrame(new Int16Array(event.data));
      };
      source.connect(node);
      teardown = () => {
        node.port.postMessage('stop');
        node.port.onmessage = null;
        source.disconnect();
      };
    })
    .catch((error: unknown) => console.warn('[media] cannot tap the local audio track:', error));
  return {
    stop() {
      if (stopped) return;
      stopped = true;
      teardown();
      release();
    },
  };
}

export interface AudioSink {
  readonly track: MediaStreamTrack;
  push(samples: Int16Array): void;
  stop(): void;
}

/**
 * A remote track's sound on its way to the speakers. The engine plays a track
 * of a MediaStreamAudioDestinationNode in a media element without a sound, so
 * the layer plays it through its audio context at the loudness of the elements
 * that play the track: the sum of their volumes while they play unmuted.
 */
interface RemoteOutput {
  gain: GainNode | null;
  elements: Set<HTMLMediaElement>;
}

const outputByTrack = new Map<MediaStreamTrack, RemoteOutput>();
const followed = new WeakSet<HTMLMediaElement>();

function outputLevel(output: RemoteOutput): number {
  let level = 0;
  for (const element of output.elements) {
    if (!element.paused && !element.muted) level += element.volume;
  }
  return level;
}

function applyOutput(output: RemoteOutput): void {
  if (output.gain) output.gain.gain.value = outputLevel(output);
}

function elementChanged(element: HTMLMediaElement): void {
  for (const output of outputByTrack.values()) {
    if (output.elements.has(element)) applyOutput(output);
  }
}

/** Notes which remote tracks `element` now plays. */
function followElement(element: HTMLMediaElement, source: unknown): void {
  for (const output of outputByTrack.values()) {
    if (output.elements.delete(element)) applyOutput(output);
  }
  if (!(source instanceof MediaStream)) return;
  for (const track of source.getAudioTracks()) {
    const output = outputByTrack.get(track);
    if (!output) continue;
    output.elements.add(element);
    applyOutput(output);
  }
  if (!followed.has(element)) {
    followed.add(element);
    for (const name of ['play', 'playing', 'pause', 'volumechange', 'emptied', 'ended']) {
      element.addEventListener(name, () => elementChanged(element));
    }
  }
}

/**
 * An `<audio>` element whose stream holds only the layer's remote tracks: the
 * engine would run a playback pipeline per element and play nothing (see
 * above), so such an element is given no stream at all and its playing state
 * is kept here. The sound comes from the layer's own output at the element's
 * volume, as for any element.
 */
interface Detached {
  stream: MediaStream;
  paused: boolean;
}

const detached = new WeakMap<HTMLMediaElement, Detached>();

function onlyLayerAudio(element: HTMLMediaElement, source: unknown): source is MediaStream {
  if (!(element instanceof HTMLAudioElement) || !(source instanceof MediaStream)) return false;
  const tracks = source.getTracks();
  return tracks.length > 0 && tracks.every((track) => track.kind === 'audio' && outputByTrack.has(track));
}

function fire(element: HTMLMediaElement, ...names: string[]): void {
  queueMicrotask(() => {
    for (const name of names) element.dispatchEvent(new Event(name));
  });
}

function setDetachedPaused(element: HTMLMediaElement, state: Detached, paused: boolean): void {
  if (state.paused === paused) return;
  state.paused = paused;
  if (paused) fire(element, 'pause');
  else fire(element, 'play', 'playing');
}

/** Media elements given a stream tell the layer which of its remote tracks they play. */
export function followMediaElements(): void {
  const proto = HTMLMediaElement.prototype;
  const source = Object.getOwnPropertyDescriptor(proto, 'srcObject');
  const paused = Object.getOwnPropertyDescriptor(proto, 'paused');
  const readyState = Object.getOwnPropertyDescriptor(proto, 'readyState');
  if (!source?.get || !source.set || !paused?.get || !readyState?.get) return;
  const { get, set } = source;
  const pausedGet = paused.get;
  const readyGet = readyState.get;
  const play = proto.play;
  const pause = proto.pause;

  const attach = (element: HTMLMediaElement, value: MediaProvider | null) => {
    const was = detached.get(element);
    if (onlyLayerAudio(element, value)) {
      if (!was && get.call(element) !== null) set.call(element, null);
      const state: Detached = { stream: value, paused: true };
      detached.set(element, state);
      if (element.autoplay || (was && !was.paused)) setDetachedPaused(element, state, false);
    } else {
      if (was) {
        detached.delete(element);
        if (!was.paused) fire(element, 'pause');
      }
      set.call(element, value);
    }
    followElement(element, value);
  };

  Object.defineProperties(proto, {
    srcObject: {
      configurable: true,
      enumerable: source.enumerable,
      get(this: HTMLMediaElement) {
        return detached.get(this)?.stream ?? get.call(this);
      },
      set(this: HTMLMediaElement, value: MediaProvider | null) {
        attach(this, value);
      },
    },
    paused: {
      configurable: true,
      enumerable: paused.enumerable,
      get(this: HTMLMediaElement) {
        const state = detached.get(this);
        return state ? state.paused : pausedGet.call(this);
      },
    },
    readyState: {
      configurable: true,
      enumerable: readyState.enumerable,
      get(this: HTMLMediaElement) {
        return detached.has(this) ? HTMLMediaElement.HAVE_ENOUGH_DATA : readyGet.call(this);
      },
    },
    play: {
      configurable: true,
      writable: true,
      value(this: HTMLMediaElement) {
        const state = detached.get(this);
        if (!state) return play.call(this);
        // a track the layer did not make joined the stream since: the engine plays it
        if (!onlyLayerAudio(this, state.stream)) {
          attach(this, state.stream);
          return play.call(this);
        }
        setDetachedPaused(this, state, false);
        return Promise.resolve();
      },
    },
    pause: {
      configurable: true,
      writable: true,
      value(this: HTMLMediaElement) {
        const state = detached.get(this);
        if (!state) return pause.call(this);
        setDetachedPaused(this, state, true);
      },
    },
  });
}

/**
 * A remote track. The track exists at once (the page may attach it before any
 * audio arrives); frames pushed before the audio graph is ready are dropped.
 */
export function createAudioSink(): AudioSink {
  const { context, ready } = retain();
  const destination = context.createMediaStreamDestination();
  destination.channelCount = 1;
  const track = destination.stream.getAudioTracks()[0];
  const output: RemoteOutput = { gain: null, elements: new Set() };
  outputByTrack.set(track, output);
  let node: AudioWorkletNode | null = null;
  let stopped = false;
  void ready
    .then(() => {
      if (stopped) return;
      node = new AudioWorkletNode(context, 'vantoria-pcm-play', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [1],
      });
      node.connect(destination);
      output.gain = context.createGain();
      applyOutput(output);
      node.connect(output.gain).connect(context.destination);
    })
    .catch((error: unknown) => console.warn('[media] cannot play remote audio:', error));
  return {
    track,
    push(samples) {
      if (stopped || !node) return;
      const copy = samples.slice();
      node.port.postMessage(copy.buffer, [copy.buffer]);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      outputByTrack.delete(track);
      if (node) {
        node.port.postMessage('stop');
        node.disconnect();
      }
      output.gain?.disconnect();
      track.stop();
      release();
    },
  };
}
