// The compiled RNNoise module, emitted by the build as "assets/rnnoise-<hash>.wasm".
import rnnoiseWasmUrl from '@jitsi/rnnoise-wasm/dist/rnnoise.wasm?url';

export const RNNOISE_WASM_URL: string = rnnoiseWasmUrl;
