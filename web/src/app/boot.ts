import { SOUND_ASSETS, soundUrlsOf } from '../lib/sounds';

/**
 * Start-up self-check, read by the browser end-to-end tests (and handy in a
 * debug console): `window.__vantoriaBoot` holds
 *  - `lazyOk`: resolves true once a chunk loaded by dynamic import (the
 *    noise-suppression module) has arrived, false if its import failed;
 *  - `wasmOk`: resolves true once the RNNoise WebAssembly module has been
 *    fetched and compiled with `WebAssembly.compileStreaming`, which also
 *    proves it was served as "application/wasm"; false on any failure;
 *  - `soundUrls`: every sound file URL of the build.
 * Neither promise ever rejects. Nothing else in the client reads this object.
 */
export interface BootHook {
  lazyOk: Promise<boolean>;
  wasmOk: Promise<boolean>;
  soundUrls: string[];
}

declare global {
  interface Window {
    __vantoriaBoot?: BootHook;
  }
}

/**
 * Fetches and compiles a WebAssembly module; answers whether both worked.
 * Streaming compilation insists on the "application/wasm" content type.
 */
export async function compileWasmFrom(
  url: string,
  fetchFn: (url: string) => Promise<Response> = (u) => fetch(u),
): Promise<boolean> {
  try {
    const response = fetchFn(url);
    if (!(await response).ok) return false;
    await WebAssembly.compileStreaming(response);
    return true;
  } catch {
    return false;
  }
}

/**
 * Sets up the self-check. The hook is in place at once; the checks themselves
 * (a chunk and a WebAssembly compile) begin when `begin` settles, so that they
 * do not compete with the first paint.
 */
export function startBootChecks(begin: Promise<unknown> = Promise.resolve()): BootHook {
  const lazyModule = begin.then(() => import('../audio/noiseSuppression'));
  const hook: BootHook = {
    lazyOk: lazyModule.then(
      () => true,
      () => false,
    ),
    wasmOk: lazyModule.then(
      (m) => compileWasmFrom(m.RNNOISE_WASM_URL),
      () => false,
    ),
    soundUrls: soundUrlsOf(SOUND_ASSETS),
  };
  window.__vantoriaBoot = hook;
  return hook;
}
