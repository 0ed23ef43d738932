// The "noise-gate-processor" worklet. The page sets the threshold by posting
// { thresholdDb } to the node's port.
import { NoiseGate } from './noiseGate.js';

class NoiseGateProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.gate = new NoiseGate(sampleRate);
    this.port.onmessage = (event) => this.gate.handleMessage(event.data);
  }

  process(inputs, outputs) {
    this.gate.process(inputs[0] ?? [], outputs[0] ?? []);
    return true;
  }
}

registerProcessor('noise-gate-processor', NoiseGateProcessor);
