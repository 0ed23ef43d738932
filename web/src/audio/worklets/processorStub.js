// Loads a worklet processor file in Node: a stand-in for the audio rendering
// thread's globals (AudioWorkletProcessor, registerProcessor, sampleRate) that
// records what the file registers. Used by the processor tests and the
// processor benchmark (web/bench/processors.bench.mjs).

const registered = new Map();

class StubAudioWorkletProcessor {
  constructor() {
    this.port = {
      onmessage: null,
      closed: false,
      postMessage(data) {
        if (!this.closed) this.onmessage?.({ data });
      },
      close() {
        this.closed = true;
      },
    };
  }
}

globalThis.AudioWorkletProcessor = StubAudioWorkletProcessor;
globalThis.registerProcessor = (name, ctor) => registered.set(name, ctor);

/** Sets the rendering sample rate that processors created afterwards read. */
export function setSampleRate(rate) {
  globalThis.sampleRate = rate;
}
setSampleRate(48000);

/**
 * The processor class a loaded worklet file registered under `name`.
 * @param {string} name
 * @returns {new (options?: { processorOptions?: Record<string, unknown> }) => {
 *   port: { onmessage: ((event: { data: unknown }) => void) | null, closed: boolean, postMessage(data: unknown): void, close(): void },
 *   process(inputs: Float32Array[][], outputs: Float32Array[][], parameters?: Record<string, Float32Array>): boolean,
 * }}
 */
export function processorClass(name) {
  const ctor = registered.get(name);
  if (!ctor) throw new Error(`no processor registered as "${name}"`);
  return ctor;
}
