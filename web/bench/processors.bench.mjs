// Speed of the two microphone processors, each worklet file loaded in Node under
// a stand-in for the audio rendering thread: time per 128-frame render quantum
// (noise gate, RNNoise, both in a row) against the quantum's length at 48 kHz
// and 44.1 kHz, and against the bare RNNoise frame call timed in the same run.
// Also counts garbage collections during each run (no allocation per quantum
// means none) and the heap kept afterwards. Reports figures; asserts nothing.
//   node --expose-gc bench/processors.bench.mjs [--quanta 100000]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { PerformanceObserver, performance } from 'node:perf_hooks';
import { processorClass, setSampleRate } from '../src/audio/worklets/processorStub.js';
import { startRnnoise } from '../src/audio/worklets/rnnoiseDenoiser.js';

await import('../src/audio/worklets/noiseGate.worklet.js');
await import('../src/audio/worklets/rnnoise.worklet.js');

const QUANTUM = 128;
const argAt = process.argv.indexOf('--quanta');
const QUANTA = argAt > 0 ? Number(process.argv[argAt + 1]) : 100000;
const WARM_UP = 2000;
const gc = globalThis.gc ?? (() => {});
const require = createRequire(import.meta.url);
const wasm = new Uint8Array(readFileSync(require.resolve('@jitsi/rnnoise-wasm/dist/rnnoise.wasm')));

// About 3 s of input, cycled: quiet hiss with a 300 Hz voice-like tone switching
// on and off every half second, so the gate opens, holds and closes.
function inputBlocks(rate) {
  const count = Math.ceil((3 * rate) / QUANTUM);
  let seed = 22222;
  const blocks = [];
  for (let b = 0; b < count; b++) {
    const block = new Float32Array(QUANTUM);
    for (let i = 0; i < QUANTUM; i++) {
      const n = b * QUANTUM + i;
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      const hiss = (seed / 2 ** 32 - 0.5) * 0.004;
      const on = Math.floor(n / (rate / 2)) % 2 === 1;
      block[i] = hiss + (on ? 0.2 * Math.sin((2 * Math.PI * 300 * n) / rate) : 0);
    }
    blocks.push([block]);
  }
  return blocks;
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

function stats(times, count) {
  const sorted = Float64Array.from(times.subarray(0, count)).sort();
  return { p50: pct(sorted, 50), p99: pct(sorted, 99), max: sorted[sorted.length - 1] };
}

async function ready(processor) {
  for (let i = 0; i < 500 && processor.ring.engine === null; i++) await new Promise((r) => setTimeout(r, 10));
  if (processor.ring.engine === null) throw new Error('RNNoise did not start');
}

/**
 * Times `step(q)` for QUANTA quanta after a warm-up and counts GCs during the
 * timed part. With `denoiser`, each quantum that ran an RNNoise frame is
 * followed by one bare frame call (`bare.run()`), timed too, so both see the
 * same machine load.
 */
function measure(step, denoiser = null, bare = null) {
  for (let q = 0; q < WARM_UP; q++) step(q);
  gc();
  const heapBefore = process.memoryUsage().heapUsed;
  let gcs = 0;
  const observer = new PerformanceObserver((list) => {
    gcs += list.getEntries().length;
  });
  observer.observe({ entryTypes: ['gc'] });
  const times = new Float64Array(QUANTA);
  const withFrame = new Float64Array(QUANTA);
  const bareTimes = new Float64Array(QUANTA);
  let frames = 0;
  for (let q = 0; q < QUANTA; q++) {
    const framesBefore = denoiser ? denoiser.ring.inRead : 0;
    const t0 = performance.now();
    step(q);
    const t1 = performance.now();
    times[q] = t1 - t0;
    if (denoiser && denoiser.ring.inRead !== framesBefore) {
      withFrame[frames] = t1 - t0;
      const t2 = performance.now();
      bare.run();
      bareTimes[frames] = performance.now() - t2;
      frames++;
    }
  }
  gcs += observer.takeRecords?.().length ?? 0;
  observer.disconnect();
  gc();
  const heapAfter = process.memoryUsage().heapUsed;
  return {
    ...stats(times, QUANTA),
    gcs,
    heapKB: (heapAfter - heapBefore) / 1024,
    frames: frames ? { processor: stats(withFrame, frames), bare: stats(bareTimes, frames), count: frames } : null,
  };
}

async function runAt(rate) {
  setSampleRate(rate);
  const blocks = inputBlocks(rate);
  const out = [new Float32Array(QUANTUM)];
  const between = [new Float32Array(QUANTUM)];
  const Gate = processorClass('noise-gate-processor');
  const Denoiser = processorClass('rnnoise-processor');

  const gate = new Gate();
  gate.port.postMessage({ thresholdDb: -40 });
  const denoiser = new Denoiser({ processorOptions: { wasmBinary: wasm } });
  await ready(denoiser);
  const chainGate = new Gate();
  const chainDenoiser = new Denoiser({ processorOptions: { wasmBinary: wasm } });
  await ready(chainDenoiser);

  // the bare call denoises the frame the processor has just taken
  const bare = await startRnnoise(wasm);
  const bareAfter = (ring) => ({
    run() {
      bare.input.set(ring.engine.input);
      bare.run();
    },
  });
  const inputs = (q) => blocks[q % blocks.length];
  const results = {
    gate: measure((q) => gate.process([inputs(q)], [out], {})),
    rnnoise: measure((q) => denoiser.process([inputs(q)], [out], {}), denoiser, bareAfter(denoiser.ring)),
    'gate + rnnoise': measure(
      (q) => {
        chainGate.process([inputs(q)], [between], {});
        chainDenoiser.process([between], [out], {});
      },
      chainDenoiser,
      bareAfter(chainDenoiser.ring),
    ),
  };
  return { rate, quantumMs: (QUANTUM / rate) * 1000, results };
}

const ms = (x) => `${x.toFixed(4)} ms`;
console.log(`processors: ${QUANTA} quanta of ${QUANTUM} frames each, after ${WARM_UP} to warm up (Node ${process.version})`);
for (const rate of [48000, 44100]) {
  const { quantumMs, results } = await runAt(rate);
  const budget = quantumMs * 0.25;
  console.log(`\n${rate} Hz: quantum ${ms(quantumMs)}; budget: p99 <= ${ms(budget)} (25 %), quanta with a frame p99 <= 1.3 x the bare call's`);
  for (const [name, r] of Object.entries(results)) {
    const ofQuantum = ((r.p99 / quantumMs) * 100).toFixed(1);
    const f = r.frames;
    const ratio = f ? f.processor.p99 / f.bare.p99 : 0;
    const verdict = r.p99 <= budget && (!f || ratio <= 1.3) && r.gcs === 0 ? 'within budget' : 'OVER BUDGET';
    console.log(
      `  ${name.padEnd(15)} every quantum: p50 ${ms(r.p50)}, p99 ${ms(r.p99)} (${ofQuantum} % of the quantum), max ${ms(r.max)}; ` +
        `GCs during the run ${r.gcs}, heap kept ${r.heapKB.toFixed(1)} KB: ${verdict}`,
    );
    if (f) {
      console.log(
        `  ${''.padEnd(15)} ${f.count} quanta with a frame: p50 ${ms(f.processor.p50)}, p99 ${ms(f.processor.p99)}; ` +
          `bare frame call: p50 ${ms(f.bare.p50)}, p99 ${ms(f.bare.p99)}; p99 ratio ${ratio.toFixed(2)}`,
      );
    }
  }
}
