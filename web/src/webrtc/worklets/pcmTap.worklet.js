// "vantoria-pcm-tap": hands the page its input as mono 16-bit frames of 20 ms.
import { FrameCollector, mixDown } from './pcmRing.js';

class PcmTapProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.block = new Float32Array(128);
    this.collector = new FrameCollector(Math.round(sampleRate / 50), (frame) => {
      this.port.postMessage(frame.buffer, [frame.buffer]);
    });
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') {
        this.stopped = true;
        this.port.close();
      }
    };
  }

  process(inputs) {
    if (this.stopped) return false;
    const input = inputs[0];
    const frames = input && input[0] ? input[0].length : 128;
    if (this.block.length !== frames) this.block = new Float32Array(frames);
    mixDown(input, this.block);
    this.collector.add(this.block);
    return true;
  }
}

registerProcessor('vantoria-pcm-tap', PcmTapProcessor);
