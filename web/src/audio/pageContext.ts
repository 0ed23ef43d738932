// The page's one audio context for live sound: the microphone graph, the
// speaking detectors and the program's media layer all run in it. Each running
// context costs the engine a render thread, and a context's worklet thread is
// not given back when it closes, so the page makes this one once and suspends
// it while nobody uses it instead of closing it.
//
// A track made by a stream destination of this context is read through the
// node that feeds that destination (see `registerTrackNode`): the engine would
// otherwise carry its sound out of the graph and back in through a stream
// source, a queue thread and a copy per reader.

const PAGE_SAMPLE_RATE = 48_000;
const IDLE_SUSPEND_MS = 5_000;

export interface PageAudio {
  readonly context: AudioContext;
  /** Loads a worklet module into the context once; later calls share the first load. */
  load(url: string): Promise<void>;
  /** Lets go of this hold; the context is suspended a while after the last one. */
  release(): void;
}

let context: AudioContext | null = null;
let modules = new Map<string, Promise<void>>();
let holders = 0;
let idleTimer: ReturnType<typeof setTimeout> | null = null;
let forgetResume: (() => void) | null = null;

/** Resumes `ctx` whenever it is found suspended while held (autoplay rules may start it so); returns the undo. */
function resumeWhileHeld(ctx: AudioContext): () => void {
  const resume = () => {
    if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
  };
  ctx.addEventListener('statechange', resume);
  window.addEventListener('pointerdown', resume, true);
  window.addEventListener('keydown', resume, true);
  document.addEventListener('visibilitychange', resume);
  resume();
  return () => {
    ctx.removeEventListener('statechange', resume);
    window.removeEventListener('pointerdown', resume, true);
    window.removeEventListener('keydown', resume, true);
    document.removeEventListener('visibilitychange', resume);
  };
}

function liveContext(): AudioContext {
  if (context && context.state !== 'closed') return context;
  context = new AudioContext({ sampleRate: PAGE_SAMPLE_RATE, latencyHint: 'interactive' });
  modules = new Map();
  return context;
}

/** Holds the page's audio context running until `release` is called. */
export function retainPageAudio(): PageAudio {
  const ctx = liveContext();
  holders++;
  if (idleTimer !== null) {
    clearTimeout(idleTimer);
    idleTimer = null;
  }
  forgetResume ??= resumeWhileHeld(ctx);
  let released = false;
  return {
    context: ctx,
    load(url) {
      let loaded = modules.get(url);
      if (!loaded) {
        loaded = ctx.audioWorklet.addModule(url);
        modules.set(url, loaded);
        loaded.catch(() => {
          if (modules.get(url) === loaded) modules.delete(url);
        });
      }
      return loaded;
    },
    release() {
      if (released) return;
      released = true;
      holders = Math.max(0, holders - 1);
      if (holders > 0 || idleTimer !== null) return;
      idleTimer = setTimeout(() => {
        idleTimer = null;
        if (holders > 0 || context !== ctx) return;
        forgetResume?.();
        forgetResume = null;
        if (ctx.state === 'running') void ctx.suspend().catch(() => {});
      }, IDLE_SUSPEND_MS);
    },
  };
}

/** A worklet node of the page's context on loan. */
export interface LentWorklet {
  readonly node: AudioWorkletNode;
  /** Disconnects the node and hands it back at rest for the next borrower. */
  release(): void;
}

const idleWorklets = new WeakMap<BaseAudioContext, Map<string, AudioWorkletNode[]>>();

/**
 * A node running the processor `name` with `options`, made once and lent out
 * again after each use. The engine works on every worklet node a running
 * context ever made on each render quantum, one whose processor has ended as
 * well, until the context goes; nodes made anew for every call would add up
 * call after call. The processor rests on 'idle' (silent, its state let go)
 * and works again from a clean state on 'start'.
 */
export function lendWorklet(ctx: BaseAudioContext, name: string, options: AudioWorkletNodeOptions): LentWorklet {
  const byKind = idleWorklets.get(ctx) ?? new Map<string, AudioWorkletNode[]>();
  idleWorklets.set(ctx, byKind);
  // the processor's own bytes (a module's) stand in the key by their length
  const kind = `${name} ${JSON.stringify(options, (_key, value: unknown) => (value instanceof ArrayBuffer ? value.byteLength : value))}`;
  const resting = byKind.get(kind) ?? [];
  byKind.set(kind, resting);
  const reused = resting.pop();
  reused?.port.postMessage('start');
  const lent = reused ?? new AudioWorkletNode(ctx, name, options);
  let released = false;
  return {
    node: lent,
    release() {
      if (released) return;
      released = true;
      lent.port.onmessage = null;
      lent.disconnect();
      lent.port.postMessage('idle');
      resting.push(lent);
    },
  };
}

