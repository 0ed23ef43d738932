// Desktop services seen from the real program.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { invoke, launch, makeHome, waitFor, waitForStartCalls } from './harness.mjs';

test('a voice debug entry reaches the open console window and the log file', async (t) => {
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(async () => { await app.close(); home.cleanup(); });

  await waitForStartCalls(home); // the client's own push closes the console
  const main = await app.windowHandle();
  assert.deepEqual(await invoke(app, 'set_voice_debug_console_enabled', { enabled: true }), { ok: true, v: { enabled: true, ok: true } });
  const consoleHandle = await waitFor(async () => (await app.windowHandles()).find((h) => h !== main), { what: 'console window' });
  await app.switchTo(consoleHandle);
  await waitFor(() => app.exec('return document.body && document.body.innerText.includes("Voice debug console ready")'),
    { what: 'console ready' });

  await app.switchTo(main);
  const entry = { at: 1700000000000, level: 'info', scope: 'media', message: 'joined room', details: { room: 'r1', z: 1, a: 2 } };
  assert.deepEqual(await invoke(app, 'voice_debug_log', { entry }), { ok: true, v: null });

  await app.switchTo(consoleHandle);
  await waitFor(() => app.exec('return document.body.innerText.includes("joined room")'), { what: 'the entry in the console' });
  // The console page itself may only listen: anything else is refused.
  const emit = await app.run(`try { await window.__KEVRA__.core.invoke('plugin:event|emit', { event: 'x', payload: 1 }); return 'allowed'; } catch (e) { return 'refused'; }`);
  assert.deepEqual(emit, { ok: true, v: 'refused' });
  const own = await app.run(`try { await window.__KEVRA__.core.invoke('get_app_version'); return 'allowed'; } catch (e) { return 'refused'; }`);
  assert.deepEqual(own, { ok: true, v: 'refused' });

  const log = readFileSync(join(home.env.XDG_DATA_HOME, 'app.vantoria.desktop', 'logs', 'voice-debug.log'), 'utf8');
  assert.equal(log, `${JSON.stringify({ at: 1700000000000, details: { a: 2, room: 'r1', z: 1 }, level: 'info', message: 'joined room', scope: 'media' })}\n`);
});
