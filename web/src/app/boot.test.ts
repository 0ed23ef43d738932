import { describe, expect, it } from 'vitest';
import { compileWasmFrom } from './boot';

// The smallest valid module: magic number and version 1.
const EMPTY_MODULE = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);

const serve =
  (body: BodyInit | null, init: ResponseInit) =>
  (): Promise<Response> =>
    Promise.resolve(new Response(body, init));

describe('compileWasmFrom', () => {
  it.each([
    ['a valid module served as application/wasm', serve(EMPTY_MODULE, { headers: { 'Content-Type': 'application/wasm' } }), true],
    ['a valid module served as text/html (the fallback page type)', serve(EMPTY_MODULE, { headers: { 'Content-Type': 'text/html' } }), false],
    ['a module without a content type', serve(EMPTY_MODULE, {}), false],
    ['an HTML page served as application/wasm', serve('<!doctype html>', { headers: { 'Content-Type': 'application/wasm' } }), false],
    ['a 404 answer', serve(EMPTY_MODULE, { status: 404, headers: { 'Content-Type': 'application/wasm' } }), false],
    ['a failed fetch', () => Promise.reject(new TypeError('Failed to fetch')), false],
  ])('%s -> %s', async (_label, fetchFn, expected) => {
    await expect(compileWasmFrom('./assets/rnnoise-x.wasm', fetchFn)).resolves.toBe(expected);
  });
});
