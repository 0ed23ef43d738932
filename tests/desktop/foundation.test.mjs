import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launch, makeHome, waitFor } from './harness.mjs';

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
