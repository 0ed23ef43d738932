import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import wabtInit from 'wabt';
import { processorClass, setSampleRate } from './processorStub.js';
import { FRAME_SIZE } from './rnnoiseDenoiser.js';

const RATE = 48000;
const BLOCK = 128;

type StubProcessor = InstanceType<ReturnType<typeof processorClass>>;

beforeAll(async () => {
  setSampleRate(RATE);
  await import('./noiseGate.worklet.js');
  await import('./rnnoise.worklet.js');
  await import('../../webrtc/worklets/pcmTap.worklet.js');
  await import('../../webrtc/worklets/pcmPlay.worklet.js');
});

function block(fill: (i: number) => number, length = BLOCK): Float32Array {
  const b = new Float32Array(length);
  for (let i = 0; i < length; i++) b[i] = fill(i);
  return b;
}

/** Runs one block through a one-in, one-out processor and returns its output channel. */
function run(processor: StubProcessor, input: Float32Array | null): Float32Array {
  const out = new Float32Array(BLOCK).fill(Number.NaN);
  expect(processor.process([input ? [input] : []], [[out]], {})).toBe(true);
  return out;
}

function rms(samples: Float32Array): number {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / samples.length);
}

describe('noise-gate-processor', () => {
  const gate = () => new (processorClass('noise-gate-processor'))();
  const attack = Math.exp(-1 / (0.01 * RATE));
  const release = Math.exp(-1 / (0.2 * RATE));
  const hold = Math.round(0.1 * RATE);

  it('opens on a loud block with the 10 ms attack, holds 100 ms after it, then closes with the 200 ms release', () => {
    const g = gate();
    const loud = block(() => 0.5); // -6 dB, above the default -40 dB
    const quiet = block(() => 0.001); // -60 dB
    // gain(n) after n open samples starting from 0 is 1 - attack^n
    const first = run(g, loud);
    for (const n of [0, 1, 63, 127]) expect(first[n]).toBeCloseTo(0.5 * (1 - attack ** (n + 1)), 6);

    const outs: Float32Array[] = [first];
    const blocks = Math.ceil((hold + 4800) / BLOCK) + 1;
    for (let b = 0; b < blocks; b++) outs.push(run(g, quiet));
    const flat = new Float32Array(outs.length * BLOCK);
    outs.forEach((o, i) => flat.set(o, i * BLOCK));
    const gainAt = (n: number) => flat[n] / (n < BLOCK ? 0.5 : 0.001);

    // The hold counter was set to `hold` by the loud block and counts down from its first sample.
    const heldUntil = hold; // samples 0..hold-1 attack while held
    expect(gainAt(heldUntil - 1)).toBeCloseTo(1 - attack ** heldUntil, 5);
    expect(gainAt(heldUntil - 1)).toBeGreaterThan(0.99);
    const top = 1 - attack ** heldUntil;
    for (const k of [1, 480, 4800]) expect(gainAt(heldUntil - 1 + k)).toBeCloseTo(top * release ** k, 5);
  });

  it('a quiet start stays shut: the gain starts at 0 and only decays', () => {
    const g = gate();
    const out = run(g, block(() => 0.005)); // -46 dB, below -40 dB
    expect(Math.max(...out.map(Math.abs))).toBe(0);
  });

  it('measures only the input channels that have an output channel', () => {
    const g = gate();
    const out = new Float32Array(BLOCK);
    // a loud second input channel, with one output channel, does not open the gate
    g.process([[block(() => 0.005), block(() => 0.9)]], [[out]], {});
    expect(Math.max(...out.map(Math.abs))).toBe(0);
  });

  it('takes the threshold from numeric thresholdDb messages, clamped to -60..-10 dB, and ignores anything else', () => {
    // Each case: message, then a level just above and just below the threshold it should leave.
    const cases: [unknown, number][] = [
      [{ thresholdDb: -30 }, -30],
      [{ thresholdDb: -5 }, -10],
      [{ thresholdDb: 0 }, -10],
      [{ thresholdDb: -90 }, -60],
      [{ thresholdDb: Number.NEGATIVE_INFINITY }, -60],
      [{ thresholdDb: '-20' }, -40],
      [{ thresholdDb: Number.NaN }, -40],
      [{ threshold: -20 }, -40],
      [null, -40],
      ['-20', -40],
    ];
    for (const [message, effectiveDb] of cases) {
      for (const [offsetDb, opens] of [
        [0.5, true],
        [-0.5, false],
      ] as const) {
        const g = gate();
        g.port.postMessage(message);
        const level = 10 ** ((effectiveDb + offsetDb) / 20);
        const out = run(g, block((i) => (i % 2 ? level : -level)));
        expect(Math.abs(out[BLOCK - 1]) > 0, `${JSON.stringify(message)} at ${effectiveDb + offsetDb} dB`).toBe(opens);
      }
    }
  });

  it('a block without input is silent and the processor stays alive', () => {
    const g = gate();
    run(g, block(() => 0.5));
    expect(Array.from(run(g, null))).toEqual(new Array(BLOCK).fill(0));
  });
});

