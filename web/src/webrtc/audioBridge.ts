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
}

let shared: Shared | null = null;

function resumeOnGesture(context: AudioContext): void {
  const resume = () => {
    if (context.state === 'suspended') void context.resume().catch(() => {});
  };
  context.addEventListener('statechange', resume);
  window.addEventListener('pointerdown', resume, true);
  window.addEventListener('keydown', resume, true);
  document.addEventListener('visibilitychange', resume);
  resume();
}

/** The page's one audio context for the layer; `ready` settles once its processors are loaded. */
function sharedContext(): Shared {
  if (shared && shared.context.state !== 'closed') return shared;
  const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
  const ready = Promise.all([
    context.audioWorklet.addModule(pcmTapUrl),
    context.audioWorklet.addModule(pcmPlayUrl),
  ]).then(() => undefined);
  resumeOnGesture(context);
  const made: Shared = { context, ready };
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
  const { context, ready } = sharedContext();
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

/** Media elements given a stream tell the layer which of its remote tracks they play. */
export function followMediaElements(): void {
  const descriptor = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'srcObject');
  if (!descriptor?.get || !descriptor.set) return;
  const { get, set } = descriptor;
  Object.defineProperty(HTMLMediaElement.prototype, 'srcObject', {
    configurable: true,
    enumerable: descriptor.enumerable,
    get(this: HTMLMediaElement) {
      return get.call(this);
    },
    set(this: HTMLMediaElement, value: MediaProvider | null) {
      set.call(this, value);
      followElement(this, value);
    },
  });
}

/**
 * A remote track. The track exists at once (the page may attach it before any
 * audio arrives); frames pushed before the audio graph is ready are dropped.
 */
export function createAudioSink(): AudioSink {
  const { context, ready } = sharedContext();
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
    },
  };
}
