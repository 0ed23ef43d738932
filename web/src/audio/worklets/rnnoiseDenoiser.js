// RNNoise noise suppression for the "rnnoise-processor" worklet: starting the
// WebAssembly module and the fixed rings that turn 128-sample render blocks
// into 480-sample RNNoise frames and back. Plain JavaScript with no imports, so
// the worklet bundle, the tests and the benchmark load the same file.

/** RNNoise works on 10 ms frames at 48 kHz. */
export const FRAME_SIZE = 480;
/** Each ring holds 16 frames. */
export const RING_SIZE = FRAME_SIZE * 16;

/**
 * The pinned RNNoise build (@jitsi/rnnoise-wasm 0.2.1) has minified import and
 * export names; this is the one place that maps them to their roles.
 */
export const RNNOISE_ABI = {
  imports: { module: 'a', growHeap: 'a', copyBlock: 'b' },
  exports: { memory: 'c', initialise: 'd', create: 'f', malloc: 'g', processFrame: 'j' },
};

const SCALE_IN = 32768;
const SCALE_OUT = 1 / 32768;
const PAGE = 65536;

/**
 * Instantiates the module from its bytes, runs its initialiser, creates one
 * denoiser state with the built-in model and two 480-float buffers in the
 * module's memory. Resolves to an engine whose `run()` denoises `input` into
 * `output` (both Float32Array views of the module's memory).
 */
export async function startRnnoise(wasmBinary) {
  const names = RNNOISE_ABI;
  let memory = null;
  let bytes = null;
  const engine = {
    input: null,
    output: null,
    run: null,
  };
  let inPtr = 0;
  let outPtr = 0;
  const refreshViews = () => {
    bytes = new Uint8Array(memory.buffer);
    if (inPtr) engine.input = new Float32Array(memory.buffer, inPtr, FRAME_SIZE);
    if (outPtr) engine.output = new Float32Array(memory.buffer, outPtr, FRAME_SIZE);
  };
  const imports = {
    [names.imports.module]: {
      [names.imports.growHeap]: (requested) => {
        const size = requested >>> 0;
        const pages = Math.max(1, Math.ceil((size - memory.buffer.byteLength) / PAGE));
        try {
          memory.grow(pages);
        } catch {
          return 0;
        }
        refreshViews();
        return 1;
      },
      [names.imports.copyBlock]: (dest, src, count) => {
        bytes.copyWithin(dest, src, src + count);
      },
    },
  };
  const { instance } = await WebAssembly.instantiate(wasmBinary, imports);
  const ex = instance.exports;
  memory = ex[names.exports.memory];
  refreshViews();
  ex[names.exports.initialise]();
  const state = ex[names.exports.create](0);
  inPtr = ex[names.exports.malloc](FRAME_SIZE * 4);
  outPtr = ex[names.exports.malloc](FRAME_SIZE * 4);
  if (!state || !inPtr || !outPtr) throw new Error('RNNoise could not allocate its state');
  refreshViews();
  const processFrame = ex[names.exports.processFrame];
  engine.run = () => {
    processFrame(state, outPtr, inPtr);
  };
  return engine;
}

/**
 * The rings and counters of one denoiser. Before an engine is attached every
 * block passes through unchanged. Once attached, the output ring starts with
 * one frame of silence, so a block is always available when it is read: the
 * output is the input denoised and delayed by one frame (10 ms), no sample
 * is ever played twice.
 */
export class RnnoiseRing {
  constructor() {
    this.inRing = new Float32Array(RING_SIZE);
    this.outRing = new Float32Array(RING_SIZE);
    this.inWritten = 0;
    this.inRead = 0;
    this.outWritten = 0;
    this.outRead = 0;
    this.engine = null;
  }

  /** Switches from pass-through to denoising. */
  attach(engine) {
    this.outRing.fill(0);
    this.inWritten = 0;
    this.inRead = 0;
    this.outRead = 0;
    this.outWritten = FRAME_SIZE;
    this.engine = engine;
  }

  /** One render block: channel 0 of `input` is denoised into every channel of `output`. */
  process(input, output) {
    if (output.length === 0) return;
    const out0 = output[0];
    const frames = out0.length;
    const source = input.length > 0 ? input[0] : null;
    const engine = this.engine;
    if (engine === null || frames > RING_SIZE - 2 * FRAME_SIZE) {
      for (let c = 0; c < output.length; c++) {
        const from = c < input.length ? input[c] : null;
        if (from) output[c].set(from);
        else output[c].fill(0);
      }
      return;
    }

    const inRing = this.inRing;
    let w = this.inWritten % RING_SIZE;
    for (let i = 0; i < frames; i++) {
      inRing[w] = source ? source[i] : 0;
      if (++w === RING_SIZE) w = 0;
    }
    this.inWritten += frames;

    const outRing = this.outRing;
    while (this.inWritten - this.inRead >= FRAME_SIZE) {
      const into = engine.input;
      let r = this.inRead % RING_SIZE;
      for (let i = 0; i < FRAME_SIZE; i++) {
        into[i] = inRing[r] * SCALE_IN;
        if (++r === RING_SIZE) r = 0;
      }
      this.inRead += FRAME_SIZE;
      engine.run();
      const from = engine.output;
      let o = this.outWritten % RING_SIZE;
      for (let i = 0; i < FRAME_SIZE; i++) {
        outRing[o] = from[i] * SCALE_OUT;
        if (++o === RING_SIZE) o = 0;
      }
      this.outWritten += FRAME_SIZE;
    }

    if (this.outWritten - this.outRead >= frames) {
      let r = this.outRead % RING_SIZE;
      for (let i = 0; i < frames; i++) {
        out0[i] = outRing[r];
        if (++r === RING_SIZE) r = 0;
      }
      this.outRead += frames;
    } else {
      // Cannot happen with the one-frame head start; silence rather than
      // replaying anything.
      out0.fill(0);
    }
    for (let c = 1; c < output.length; c++) output[c].set(out0);
  }
}
