import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from './fixtures';

// The microphone processors as the build emits them (each worklet bundled into
// one script, the RNNoise module as its own asset), run in Chromium's
// OfflineAudioContext.
const E2E_DIST = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));

function builtAsset(pattern: RegExp): string {
  const name = readdirSync(join(E2E_DIST, 'assets')).find((f) => pattern.test(f));
  if (!name) throw new Error(`no asset matching ${pattern} in ${E2E_DIST}`);
  return `/assets/${name}`;
}

test('the built noise gate and denoiser load as worklets and process audio', async ({ page }) => {
  const urls = {
    gate: builtAsset(/^noiseGate\.worklet-[\w-]{8}\.js$/),
    denoiser: builtAsset(/^rnnoise\.worklet-[\w-]{8}\.js$/),
    wasm: builtAsset(/^rnnoise-[\w-]{8}\.wasm$/),
  };
  await page.goto('/site.webmanifest');
  const r = await page.evaluate(async ({ gate, denoiser, wasm }) => {
    const RATE = 48000;
    const rms = (a: Float32Array) => Math.sqrt(a.reduce((s, v) => s + v * v, 0) / a.length);
    const tone = (db: number) => (n: number) => 10 ** (db / 20) * Math.SQRT2 * Math.sin((2 * Math.PI * 440 * n) / RATE);
    let level = 0;
    let seed = 12345;
    const rumble = (n: number) => {
      if (n === 0) level = 0;
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      level = 0.98 * level + (seed / 2 ** 32 - 0.5);
      return level * 0.01;
    };

    /** Renders `seconds` of `signal` through a node made by `make`; `wait` pauses rendering early on for that long. */
    async function render(seconds: number, signal: (n: number) => number, make: (ctx: OfflineAudioContext) => Promise<AudioNode>, wait = 0) {
      const ctx = new OfflineAudioContext(1, seconds * RATE, RATE);
      const buffer = ctx.createBuffer(1, seconds * RATE, RATE);
      const input = buffer.getChannelData(0);
      for (let n = 0; n < input.length; n++) input[n] = signal(n);
      const source = new AudioBufferSourceNode(ctx, { buffer });
      const node = await make(ctx);
      source.connect(node).connect(ctx.destination);
      source.start();
      if (wait) {
        // offline rendering outruns the worklet's own event loop: give it time
        // to take the threshold message or to start its module
        ctx.suspend(128 / RATE).then(() => setTimeout(() => ctx.resume(), wait));
      }
      const out = (await ctx.startRendering()).getChannelData(0);
      return { input, out };
    }
    const gateNode = async (ctx: OfflineAudioContext, thresholdDb?: number) => {
      await ctx.audioWorklet.addModule(gate);
      const node = new AudioWorkletNode(ctx, 'noise-gate-processor', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
      if (thresholdDb !== undefined) node.port.postMessage({ thresholdDb });
      return node;
    };
    const denoiserNode = async (ctx: OfflineAudioContext, wasmBinary?: ArrayBuffer) => {
      await ctx.audioWorklet.addModule(denoiser);
      return new AudioWorkletNode(ctx, 'rnnoise-processor', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        processorOptions: wasmBinary ? { wasmBinary } : {},
      });
    };
    const tail = (x: { input: Float32Array; out: Float32Array }, seconds: number) => ({
      input: rms(x.input.subarray(x.input.length - seconds * RATE)),
      out: rms(x.out.subarray(x.out.length - seconds * RATE)),
    });

    const quiet = await render(1, tone(-50), (ctx) => gateNode(ctx));
    const loud = await render(1, tone(-6), (ctx) => gateNode(ctx));
    const raised = await render(2, tone(-20), (ctx) => gateNode(ctx, -10), 500);
    const passThrough = await render(1, tone(-20), (ctx) => denoiserNode(ctx));
    const bytes = await (await fetch(wasm)).arrayBuffer();
    const denoised = await render(3, rumble, (ctx) => denoiserNode(ctx, bytes), 1000);
    return {
      quietPeak: Math.max(...quiet.out.map(Math.abs)),
      loud: tail(loud, 0.5),
      raised: tail(raised, 0.1),
      passThroughSame: passThrough.out.every((v, i) => v === passThrough.input[i]),
      denoised: tail(denoised, 1),
    };
  }, urls);

  expect(r.quietPeak).toBe(0); // -50 dBFS stays under the default -40 dB
  expect(r.loud.out / r.loud.input).toBeGreaterThan(0.99);
  expect(r.raised.out / r.raised.input).toBeLessThan(0.01); // -20 dBFS under a -10 dB threshold
  expect(r.passThroughSame).toBe(true); // no module: audio passes unchanged
  expect(r.denoised.input).toBeGreaterThan(0.005);
  expect(r.denoised.out / r.denoised.input).toBeLessThan(0.1);
});
