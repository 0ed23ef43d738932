import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests, waitFor } from './testing.mjs';

const { C, R } = await serviceForTests({ realmPorts: [0, 0] });

async function joinRealm() {
  const { token: central } = await (await fetch(`${C}/api/login`, json({ username: 'alice', totpCode: '123456' }))).json();
  const { body } = await call(`${R}/api/auth/central`, json({ token: central, inviteCode: 'abcd' }));
  return { central, realm: body.token, user: body.user };
}

test('the central server keeps one encrypted realm list per user', async () => {
  const { central } = await joinRealm();
  assert.deepEqual((await call(`${C}/api/servers`, bearer(central))).body, {});
  assert.equal((await call(`${C}/api/servers/sync`, bearer(central, json({ payload: 'p' })))).status, 400);
  assert.equal((await call(`${C}/api/servers/sync`, bearer(central, json({ payload: 'cGF5', iv: 'aXY=' })))).status, 200);
  assert.deepEqual((await call(`${C}/api/servers`, bearer(central))).body, { payload: 'cGF5', iv: 'aXY=' });
  assert.equal((await call(`${C}/api/servers`, { method: 'GET' })).status, 401);
});

test('trust: identity, attestation, central grant handed to the realm, fingerprint changed on demand', async () => {
  const { central, realm } = await joinRealm();
  const first = (await call(`${R}/api/server/identity`)).body;
  assert.match(first.realmKeyFingerprint, /^[0-9a-f]{32}$/);
  const attestation = (await call(`${R}/api/server/identity/attestation`, bearer(realm, json({})))).body;
  assert.equal(attestation.realmKeyFingerprint, first.realmKeyFingerprint);
  const grant = (await call(`${C}/api/notifications/realm-grants`, bearer(central, json({ realmUrl: R, attestation })))).body;
  assert.equal(grant.centralUserId, 'c-1001');
  const handed = await call(`${R}/api/server/notification-grants`, bearer(realm, json({ grantId: grant.id, centralUserId: grant.centralUserId, grant })));
  assert.equal(handed.status, 200);

  await call(`${R}/__test/seed`, json({ rotateIdentity: true }));
  const second = (await call(`${R}/api/server/identity`)).body;
  assert.equal(second.realmInstanceId, first.realmInstanceId);
  assert.notEqual(second.realmKeyFingerprint, first.realmKeyFingerprint);
});

test('invites: preview, accept with use count, 404 and 410; a realm creates links and runs its welcome board', async () => {
  const { central, realm } = await joinRealm();
  await call(`${C}/__test/seed`, json({ invites: [{ code: 'abcd', serverUrl: R, serverName: 'Test Realm', memberCount: 3, usesRemaining: 1 }, { code: 'gone', serverUrl: R, serverName: 'x', gone: true, goneBody: { error: 'Invite revoked' } }] }));
  assert.deepEqual((await call(`${C}/api/invites/abcd`)).body, {
    serverName: 'Test Realm', serverDescription: '', serverIcon: null, serverBanner: null, memberCount: 3, usesRemaining: 1,
  });
  assert.equal((await call(`${C}/api/invites/nope`)).status, 404);
  assert.deepEqual(await call(`${C}/api/invites/gone`), { status: 410, body: { error: 'Invite revoked' } });
  assert.deepEqual((await call(`${C}/api/invites/abcd/accept`, bearer(central, json({})))).body, { serverUrl: R });
  assert.equal((await call(`${C}/api/invites/abcd`)).status, 410, 'its last use is gone');

  const created = (await call(`${R}/api/invites`, bearer(realm, json({ channelId: null, maxUses: 5, expiresIn: 604800 })))).body;
  assert.equal(created.centralUrl, `http://localhost:4100/invite/${created.code}`);
  assert.equal(created.directUrl, `${R}/invite/${created.code}`);

  const welcome = (await call(`${R}/api/welcome/settings`)).body;
  assert.equal(welcome.questions.length, 2);
  assert.equal((await call(`${R}/api/welcome/complete`, bearer(realm, json({ answers: { q1: ['a1'] } })))).status, 200);
  assert.deepEqual((await call(`${R}/__test/data`)).body.welcomeAnswers.map((a) => a.answers), [{ q1: ['a1'] }]);
});

test('read marks, leaving, and members of a welcome-board realm start without onboarding', async () => {
  await call(`${R}/__test/seed`, json({ info: { welcomeBoardEnabled: true } }));
  const { realm, user } = await joinRealm();
  assert.equal(user.onboardingCompleted, false);
  const channels = (await call(`${R}/api/channels`, bearer(realm))).body;
  assert.equal((await call(`${R}/api/channels/${channels[0].id}/prefs`, bearer(realm, json({ lastReadAt: 5 }, 'PATCH')))).status, 200);
  assert.equal((await call(`${R}/api/auth/leave`, bearer(realm, json({})))).status, 200);
  assert.equal((await call(`${R}/api/auth/me`, bearer(realm))).status, 401);
});

test('sockets: refusals on demand, kicks, server-side closes and restarts', async () => {
  const { realm, user } = await joinRealm();
  const open = () =>
    connect(R, { auth: { token: realm, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });

  await call(`${R}/__test/config`, json({ socketRefusal: 'Banned from server' }));
  const refused = open();
  assert.equal((await once(refused, 'connect_error'))[0].message, 'Banned from server');
  refused.close();
  await call(`${R}/__test/config`, json({ socketRefusal: null }));

  const socket = open();
  await once(socket, 'connect');
  const kicked = once(socket, 'server:kicked');
  const closed = once(socket, 'disconnect');
  assert.deepEqual((await call(`${R}/__test/kick`, json({ userId: user.id, removeServer: true, message: ' Bye ' }))).body, { reached: 1 });
  assert.deepEqual(await kicked, [{ removeServer: true, message: ' Bye ' }]);
  assert.equal((await closed)[0], 'io server disconnect');
  const removed = open();
  assert.equal((await once(removed, 'connect_error'))[0].message, 'Removed from server');
  removed.close();
});

test('a restart closes every socket and refuses handshakes while it is down', async () => {
  const { realm } = await joinRealm();
  const open = () =>
    connect(R, { auth: { token: realm, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  const socket = open();
  await once(socket, 'connect');
  const closed = once(socket, 'disconnect');
  await call(`${R}/__test/restart`, json({ downMs: 300 }));
  assert.equal((await closed)[0], 'io server disconnect');
  const early = open();
  assert.equal((await once(early, 'connect_error'))[0].message, 'Server restarting');
  early.close();
  // refused while down, then let in again
  const late = await waitFor(
    async () => {
      const socket = open();
      const [outcome] = await Promise.race([once(socket, 'connect').then(() => ['connected']), once(socket, 'connect_error').then(([e]) => [e.message])]);
      if (outcome === 'connected') return socket;
      socket.close();
      assert.equal(outcome, 'Server restarting');
      return null;
    },
    { what: 'a handshake after the restart' },
  );
  late.close();
});
