// Noise gate maths, shared by the "noise-gate-processor" worklet, its tests and
// the processor benchmark. Plain JavaScript with no imports, so the worklet
// bundle and Node load the same file.

export const GATE_MIN_DB = -60;
export const GATE_MAX_DB = -10;
export const GATE_DEFAULT_DB = -40;

/** Keeps a threshold in decibels within -60..-10. */
export function clampThresholdDb(db) {
  return Math.min(GATE_MAX_DB, Math.max(GATE_MIN_DB, db));
}

/** Linear amplitude of a level in decibels. */
export function dbToAmplitude(db) {
  return Math.pow(10, db / 20);
}

/**
 * The gate's state: threshold, gain and hold counter (plus the fixed
 * coefficients). Opens in 10 ms, holds 100 ms after the last loud block,
 * closes in 200 ms.
 */
export class NoiseGate {
  constructor(rate) {
    this.threshold = dbToAmplitude(GATE_DEFAULT_DB);
    this.attack = Math.exp(-1 / (0.01 * rate));
    this.release = Math.exp(-1 / (0.2 * rate));
    this.holdLength = Math.round(0.1 * rate);
    this.holdLeft = 0;
    this.gain = 0;
  }

  /** A port message: a numeric `thresholdDb` sets the threshold (clamped); anything else is ignored. */
  handleMessage(data) {
    const db = data !== null && typeof data === 'object' ? data.thresholdDb : undefined;
    if (typeof db !== 'number' || Number.isNaN(db)) return;
    this.threshold = dbToAmplitude(clampThresholdDb(db));
  }

  /**
   * One render block. `input` and `output` are arrays of channel sample arrays.
   * Input channels without an output channel are ignored; output channels
   * without input are silent.
   */
  process(input, output) {
    const channels = Math.min(input.length, output.length);
    for (let c = channels; c < output.length; c++) output[c].fill(0);
    if (channels === 0) return;
    const frames = output[0].length;

    let sum = 0;
    let count = 0;
    for (let c = 0; c < channels; c++) {
      const samples = input[c];
      for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
      count += samples.length;
    }
    const open = count > 0 && Math.sqrt(sum / count) >= this.threshold;
    if (open) this.holdLeft = this.holdLength;

    const attack = this.attack;
    const release = this.release;
    let gain = this.gain;
    let holdLeft = this.holdLeft;
    for (let i = 0; i < frames; i++) {
      if (holdLeft > 0 || open) {
        gain = 1 - (1 - gain) * attack;
        if (holdLeft > 0) holdLeft--;
      } else {
        gain *= release;
      }
      for (let c = 0; c < channels; c++) {
        const sample = input[c][i];
        output[c][i] = sample === undefined ? 0 : sample * gain;
      }
    }
    this.gain = gain;
    this.holdLeft = holdLeft;
  }
}
