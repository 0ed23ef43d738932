import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { R } = await serviceForTests();
const tokenOf = async (username) => (await call(`${R}/__test/token`, json({ username }))).body.token;

test('realm settings: the owner reads and saves the whole record; read-only fields stay; members are refused', async () => {
  await call(`${R}/__test/seed`, json({ members: [{ username: 'rolemgr', permissions: 2 ** 41 }] }));
  const owner = await tokenOf('owner');
  const first = (await call(`${R}/api/admin/settings`, bearer(owner))).body;
  assert.equal(first.name, 'Test Realm');
  assert.equal(first.mediaRemoveLimits, false);
  assert.equal(first.theaterUploadHardMaxMb, 10240);

  const saved = await call(`${R}/api/admin/settings`, bearer(owner, json({ ...first, name: 'Renamed', maxPins: 60, mediaRemoveLimits: true }, 'PUT')));
  assert.equal(saved.status, 200);
  assert.equal(saved.body.name, 'Renamed');
  assert.equal(saved.body.maxPins, 60);
  assert.equal(saved.body.mediaRemoveLimits, false, 'read only');
  assert.equal((await call(`${R}/api/server`)).body.name, 'Renamed', 'the public info follows');
  assert.equal((await call(`${R}/api/admin/settings`, bearer(owner, json({ ...first, name: 'x' }, 'PUT')))).status, 400);

  assert.equal((await call(`${R}/api/admin/settings`, bearer(await tokenOf('bob')))).status, 403);
  assert.equal((await call(`${R}/api/admin/settings`, bearer(await tokenOf('rolemgr')))).status, 200, 'MANAGE_ROLES manages the realm');

  await call(`${R}/__test/admin-settings`, json({ mediaRemoveLimits: true }));
  assert.equal((await call(`${R}/api/admin/settings`, bearer(owner))).body.mediaRemoveLimits, true);
});
