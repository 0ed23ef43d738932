// The audio side of the peer-connection layer: local tracks are tapped into
// 20 ms frames of 16-bit mono PCM at 48 kHz for the media service, and frames
// the service decoded play into a real track the page attaches like any other.
// They all run in the page's one audio context.
import { lendWorklet, registerTrackNode, retainPageAudio, trackInput, type LentWorklet } from '../audio/pageContext';
import pcmTapUrl from './worklets/pcmTap.worklet.js?worker&url';
import pcmPlayUrl from './worklets/pcmPlay.worklet.js?worker&url';
import { noteShown, releaseBeforeStop, shownSource } from './shownVideo';

interface Held {
  context: AudioContext;
  /** Settles once the layer's processors are loaded. */
  ready: Promise<void>;
  release(): void;
}

/** Holds the page's audio context for one tap or remote track, with the layer's processors loaded. */
function retain(): Held {
  const audio = retainPageAudio();
  const ready = Promise.all([audio.load(pcmTapUrl), audio.load(pcmPlayUrl)]).then(() => undefined);
  return { context: audio.context, ready, release: () => audio.release() };
}

export interface AudioTap {
  stop(): void;
}

/** Hands `onFrame` every 20 ms of `track` until stopped. */
export function tapTrack(track: MediaStreamTrack, onFrame: (samples: Int16Array) => void): AudioTap {
  let stopped = false;
  let teardown = () => {};
  const { context, ready, release } = retain();
  void ready
    .then(() => {
      if (stopped) return;
      const source = trackInput(context, track);
      const tap = lendWorklet(context, 'vantoria-pcm-tap', {
        numberOfInputs: 1,
        numberOfOutputs: 0,
        channelCount: 1,
        channelCountMode: 'explicit',
      });
      tap.node.port.onmessage = (event: MessageEvent<ArrayBuffer>) => {
        if (!stopped) onFrame(new Int16Array(event.data));
      };
      source.node.connect(tap.node);
      teardown = () => {
        source.disconnect();
        tap.release();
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

/** Where a remote track's sound is played. */
export interface SinkOutput {
  /** Settles true when the media service plays the sound itself, false when the page must. */
  readonly played: Promise<boolean>;
  /** How loud the service plays it, and whether it also sends its frames here (while the page reads the track). */
  set(level: number, feed: boolean): void;
}

/**
 * A remote track's sound on its way to the speakers. The engine plays a track
 * of a MediaStreamAudioDestinationNode in a media element without a sound, so
 * the layer plays it at the loudness of the elements that play the track: the
 * sum of their volumes while they play unmuted. The media service plays it
 * where it can (the page then gets the frames only while something reads the
 * track); otherwise the layer plays it through the page's audio context.
 */
interface RemoteOutput {
  apply: ((level: number) => void) | null;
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
  output.apply?.(outputLevel(output));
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
    noteShown(element, value);
  };

  // a stopping video track is first taken away from the elements showing it
  releaseBeforeStop((element, stream) => set.call(element, stream));

  Object.defineProperties(proto, {
    srcObject: {
      configurable: true,
      enumerable: source.enumerable,
      get(this: HTMLMediaElement) {
        return detached.get(this)?.stream ?? shownSource(this) ?? get.call(this);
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
 * audio arrives); frames pushed while nothing in the page plays or reads them
 * are dropped.
 */
export function createAudioSink(where: SinkOutput): AudioSink {
  const { context, ready, release } = retain();
  const destination = context.createMediaStreamDestination();
  destination.channelCount = 1;
  const track = destination.stream.getAudioTracks()[0];
  // what the track carries, for readers in the same context (speaking detectors)
  const feed = context.createGain();
  feed.connect(destination);
  const output: RemoteOutput = { apply: null, elements: new Set() };
  outputByTrack.set(track, output);
  let player: LentWorklet | null = null;
  let speakers: GainNode | null = null;
  let stopped = false;
  let readers = 0;
  /** Settled: whether the service plays the sound (null until it says). */
  let servicePlays: boolean | null = null;
  let level = 0;

  const startPlayer = () => {
    if (player || stopped) return;
    player = lendWorklet(context, 'vantoria-pcm-play', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
    });
    player.node.connect(feed);
  };
  const stopPlayer = () => {
    player?.release();
    player = null;
  };
  const update = () => {
    if (stopped || servicePlays === null) return;
    if (servicePlays) {
      where.set(level, readers > 0);
      if (readers > 0) startPlayer();
      else stopPlayer();
    } else if (speakers) {
      speakers.gain.value = level;
    }
  };
  registerTrackNode(track, feed, (count) => {
    readers = count;
    update();
  });
  output.apply = (value) => {
    level = value;
    update();
  };

  void Promise.all([ready, where.played])
    .then(([, plays]) => {
      if (stopped) return;
      servicePlays = plays;
      if (!plays) {
        // the page plays it: the player runs for good, into the track and the speakers
        startPlayer();
        speakers = context.createGain();
        player?.node.connect(speakers).connect(context.destination);
      }
      applyOutput(output);
    })
    .catch((error: unknown) => console.warn('[media] cannot play remote audio:', error));
  return {
    track,
    push(samples) {
      if (stopped || !player) return;
      const copy = samples.slice();
      player.node.port.postMessage(copy.buffer, [copy.buffer]);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      outputByTrack.delete(track);
      stopPlayer();
      speakers?.disconnect();
      feed.disconnect();
      track.stop();
      release();
    },
  };
}