interface Known {
  context: BaseAudioContext;
  node: AudioNode;
  /** The gates reading the track; each follows its `enabled` and its end. */
  gates: Set<GainNode>;
  /** Readers in another context, through a stream source. */
  foreign: number;
  onReaders?: (count: number) => void;
}

function readersChanged(known: Known): void {
  known.onReaders?.(known.gates.size + known.foreign);
}

const nodeByTrack = new WeakMap<MediaStreamTrack, Known>();

const openFor = (track: MediaStreamTrack): number => (track.enabled && track.readyState === 'live' ? 1 : 0);

function follow(track: MediaStreamTrack, known: Known): void {
  for (const gate of known.gates) gate.gain.value = openFor(track);
}

/**
 * Notes that `track` carries what `node` (in `node.context`) puts out. The
 * track's `enabled` is followed from then on (it raises no event of its own).
 * `onReaders` hears how many readers the track has whenever that changes.
 */
export function registerTrackNode(track: MediaStreamTrack, node: AudioNode, onReaders?: (count: number) => void): void {
  const known: Known = { context: node.context, node, gates: new Set(), foreign: 0, onReaders };
  nodeByTrack.set(track, known);
  const enabledOf = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(track) as object, 'enabled');
  if (enabledOf?.get && enabledOf.set) {
    const { get, set } = enabledOf;
    Object.defineProperty(track, 'enabled', {
      configurable: true,
      enumerable: enabledOf.enumerable,
      get(this: MediaStreamTrack) {
        return get.call(this) as boolean;
      },
      set(this: MediaStreamTrack, value: boolean) {
        set.call(this, value);
        follow(this, known);
      },
    });
  }
  track.addEventListener('ended', () => follow(track, known));
  const stop = track.stop;
  track.stop = function (this: MediaStreamTrack) {
    stop.call(this);
    follow(this, known);
  };
}

export interface TrackInput {
  /** The node to connect readers to. */
  readonly node: AudioNode;
  /** Disconnects what this input made; the graph it read from stays. */
  disconnect(): void;
}

/**
 * `track`'s sound as a node of `ctx`. A track made by this context's graph is
 * read straight from its graph, through a gate that is shut while the track is
 * disabled or ended, as a stream source would be silent. Any other track comes
 * in through a stream source.
 */
export function trackInput(ctx: AudioContext, track: MediaStreamTrack): TrackInput {
  const known = nodeByTrack.get(track);
  if (!known || known.context !== ctx) {
    const source = ctx.createMediaStreamSource(new MediaStream([track]));
    if (!known) return { node: source, disconnect: () => source.disconnect() };
    known.foreign++;
    readersChanged(known);
    let connected = true;
    return {
      node: source,
      disconnect() {
        source.disconnect();
        if (!connected) return;
        connected = false;
        known.foreign--;
        readersChanged(known);
      },
    };
  }
  const gate = ctx.createGain();
  gate.gain.value = openFor(track);
  known.gates.add(gate);
  readersChanged(known);
  known.node.connect(gate);
  return {
    node: gate,
    disconnect() {
      if (!known.gates.delete(gate)) return;
      readersChanged(known);
      try {
        known.node.disconnect(gate);
      } catch {
        // already apart
      }
      gate.disconnect();
    },
  };
}

export interface TrackAnalyser {
  readonly analyser: AnalyserNode;
  /** Lets go of the analyser and of its hold on the page's context. */
  stop(): void;
}

/** An analyser over `track` in the page's audio context, which stays running until `stop`. */
export function analyseTrack(track: MediaStreamTrack, fftSize: number, smoothing: number): TrackAnalyser {
  const audio = retainPageAudio();
  const analyser = audio.context.createAnalyser();
  analyser.fftSize = fftSize;
  analyser.smoothingTimeConstant = smoothing;
  const input = trackInput(audio.context, track);
  input.node.connect(analyser);
  let stopped = false;
  return {
    analyser,
    stop() {
      if (stopped) return;
      stopped = true;
      input.disconnect();
      analyser.disconnect();
      audio.release();
    },
  };
}
