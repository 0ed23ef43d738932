// The "rnnoise-processor" worklet. Its options carry the RNNoise module's bytes
// (`processorOptions.wasmBinary`); without them, or when the module cannot
// start, audio passes through unchanged. 'idle' and 'start' rest and wake it;
// the module stays started between uses.
import { LentProcessor } from './lentProcessor.js';
import { RnnoiseRing, startRnnoise } from './rnnoiseDenoiser.js';

class RnnoiseProcessor extends LentProcessor {
  constructor(options) {
    super();
    this.ring = new RnnoiseRing();
    this.engine = null;
    const wasmBinary = options?.processorOptions?.wasmBinary;
    if (wasmBinary) {
      startRnnoise(wasmBinary).then(
        (engine) => {
          this.engine = engine;
          this.ring.attach(engine);
        },
        (error) => console.warn('RNNoise could not start; passing audio through:', error),
      );
    }
  }

  reset() {
    this.ring = new RnnoiseRing();
    if (this.engine) this.ring.attach(this.engine);
  }

  process(inputs, outputs) {
    if (this.idle) return this.rest(outputs);
    this.ring.process(inputs[0] ?? [], outputs[0] ?? []);
    return true;
  }
}

registerProcessor('rnnoise-processor', RnnoiseProcessor);
