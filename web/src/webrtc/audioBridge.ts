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
 * A remote track. The track exists at once (the page may attach it before any
 * audio arrives); frames pushed before the audio graph is ready are dropped.
 */
export function createAudioSink(): AudioSink {
  const { context, ready } = sharedContext();
  const destination = context.createMediaStreamDestination();
  destination.channelCount = 1;
  const track = destination.stream.getAudioTracks()[0];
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
      if (node) {
        node.port.postMessage('stop');
        node.disconnect();
      }
      track.stop();
    },
  };
}
