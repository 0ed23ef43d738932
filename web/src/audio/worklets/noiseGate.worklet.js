// The "noise-gate-processor" worklet. The page sets the threshold by posting
// { thresholdDb } to the node's port; 'idle' and 'start' rest and wake it.
import { LentProcessor } from './lentProcessor.js';
import { NoiseGate } from './noiseGate.js';

class NoiseGateProcessor extends LentProcessor {
  constructor() {
    super();
    this.gate = new NoiseGate(sampleRate);
  }

  reset() {
    this.gate = new NoiseGate(sampleRate);
  }

  message(data) {
    this.gate.handleMessage(data);
  }

  process(inputs, outputs) {
    if (this.idle) return this.rest(outputs);
    this.gate.process(inputs[0] ?? [], outputs[0] ?? []);
    return true;
  }
}

registerProcessor('noise-gate-processor', NoiseGateProcessor);
