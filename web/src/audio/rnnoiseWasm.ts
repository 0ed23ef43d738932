// The RNNoise module's bytes for the "rnnoise-processor" worklet, fetched once
// per page: concurrent first requests share one fetch. When the module cannot
// be fetched the denoiser is built without it and passes audio through, as it
// does when the module cannot start; the next build tries the fetch again.

export type FetchBytes = (url: string) => Promise<Response>;

export function createRnnoiseWasmLoader(url: string, fetchFn: FetchBytes = (u) => fetch(u)) {
  let bytes: Promise<ArrayBuffer | null> | null = null;
  return function loadRnnoiseWasm(): Promise<ArrayBuffer | null> {
    if (bytes) return bytes;
    const load = (async () => {
      try {
        const response = await fetchFn(url);
        if (!response.ok) throw new Error(`Failed to fetch RNNoise WASM: ${response.status}`);
        return await response.arrayBuffer();
      } catch (error) {
        console.warn(error instanceof Error ? error.message : error);
        bytes = null;
        return null;
      }
    })();
    bytes = load;
    return load;
  };
}
