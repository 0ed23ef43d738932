import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { R } = await serviceForTests();

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const as = (token, body, method) => bearer(token, json(body, method));

test('channel settings and overwrites round-trip with exact numbers above 2^32; members may not change them', async () => {
  const owner = await login('owner', 'owner-pass');
  const bob = await login('bob', 'bob-pass1');
  assert.deepEqual((await call(`${R}/api/channels/general/settings`, bearer(owner))).body, { slowmode: 0 });
  assert.equal((await call(`${R}/api/channels/general/settings`, as(owner, { slowmode: 30000 }, 'PATCH'))).status, 400);
  assert.equal((await call(`${R}/api/channels/general/settings`, as(owner, { slowmode: 21600, bitrate: 96000 }, 'PATCH'))).status, 200);
  const stored = (await call(`${R}/api/channels/general/settings`, bearer(bob))).body;
  assert.deepEqual([stored.slowmode, stored.bitrate, stored.userLimit], [21600, 96000, 0]);
  assert.equal((await call(`${R}/api/channels/general/settings`, as(bob, { slowmode: 0 }, 'PATCH'))).status, 403);

  const overwrites = [{ targetType: 'user', targetId: 2, allow: 2 ** 40, deny: 2 ** 48 + 1 }];
  assert.equal((await call(`${R}/api/channels/general/permissions`, as(owner, { overwrites }, 'PUT'))).status, 200);
  assert.deepEqual((await call(`${R}/api/channels/general/permissions`, bearer(bob))).body, {
    overwrites: [{ target_type: 'user', target_id: 2, allow: 1099511627776, deny: 281474976710657 }],
  });
  for (const bad of [{ overwrites: [{ targetType: 'team', targetId: 1, allow: 0, deny: 0 }] }, { overwrites: [{ targetType: 'role', targetId: 'r', allow: 2 ** 49, deny: 0 }] }, {}]) {
    assert.equal((await call(`${R}/api/channels/general/permissions`, as(owner, bad, 'PUT'))).status, 400);
  }
  assert.equal((await call(`${R}/api/channels/missing/permissions`, bearer(owner))).status, 404);

  await call(`${R}/__test/seed`, json({ categories: [{ id: 'cat1', name: 'Talk', position: 0 }] }));
  assert.deepEqual((await call(`${R}/api/categories/cat1/permissions`, bearer(owner))).body, { overwrites: [] });
  await call(`${R}/api/categories/cat1/permissions`, as(owner, { overwrites: [{ targetType: 'role', targetId: 'r1', allow: 0, deny: 1 }] }, 'PUT'));
  assert.deepEqual((await call(`${R}/api/categories/cat1/permissions`, bearer(owner))).body.overwrites, [{ target_type: 'role', target_id: 'r1', allow: 0, deny: 1 }]);
});

test('the channel PATCH keeps nsfw and the forum layout; /api/roles lists the default role only with all=1', async () => {
  const owner = await login('owner', 'owner-pass');
  await call(`${R}/api/channels/general`, as(owner, { name: 'general', nsfw: true, forumLayout: 'gallery' }, 'PATCH'));
  const general = (await call(`${R}/api/channels`, bearer(owner))).body.find((c) => c.id === 'general');
  assert.deepEqual([general.nsfw, general.forum_layout], [true, 'gallery']);

  const roles = [
    { id: 'r-all', name: '@everyone', permissions: 1, is_default: 1 },
    { id: 'r-mod', name: 'Mods', permissions: 2, is_default: 0 },
  ];
  await call(`${R}/__test/seed`, json({ roles }));
  assert.deepEqual((await call(`${R}/api/roles?all=1`, bearer(owner))).body.roles.map((r) => r.id), ['r-all', 'r-mod']);
  assert.deepEqual((await call(`${R}/api/roles`, bearer(owner))).body.roles.map((r) => r.id), ['r-mod']);
  const users = (await call(`${R}/api/users`, bearer(owner))).body;
  assert.deepEqual(users.map((u) => [u.username, u.isOwner]), [['owner', true], ['bob', false]]);
});

test('theater settings take 1 or 0; a domain is refused twice and deleted by its encoded name', async () => {
  const owner = await login('owner', 'owner-pass');
  await call(`${R}/__test/seed`, json({ channels: [{ id: 'cinema', name: 'cinema', type: 'theater', position: 0 }] }));
  const settings = (await call(`${R}/api/theater/cinema/settings`, bearer(owner))).body;
  assert.deepEqual([settings.theater_max_duration_seconds, settings.theater_auto_advance, settings.domains], [14400, 1, []]);
  assert.equal((await call(`${R}/api/theater/cinema/settings`, as(owner, { theater_open_queuing: true }, 'PATCH'))).status, 400);
  assert.equal((await call(`${R}/api/theater/cinema/settings`, as(owner, { theater_open_queuing: 1, theater_max_duration_seconds: 600 }, 'PATCH'))).status, 200);
  assert.equal((await call(`${R}/api/theater/cinema/domains`, as(owner, { domain: 'example.com' }))).status, 200);
  assert.equal((await call(`${R}/api/theater/cinema/domains`, as(owner, { domain: 'example.com' }))).status, 409);
  assert.equal((await call(`${R}/api/theater/cinema/domains/${encodeURIComponent('example.com')}`, bearer(owner, { method: 'DELETE' }))).status, 200);
  const after = (await call(`${R}/api/theater/cinema/settings`, bearer(owner))).body;
  assert.deepEqual([after.theater_open_queuing, after.theater_max_duration_seconds, after.domains], [1, 600, []]);
});
