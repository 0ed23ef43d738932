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

test('roles: list with defaults, create, category, PUT with mixed-case body merged, delete; the default role stays', async () => {
  const owner = await tokenOf('owner');
  const get = async (path) => (await call(`${R}${path}`, bearer(owner))).body;
  assert.deepEqual((await get('/api/admin/roles')).map((r) => r.name), ['@everyone']);
  const cat = (await call(`${R}/api/admin/role-categories`, bearer(owner, json({ name: 'Staff' })))).body;
  const created = (await call(`${R}/api/admin/roles`, bearer(owner, json({ name: 'Mod', color: '#99AAB5', permissions: 0, mentionable: false, hoist: false, categoryId: cat.id })))).body;
  assert.equal(created.category_id, cat.id);
  const put = await call(`${R}/api/admin/roles/${created.id}`, bearer(owner, json({ name: 'Mods', permissions: 2 ** 40, categoryId: null, style_type: 'glow', style_colors: null }, 'PUT')));
  assert.deepEqual([put.body.name, put.body.permissions, put.body.category_id, put.body.style_type], ['Mods', 2 ** 40, null, 'glow']);
  assert.equal((await call(`${R}/api/admin/roles/${created.id}`, bearer(owner, json({ permissions: 1.5 }, 'PUT')))).status, 400);
  assert.equal((await call(`${R}/api/admin/roles/1`, bearer(owner, { method: 'DELETE' }))).status, 400);
  assert.equal((await call(`${R}/api/admin/roles/${created.id}`, bearer(owner, { method: 'DELETE' }))).status, 200);
  assert.deepEqual((await get('/api/admin/roles')).map((r) => r.name), ['@everyone']);

  await call(`${R}/__test/admin-roles`, json({ memberRoles: { bob: [1] } }));
  const users = (await get('/api/admin/users')).users;
  assert.deepEqual(users.find((u) => u.username === 'bob').roleIds, [1]);
  assert.equal(Object.hasOwn(users.find((u) => u.username === 'owner'), 'roleIds'), false);
});