describe('rnnoise-processor', () => {
  let identityWasm: Uint8Array;
  beforeAll(async () => {
    const wabt = await wabtInit();
    const text = readFileSync(fileURLToPath(new URL('./identity.wat', import.meta.url)), 'utf8');
    const module = wabt.parseWat('identity.wat', text);
    identityWasm = module.toBinary({}).buffer;
    module.destroy();
  });

  const denoiser = (wasmBinary?: Uint8Array) =>
    new (processorClass('rnnoise-processor'))({ processorOptions: wasmBinary ? { wasmBinary } : {} }) as StubProcessor & {
      ring: { engine: unknown };
    };

  it('a ramp comes out whole: raw until the module is up, then one frame of silence, then every sample once, in order', async () => {
    const p = denoiser(identityWasm);
    const ramp = (n: number) => Math.fround((n + 1) / 65536);
    let sent = 0;
    const next = () => {
      const b = block((i) => ramp(sent + i));
      sent += BLOCK;
      return b;
    };
    const out: number[] = [];
    // Blocks rendered before the module has started pass through unchanged.
    for (let b = 0; b < 3; b++) out.push(...run(p, next()));
    expect(out).toEqual(Array.from({ length: 3 * BLOCK }, (_, n) => ramp(n)));
    await vi.waitFor(() => expect(p.ring.engine).not.toBeNull());
    const readyAt = sent;
    for (let b = 0; b < 200; b++) out.push(...run(p, next()));

    const after = out.slice(readyAt);
    expect(after.slice(0, FRAME_SIZE)).toEqual(new Array(FRAME_SIZE).fill(0));
    const expected = Array.from({ length: after.length - FRAME_SIZE }, (_, k) => ramp(readyAt + k));
    expect(after.slice(FRAME_SIZE)).toEqual(expected);
    const heard = out.filter((s) => s !== 0);
    expect(new Set(heard).size).toBe(heard.length);
  });

  it('copies channel 0 to every output channel and fills a missing input with silence', async () => {
    const p = denoiser(identityWasm);
    await vi.waitFor(() => expect(p.ring.engine).not.toBeNull());
    const left: Float32Array[] = [];
    const right: Float32Array[] = [];
    for (let b = 0; b < 8; b++) {
      const l = new Float32Array(BLOCK);
      const r = new Float32Array(BLOCK).fill(Number.NaN);
      p.process([b < 4 ? [block(() => 0.25), block(() => -1)] : []], [[l, r]], {});
      left.push(l);
      right.push(r);
    }
    expect(right.map((r) => Array.from(r))).toEqual(left.map((l) => Array.from(l)));
    const all = left.flatMap((l) => Array.from(l));
    expect(all.slice(0, FRAME_SIZE).every((s) => s === 0)).toBe(true);
    expect(all.slice(FRAME_SIZE, FRAME_SIZE + 4 * BLOCK).every((s) => s === 0.25)).toBe(true);
    expect(all.slice(FRAME_SIZE + 4 * BLOCK).every((s) => s === 0)).toBe(true);
  });

  it('passes audio through without a module or with one that cannot start', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      for (const wasm of [undefined, new Uint8Array([0, 1, 2, 3])]) {
        const p = denoiser(wasm);
        if (wasm) await vi.waitFor(() => expect(warn).toHaveBeenCalled());
        for (let b = 0; b < 10; b++) {
          const input = block((i) => Math.sin(b * BLOCK + i));
          expect(run(p, input)).toEqual(input);
        }
      }
    } finally {
      warn.mockRestore();
    }
  });

  it('RNNoise itself lowers steady low rumble (fan-like noise)', async () => {
    const bytes = readFileSync(fileURLToPath(import.meta.resolve('@jitsi/rnnoise-wasm/dist/rnnoise.wasm')));
    const p = denoiser(new Uint8Array(bytes));
    await vi.waitFor(() => expect(p.ring.engine).not.toBeNull(), { timeout: 5000 });
    // xorshift32 white noise through a one-pole low-pass
    let seed = 2463534242;
    let level = 0;
    const noise = () => {
      seed ^= seed << 13;
      seed >>>= 0;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      seed >>>= 0;
      level = 0.98 * level + (seed / 2 ** 32 - 0.5);
      return level * 0.01;
    };
    const seconds = 3;
    const blocks = Math.floor((seconds * RATE) / BLOCK);
    const input = new Float32Array(blocks * BLOCK);
    const output = new Float32Array(blocks * BLOCK);
    for (let b = 0; b < blocks; b++) {
      const inBlock = block(noise);
      input.set(inBlock, b * BLOCK);
      output.set(run(p, inBlock), b * BLOCK);
    }
    const lastSecond = blocks * BLOCK - RATE;
    const before = rms(input.subarray(lastSecond));
    const after = rms(output.subarray(lastSecond));
    expect(before).toBeGreaterThan(0.005);
    expect(after).toBeLessThan(before * 0.1);
  });
});

