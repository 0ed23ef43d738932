import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRnnoiseWasmLoader } from './rnnoiseWasm';

const bytes = new Uint8Array([0, 97, 115, 109]).buffer;
const ok = () => new Response(bytes.slice(0), { status: 200 });

describe('RNNoise module bytes', () => {
  afterEach(() => vi.restoreAllMocks());

  it('fetches once for concurrent and later callers', async () => {
    const fetchFn = vi.fn(async () => ok());
    const load = createRnnoiseWasmLoader('/assets/rnnoise.wasm', fetchFn);
    const [a, b] = await Promise.all([load(), load()]);
    const c = await load();
    expect(fetchFn).toHaveBeenCalledTimes(1);
    expect(fetchFn).toHaveBeenCalledWith('/assets/rnnoise.wasm');
    expect(new Uint8Array(a!)).toEqual(new Uint8Array(bytes));
    expect(b).toBe(a);
    expect(c).toBe(a);
  });

  it('a failed fetch warns with the status, answers null (pass-through) and is tried again next time', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const replies = [
      async () => new Response('gone', { status: 404 }),
      async () => {
        throw new TypeError('Failed to fetch');
      },
      async () => ok(),
    ];
    const fetchFn = vi.fn(() => replies.shift()!());
    const load = createRnnoiseWasmLoader('/x.wasm', fetchFn);
    expect(await load()).toBeNull();
    expect(warn).toHaveBeenLastCalledWith('Failed to fetch RNNoise WASM: 404');
    expect(await load()).toBeNull();
    expect(warn).toHaveBeenLastCalledWith('Failed to fetch');
    expect(await load()).not.toBeNull();
    expect(fetchFn).toHaveBeenCalledTimes(3);
  });
});
