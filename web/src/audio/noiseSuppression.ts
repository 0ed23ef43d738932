// The compiled RNNoise module, emitted by the build as "assets/rnnoise-<hash>.wasm",
// and the two microphone processors, each bundled as its own worklet script.
import rnnoiseWasmUrl from '@jitsi/rnnoise-wasm/dist/rnnoise.wasm?url';
import noiseGateWorkletUrl from './worklets/noiseGate.worklet.js?worker&url';
import rnnoiseWorkletUrl from './worklets/rnnoise.worklet.js?worker&url';
import { createRnnoiseWasmLoader } from './rnnoiseWasm';

export const RNNOISE_WASM_URL: string = rnnoiseWasmUrl;
export const NOISE_GATE_WORKLET_URL: string = noiseGateWorkletUrl;
export const RNNOISE_WORKLET_URL: string = rnnoiseWorkletUrl;

/** The RNNoise bytes, or null (with a console warning) when they cannot be fetched. */
export const loadRnnoiseWasm = createRnnoiseWasmLoader(RNNOISE_WASM_URL);
