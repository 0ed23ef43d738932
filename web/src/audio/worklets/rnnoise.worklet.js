// The "rnnoise-processor" worklet. Its options carry the RNNoise module's bytes
// (`processorOptions.wasmBinary`); without them, or when the module cannot
// start, audio passes through unchanged.
import { RnnoiseRing, startRnnoise } from './rnnoiseDenoiser.js';

class RnnoiseProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.ring = new RnnoiseRing();
    const wasmBinary = options?.processorOptions?.wasmBinary;
    if (wasmBinary) {
      startRnnoise(wasmBinary).then(
        (engine) => this.ring.attach(engine),
        (error) => console.warn('RNNoise could not start; passing audio through:', error),
      );
    }
  }

  process(inputs, outputs) {
    this.ring.process(inputs[0] ?? [], outputs[0] ?? []);
    return true;
  }
}

registerProcessor('rnnoise-processor', RnnoiseProcessor);
