// "vantoria-pcm-play": plays the 16-bit mono frames posted to its port.
import { PcmRing } from './pcmRing.js';

class PcmPlayProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new PcmRing(sampleRate, Math.round(sampleRate * 0.04), Math.round(sampleRate * 0.25), Math.round(sampleRate * 0.06), Math.round(sampleRate * 0.5));
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') this.stopped = true;
      else this.ring.push(new Int16Array(event.data));
    };
  }

  process(_inputs, outputs) {
    if (this.stopped) return false;
    const output = outputs[0];
    if (!output || output.length === 0) return true;
    this.ring.pull(output[0]);
    for (let c = 1; c < output.length; c++) output[c].set(output[0]);
    return true;
  }
}

registerProcessor('vantoria-pcm-play', PcmPlayProcessor);
