// "vantoria-pcm-tap": hands the page its input as mono 16-bit frames of 20 ms;
// 'idle' and 'start' rest and wake it.
import { LentProcessor } from '../../audio/worklets/lentProcessor.js';
import { FrameCollector, mixDown } from './pcmRing.js';

class PcmTapProcessor extends LentProcessor {
  constructor() {
    super();
    this.block = new Float32Array(128);
    this.reset();
  }

  reset() {
    this.collector = new FrameCollector(Math.round(sampleRate / 50), (frame) => {
      this.port.postMessage(frame.buffer, [frame.buffer]);
    });
  }

  process(inputs, outputs) {
    if (this.idle) return this.rest(outputs);
    const input = inputs[0];
    const frames = input && input[0] ? input[0].length : 128;
    if (this.block.length !== frames) this.block = new Float32Array(frames);
    mixDown(input, this.block);
    this.collector.add(this.block);
    return true;
  }
}

registerProcessor('vantoria-pcm-tap', PcmTapProcessor);
