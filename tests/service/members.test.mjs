import assert from 'node:assert/strict';
import { test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests, waitFor } from './testing.mjs';

const { R } = await serviceForTests();

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const open = (token) => connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });

test('seeded members carry role styling and presence; a channel filters who can see it', async () => {
  await call(
    `${R}/__test/seed`,
    json({
      members: [
        { username: 'mod', roleName: 'Mods', roleHoist: true, rolePosition: 5, roleColor: '#0f0', roleStyleType: 'rgb_flow', roleStyleColors: '["#f00","#00f"]', presence: { status: 'online', activityType: 'Playing', activityText: 'Chess', activityStartedAt: 100, clients: ['mobile'] } },
        { username: 'hidden', hiddenChannels: ['general'] },
      ],
    }),
  );
  const owner = await login('owner', 'owner-pass');
  const all = (await call(`${R}/api/users`, bearer(owner))).body;
  assert.deepEqual(all.map((u) => [u.username, u.status]), [['owner', 'offline'], ['bob', 'offline'], ['mod', 'online'], ['hidden', 'offline']]);
  const mod = all.find((u) => u.username === 'mod');
  assert.deepEqual(
    [mod.roleName, mod.roleHoist, mod.rolePosition, mod.roleStyleType, mod.roleStyleColors, mod.activityType, mod.activityStartedAt, mod.clients],
    ['Mods', true, 5, 'rgb_flow', '["#f00","#00f"]', 'Playing', 100, ['mobile']],
  );
  const inGeneral = (await call(`${R}/api/users?channelId=general`, bearer(owner))).body;
  assert.deepEqual(inGeneral.map((u) => u.username), ['owner', 'bob', 'mod']);
  assert.equal((await call(`${R}/api/users`)).status, 401);
});

test('presence changes go out as the whole online list; a given list is sent as is', async () => {
  const socket = open(await login('bob', 'bob-pass1'));
  const lists = [];
  socket.on('presence:update', (list) => lists.push(list));
  await waitFor(() => socket.connected, { what: 'socket' });
  try {
    await call(`${R}/__test/presence`, json({ updates: [{ username: 'owner', status: 'away', customStatusText: 'brb' }, { username: 'bob', status: 'online' }] }));
    await waitFor(() => lists.length === 1, { what: 'first list' });
    assert.deepEqual(lists[0].map((u) => [u.username, u.status, u.customStatusText]), [['owner', 'away', 'brb'], ['bob', 'online', null]]);

    await call(`${R}/__test/presence`, json({ updates: [{ username: 'owner', status: 'offline' }] }));
    await waitFor(() => lists.length === 2, { what: 'second list' });
    assert.deepEqual(lists[1].map((u) => u.username), ['bob']);

    await call(`${R}/__test/presence`, json({ list: [{ id: 2, username: 'bob' }] }));
    await waitFor(() => lists.length === 3, { what: 'given list' });
    assert.deepEqual(lists[2], [{ id: 2, username: 'bob' }]);
    assert.equal((await call(`${R}/__test/presence`, json({ updates: [{ username: 'nobody' }] }))).status, 400);
  } finally {
    socket.close();
  }
});
