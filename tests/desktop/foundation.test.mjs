import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { createHash } from 'node:crypto';
import { createServer } from 'node:http';

import { launch, makeHome, waitFor } from './harness.mjs';

// A plain http:// realm stand-in: one JSON route with CORS, and a WebSocket
// endpoint that answers the handshake and echoes one text frame.
function startPlainHttpServer() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': req.headers.origin ?? '*' });
    res.end(JSON.stringify({ origin: req.headers.origin ?? null }));
  });
  server.on('upgrade', (req, socket) => {
    const accept = createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const text = Buffer.from(`hello ${req.headers.origin}`);
    socket.write(Buffer.concat([Buffer.from([0x81, text.length]), text]));
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let app;
let home;

before(async () => {
  home = makeHome();
  app = await launch({ env: home.env });
});
after(async () => {
  await app?.close();
  home?.cleanup();
});

test('the main window shows the embedded client from the application origin', async () => {
  assert.equal(await app.url(), 'kevra://localhost/index.html');
  assert.equal(await app.title(), 'Vantoria');
  await waitFor(() => app.exec('return document.querySelector("#root").childElementCount > 0'), { what: '#root content' });
  const r = await app.run(`
    const boot = window.__vantoriaBoot;
    return { lazy: await boot.lazyOk, wasm: await boot.wasmOk, origin: location.origin, secure: window.isSecureContext,
             subtle: typeof crypto.subtle?.importKey === 'function', kevra: typeof window.__KEVRA__?.core?.invoke };`);
  assert.ok(r.ok, r.e);
  assert.deepEqual(r.v, { lazy: true, wasm: true, origin: 'kevra://localhost', secure: true, subtle: true, kevra: 'function' });
});

test('the page is a secure context that still reaches plain http realms', async () => {
  const server = await startPlainHttpServer();
  try {
    const port = server.address().port;
    const r = await app.run(`
      const port = args[0];
      const json = await (await fetch('http://127.0.0.1:' + port + '/api/server/info')).json();
      const ws = await new Promise((resolve, reject) => {
        const sock = new WebSocket('ws://127.0.0.1:' + port + '/socket');
        sock.onmessage = (e) => { resolve(e.data); sock.close(); };
        sock.onerror = () => reject(new Error('websocket failed'));
      });
      const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt']);
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('vantoria-probe', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('s');
        open.onsuccess = () => { open.result.close(); resolve(true); };
        open.onerror = () => reject(open.error);
      });
      const ctx = new AudioContext();
      const worklet = typeof ctx.audioWorklet?.addModule === 'function';
      await ctx.close();
      return { json, ws, aes: key.algorithm.name, db, worklet };`, port);
    assert.ok(r.ok, r.e);
    assert.deepEqual(r.v, { json: { origin: 'kevra://localhost' }, ws: 'hello kevra://localhost', aes: 'AES-GCM', db: true, worklet: true });
  } finally {
    server.close();
  }
});

test('assets are served with their content types and the application origin header', async () => {
  const r = await app.run(`
    const script = document.querySelector('script[type=module]').getAttribute('src');
    const out = {};
    for (const path of [script, './site.webmanifest', './invite/abcd', './assets/nope-12345678.js']) {
      const res = await fetch(path);
      out[path === script ? 'script' : path] = [res.status, res.headers.get('content-type'),
        res.headers.get('access-control-allow-origin'), res.headers.get('content-security-policy')];
    }
    return out;`);
  assert.ok(r.ok, r.e);
  assert.deepEqual(r.v.script, [200, 'text/javascript', 'kevra://localhost', null]);
  assert.deepEqual(r.v['./site.webmanifest'], [200, 'application/manifest+json', 'kevra://localhost', null]);
  assert.equal(r.v['./invite/abcd'][1], 'text/html');
  assert.equal(r.v['./assets/nope-12345678.js'][1], 'text/html');
});
