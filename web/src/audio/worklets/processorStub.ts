// Loads a worklet processor file in Node: a stand-in for the audio rendering
// thread's globals (AudioWorkletProcessor, registerProcessor, sampleRate) that
// records what the file registers. Used by the processor tests.

export interface StubPort {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage(data: unknown): void;
}

export interface StubProcessor {
  port: StubPort;
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters?: Record<string, Float32Array>): boolean;
}

type ProcessorClass = new (options?: { processorOptions?: Record<string, unknown> }) => StubProcessor;

const registered = new Map<string, ProcessorClass>();

class StubAudioWorkletProcessor {
  port: StubPort = {
    onmessage: null,
    postMessage(data: unknown) {
      this.onmessage?.({ data });
    },
  };
}

const scope = globalThis as Record<string, unknown>;
scope.AudioWorkletProcessor = StubAudioWorkletProcessor;
scope.registerProcessor = (name: string, ctor: ProcessorClass) => registered.set(name, ctor);

/** Sets the rendering sample rate that processors created afterwards read. */
export function setSampleRate(rate: number): void {
  scope.sampleRate = rate;
}
setSampleRate(48000);

/** The processor class a loaded worklet file registered under `name`. */
export function processorClass(name: string): ProcessorClass {
  const ctor = registered.get(name);
  if (!ctor) throw new Error(`no processor registered as "${name}"`);
  return ctor;
}
