// The "noise-gate-processor" worklet. The page sets the threshold by posting
// { thresholdDb } to the node's port, and ends the processor with 'stop'.
import { NoiseGate } from './noiseGate.js';

class NoiseGateProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.gate = new NoiseGate(sampleRate);
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') {
        this.stopped = true;
        this.port.close();
      } else {
        this.gate.handleMessage(event.data);
      }
    };
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    this.gate.process(inputs[0] ?? [], outputs[0] ?? []);
    return true;
  }
}

registerProcessor('noise-gate-processor', NoiseGateProcessor);
