// "vantoria-pcm-play": plays the 16-bit mono frames posted to its port. Its
// ring's sizes may be given in seconds (`processorOptions`); the defaults suit
// sound from the network. 'idle' and 'start' rest and wake it.
import { LentProcessor } from '../../audio/worklets/lentProcessor.js';
import { PcmRing } from './pcmRing.js';

const DEFAULTS = { preroll: 0.04, maxBacklog: 0.25, maxPreroll: 0.06, window: 0.5 };

class PcmPlayProcessor extends LentProcessor {
  constructor(options) {
    super();
    const given = options?.processorOptions ?? {};
    this.seconds = (name) => Math.round(sampleRate * (typeof given[name] === 'number' ? given[name] : DEFAULTS[name]));
    this.reset();
  }

  reset() {
    const seconds = this.seconds;
    this.ring = new PcmRing(sampleRate, seconds('preroll'), seconds('maxBacklog'), seconds('maxPreroll'), seconds('window'));
  }

  message(data) {
    this.ring.push(new Int16Array(data));
  }

  process(_inputs, outputs) {
    if (this.idle) return this.rest(outputs);
    const output = outputs[0];
    if (!output || output.length === 0) return true;
    this.ring.pull(output[0]);
    for (let c = 1; c < output.length; c++) output[c].set(output[0]);
    return true;
  }
}

registerProcessor('vantoria-pcm-play', PcmPlayProcessor);
