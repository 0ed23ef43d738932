// The "rnnoise-processor" worklet. Its options carry the RNNoise module's bytes
// (`processorOptions.wasmBinary`); without them, or when the module cannot
// start, audio passes through unchanged. The page ends it with 'stop'.
import { RnnoiseRing, startRnnoise } from './rnnoiseDenoiser.js';

class RnnoiseProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.ring = new RnnoiseRing();
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') {
        this.stopped = true;
        this.port.close();
      }
    };
    const wasmBinary = options?.processorOptions?.wasmBinary;
    if (wasmBinary) {
      startRnnoise(wasmBinary).then(
        (engine) => this.ring.attach(engine),
        (error) => console.warn('RNNoise could not start; passing audio through:', error),
      );
    }
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    this.ring.process(inputs[0] ?? [], outputs[0] ?? []);
    return true;
  }
}

registerProcessor('rnnoise-processor', RnnoiseProcessor);
