import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentTypeOf, resolveKey, startServer } from './serve-dist.mjs';

const KEYS = new Set([
  '/index.html',
  '/site.webmanifest',
  '/assets/index-AbCd1234.js',
  '/assets/User Moved-AbCd1234.ogg',
  '/docs.html',
  '/guide/index.html',
  '/100%.txt',
]);
const has = (k: string) => KEYS.has(k);

describe('resolveKey', () => {
  it.each([
    ['', '/index.html'],
    ['/', '/index.html'],
    ['/index.html', '/index.html'],
    ['/index.html/', '/index.html'],
    ['/assets/index-AbCd1234.js', '/assets/index-AbCd1234.js'],
    ['/assets/User%20Moved-AbCd1234.ogg', '/assets/User Moved-AbCd1234.ogg'],
    ['/assets/User Moved-AbCd1234.ogg', '/assets/User Moved-AbCd1234.ogg'],
    ['/docs', '/docs.html'],
    ['/guide', '/guide/index.html'],
    ['/guide/', '/guide/index.html'],
    ['/100%25.txt', '/100%.txt'],
    ['/invite/abcd', '/index.html'],
    ['/assets/nope-12345678.js', '/index.html'],
    // a page reloaded on a client route asks for its build files below it
    ['/invite/assets/index-AbCd1234.js', '/assets/index-AbCd1234.js'],
    ['/invite/assets/nope-12345678.js', '/index.html'],
    // only one trailing slash is dropped
    ['/docs//', '/index.html'],
    // bad escapes and non-UTF-8 bytes are unmatched
    ['/100%.txt', '/index.html'],
    ['/assets/%E0%A4%A.js', '/index.html'],
    ['/%FF', '/index.html'],
  ])('%j -> %s', (path, key) => {
    expect(resolveKey(path, has)).toBe(key);
  });
});

describe('contentTypeOf', () => {
  it.each([
    ['/assets/a-12345678.js', 'text/javascript'],
    ['/assets/index-12345678.css', 'text/css'],
    ['/index.html', 'text/html'],
    ['/assets/rnnoise-12345678.wasm', 'application/wasm'],
    ['/badges/VantoriaBeta.png', 'image/png'],
    ['/assets/User Moved-12345678.ogg', 'audio/ogg'],
    ['/assets/Mute-12345678.mp3', 'audio/mpeg'],
    ['/favicon.svg', 'image/svg+xml'],
    ['/favicon.ico', 'image/x-icon'],
    ['/site.webmanifest', 'application/manifest+json'],
    ['/LICENSE', 'application/octet-stream'],
    ['/dir.v2/LICENSE', 'application/octet-stream'],
  ])('%s -> %s', (key, type) => {
    expect(contentTypeOf(key)).toBe(type);
  });
});

describe('startServer', () => {
  let base = '';
  let root = '';
  let close: () => void = () => {};

  beforeAll(async () => {
    const dir = mkdtempSync(join(tmpdir(), 'serve-dist-'));
    root = join(dir, 'dist');
    mkdirSync(join(root, 'assets'), { recursive: true });
    writeFileSync(join(root, 'index.html'), '<p>page</p>');
    writeFileSync(join(root, 'assets', 'a b-12345678.js'), 'export {};');
    writeFileSync(join(dir, 'secret.txt'), 'outside');
    const { server, url } = await startServer({ root });
    base = url;
    close = () => {
      server.close();
      rmSync(dir, { recursive: true, force: true });
    };
  });
  afterAll(() => close());

  it.each([
    ['/assets/a%20b-12345678.js?v=1#x', 'export {};', 'text/javascript'],
    ['/?standalone=screenshare-wizard', '<p>page</p>', 'text/html'],
    ['/invite/abcd', '<p>page</p>', 'text/html'],
    // climbing out of the folder is just an unknown path
    ['/../secret.txt', '<p>page</p>', 'text/html'],
    ['/%2e%2e/secret.txt', '<p>page</p>', 'text/html'],
    ['/assets/..%2f..%2fsecret.txt', '<p>page</p>', 'text/html'],
  ])('GET %s', async (path, body, type) => {
    // fetch() would normalise "..": send the raw path.
    const { request } = await import('node:http');
    const res = await new Promise<{ status: number; type: string; body: string }>((done, fail) => {
      const req = request(`${base}${path}`, { path }, (r) => {
        let data = '';
        r.on('data', (c) => (data += c));
        r.on('end', () => done({ status: r.statusCode ?? 0, type: String(r.headers['content-type']), body: data }));
      });
      req.on('error', fail);
      req.end();
    });
    expect(res).toEqual({ status: 200, type, body });
  });
});