describe('processors lent out again', () => {
  /** Delivers a message of the page's to `p` (the stub's port hands the processor's own posts back to it). */
  const tell = (p: StubProcessor, data: unknown) => p.port.onmessage?.({ data });
  /** The frames a tap posts to the page. */
  const posts = (p: StubProcessor) => {
    const sent: ArrayBuffer[] = [];
    p.port.postMessage = (data: unknown) => void sent.push(data as ArrayBuffer);
    return sent;
  };

  it.each(['noise-gate-processor', 'rnnoise-processor', 'vantoria-pcm-tap', 'vantoria-pcm-play'])(
    "%s rests silent on 'idle' and stays (the engine asks every node it made, each render quantum)",
    (name) => {
      const p = new (processorClass(name))();
      const sent = posts(p);
      tell(p, 'idle');
      for (let b = 0; b < 20; b++) {
        const out = new Float32Array(BLOCK).fill(Number.NaN);
        expect(p.process([[block(() => 0.5)]], [[out]], {})).toBe(true);
        expect(out.every((v) => v === 0)).toBe(true);
      }
      expect(sent).toHaveLength(0);
    },
  );

  it("the gate opens from closed again on 'start', as a new one would", () => {
    const g = new (processorClass('noise-gate-processor'))();
    for (let b = 0; b < 10; b++) run(g, block(() => 0.5));
    tell(g, 'idle');
    tell(g, 'start');
    expect(run(g, block(() => 0.5))[0]).toBeCloseTo(0.5 * (1 - Math.exp(-1 / (0.01 * RATE))), 6);
  });

  it("a tap's first frame after 'start' holds only what came after it", () => {
    const t = new (processorClass('vantoria-pcm-tap'))();
    const sent = posts(t);
    for (let b = 0; b < 4; b++) t.process([[block(() => 0.5)]], [], {});
    tell(t, 'idle');
    tell(t, 'start');
    for (let b = 0; b < 8; b++) t.process([[block(() => 0.25)]], [], {});
    expect(sent).toHaveLength(1);
    expect(new Int16Array(sent[0]).every((v) => v === 8192)).toBe(true);
  });

  it("a player starts with an empty ring on 'start'", () => {
    const p = new (processorClass('vantoria-pcm-play'))();
    tell(p, new Int16Array(4800).fill(16384).buffer);
    expect(run(p, null)[0]).toBe(0.5);
    tell(p, 'idle');
    tell(p, 'start');
    expect(run(p, null).every((v) => v === 0)).toBe(true);
  });
});
