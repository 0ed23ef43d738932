// A ring of mono samples between the network and the audio thread: frames are
// pushed as they arrive, blocks are pulled at the audio clock. Playback starts
// once `preroll` samples have gathered, starts over after running dry, and a
// backlog above `maxBacklog` is cut back to `preroll` so delay never builds up.
// Each time it runs dry the preroll grows by half (up to `maxPreroll`), so frames
// that arrive in bursts on a busy machine play without a gap after the first;
// after each `window` of samples played without running dry it shrinks by a
// quarter of the first preroll, and what stayed buffered the whole window above
// the preroll is skipped, so the delay comes back down once the bursts stop.
export class PcmRing {
  constructor(capacity = 48000, preroll = 1920, maxBacklog = 9600, maxPreroll = preroll, window = 48000) {
    this.buffer = new Float32Array(capacity);
    this.capacity = capacity;
    this.basePreroll = preroll;
    this.preroll = preroll;
    this.maxPreroll = Math.max(preroll, maxPreroll);
    this.window = window;
    this.windowPulled = 0;
    this.lowWater = Infinity;
    this.maxBacklog = maxBacklog;
    this.read = 0;
    this.write = 0;
    this.playing = false;
    this.dropped = 0;
    this.underruns = 0;
  }

  get available() {
    return this.write - this.read;
  }

  /** Appends 16-bit samples. */
  push(samples) {
    const n = samples.length;
    for (let i = 0; i < n; i++) {
      this.buffer[(this.write + i) % this.capacity] = samples[i] / 32768;
    }
    this.write += n;
    if (this.available > this.capacity) {
      this.dropped += this.available - this.capacity;
      this.read = this.write - this.capacity;
    }
    if (this.available > this.maxBacklog) {
      const cut = this.available - this.preroll;
      this.dropped += cut;
      this.read += cut;
    }
  }

  /** Counts a block played without running dry; at the end of a steady window, lowers the delay. */
  settle(played) {
    this.lowWater = Math.min(this.lowWater, this.available);
    this.windowPulled += played;
    if (this.windowPulled < this.window) return;
    this.preroll = Math.max(this.basePreroll, this.preroll - Math.round(this.basePreroll / 4));
    const excess = this.lowWater - this.preroll;
    if (excess > 0) {
      this.read += excess;
      this.dropped += excess;
    }
    this.windowPulled = 0;
    this.lowWater = Infinity;
  }

  /** Fills `out` (a Float32Array) with the next samples, or silence while gathering. */
  pull(out) {
    const n = out.length;
    if (!this.playing && this.available >= this.preroll) this.playing = true;
    if (!this.playing) {
      out.fill(0);
      return false;
    }
    const take = Math.min(n, this.available);
    for (let i = 0; i < take; i++) out[i] = this.buffer[(this.read + i) % this.capacity];
    if (take < n) {
      out.fill(0, take);
      this.playing = false;
      this.underruns++;
      this.preroll = Math.min(this.maxPreroll, Math.round(this.preroll * 1.5));
      this.windowPulled = 0;
      this.lowWater = Infinity;
    }
    this.read += take;
    if (this.playing) this.settle(take);
    return true;
  }
}

/** Mixes the channels of one input block down to mono, into `out`. */
export function mixDown(channels, out) {
  if (!channels || channels.length === 0) {
    out.fill(0);
    return;
  }
  const first = channels[0];
  if (channels.length === 1) {
    out.set(first.subarray(0, out.length));
    return;
  }
  const scale = 1 / channels.length;
  for (let i = 0; i < out.length; i++) {
    let sum = 0;
    for (let c = 0; c < channels.length; c++) sum += channels[c][i] ?? 0;
    out[i] = sum * scale;
  }
}

/** Collects mono blocks into frames of `frameSize` 16-bit samples; `emit` gets each full frame. */
export class FrameCollector {
  constructor(frameSize, emit) {
    this.frameSize = frameSize;
    this.emit = emit;
    this.frame = new Int16Array(frameSize);
    this.filled = 0;
  }

  add(block) {
    let i = 0;
    while (i < block.length) {
      const take = Math.min(block.length - i, this.frameSize - this.filled);
      for (let k = 0; k < take; k++) {
        const s = Math.max(-1, Math.min(1, block[i + k]));
        this.frame[this.filled + k] = s < 0 ? Math.round(s * 32768) : Math.round(s * 32767);
      }
      this.filled += take;
      i += take;
      if (this.filled === this.frameSize) {
        this.emit(this.frame);
        this.frame = new Int16Array(this.frameSize);
        this.filled = 0;
      }
    }
  }
}
