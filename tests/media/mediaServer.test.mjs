// The media server's own life: ready on "OK", stopped by its pid.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startMediaServer } from '../service/lib/mediaServer.mjs';
import { assertLoopbackOnly } from './harness.mjs';

test('answers "OK" on its HTTP port once ready, and stop() ends the process and frees the port', async () => {
  assertLoopbackOnly();
  const media = await startMediaServer({ port: 7890 });
  const res = await fetch(`${media.httpUrl}/`);
  assert.equal((await res.text()).trim(), 'OK');
  const ended = await media.stop();
  assert.ok(ended.code !== null || ended.signal !== null);
  assert.throws(() => process.kill(media.pid, 0), { code: 'ESRCH' });
  await assert.rejects(fetch(`${media.httpUrl}/`));
  // a second stop is harmless
  assert.deepEqual(await media.stop(), ended);
});

test('a missing binary is reported with the way to build it', async () => {
  await assert.rejects(startMediaServer({ port: 7893, binary: '/nonexistent/livekit-server' }), /run scripts\/setup/);
});
