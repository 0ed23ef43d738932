import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, beforeEach, describe, test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C, R } = await serviceForTests();

const control = (base, path, body) => call(`${base}/__test/${path}`, json(body));
async function login(username) {
  const r = await call(`${C}/api/login`, json({ username, totpCode: '123456' }));
  assert.equal(r.status, 200);
  return r.body;
}
const api = (base, token, method, path, body) => call(`${base}${path}`, bearer(token, body === undefined ? { method } : json(body, method)));
const sockets = [];
after(() => sockets.forEach((s) => s.close()));

let alice;
let bob;
beforeEach(async () => {
  alice = await login('alice');
  bob = await login('bob');
});

describe('friends', () => {
  test('bob and carol are there from the start; a request, "friends:sync" to both, accept, and both list each other', async () => {
    const carol = await login('carol');
    assert.deepEqual([bob.user.id, carol.user.id], ['c-1002', 'c-1003']);
    const socket = connect(C, { auth: { token: bob.token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
    sockets.push(socket);
    await once(socket, 'connect');
    const synced = once(socket, 'friends:sync');

    assert.equal((await api(C, alice.token, 'POST', '/api/friends/request', { username: 'bob' })).status, 200);
    await synced;
    const requests = (await api(C, bob.token, 'GET', '/api/friends/requests')).body;
    assert.deepEqual(requests.incoming.map((r) => r.from_username), ['alice']);
    assert.deepEqual((await api(C, alice.token, 'GET', '/api/friends/requests')).body.outgoing.map((r) => r.to_username), ['bob']);

    const accepted = await api(C, bob.token, 'POST', '/api/friends/accept', { requestId: requests.incoming[0].id });
    assert.equal(accepted.body.friend.username, 'alice');
    for (const [who, other] of [[alice, 'bob'], [bob, 'alice']]) {
      assert.deepEqual((await api(C, who.token, 'GET', '/api/friends')).body.map((f) => f.username), [other]);
      assert.deepEqual((await api(C, who.token, 'GET', '/api/friends/requests')).body, { incoming: [], outgoing: [] });
    }
  });

  for (const [name, username, status] of [
    ['an unknown user', 'nobody', 404],
    ['oneself', 'alice', 400],
    ['a name of another case (usernames are exact)', 'BOB', 404],
  ]) {
    test(`a request to ${name} is refused`, async () => {
      const r = await api(C, alice.token, 'POST', '/api/friends/request', { username });
      assert.equal(r.status, status);
      assert.equal(typeof r.body.error, 'string');
    });
  }

  test('a second request between the same two, either way, is refused; the sender can cancel', async () => {
    await api(C, alice.token, 'POST', '/api/friends/request', { username: 'bob' });
    assert.equal((await api(C, bob.token, 'POST', '/api/friends/request', { username: 'alice' })).status, 409);
    const [request] = (await api(C, alice.token, 'GET', '/api/friends/requests')).body.outgoing;
    assert.equal((await api(C, bob.token, 'POST', '/api/friends/accept', { requestId: 'nope' })).status, 404);
    assert.equal((await api(C, alice.token, 'POST', '/api/friends/accept', { requestId: request.id })).status, 404, 'only the receiver accepts');
    assert.equal((await api(C, alice.token, 'POST', '/api/friends/reject', { requestId: request.id })).status, 200);
    assert.deepEqual((await api(C, bob.token, 'GET', '/api/friends/requests')).body.incoming, []);
  });

  test('personal roles: private, at most 69, assignments follow the friend', async () => {
    await control(C, 'friends', { usernames: ['alice', 'bob'] });
    const created = await api(C, alice.token, 'POST', '/api/friends/personal-roles', { name: 'Close', color: '#ff0000' });
    const roleId = created.body.role.id;
    assert.equal((await api(C, alice.token, 'POST', '/api/friends/personal-roles', { name: 'Bad', color: 'url(x)' })).status, 400);
    assert.equal((await api(C, alice.token, 'PUT', `/api/friends/personal-roles/${roleId}/friends/c-1002`, { assigned: true })).status, 200);
    assert.deepEqual((await api(C, alice.token, 'GET', '/api/friends/personal-roles')).body, { roles: [{ id: roleId, name: 'Close', color: '#ff0000' }], assignments: { 'c-1002': [roleId] } });
    assert.deepEqual((await api(C, bob.token, 'GET', '/api/friends/personal-roles')).body, { roles: [], assignments: {} });
    assert.equal((await api(C, bob.token, 'DELETE', `/api/friends/personal-roles/${roleId}`)).status, 404, 'another user\'s role');

    await control(C, 'personal-roles', { username: 'alice', roles: Array.from({ length: 68 }, (_, i) => ({ name: `r${i}`, color: null })) });
    assert.equal((await api(C, alice.token, 'POST', '/api/friends/personal-roles', { name: 'one more', color: null })).status, 400);

    assert.equal((await api(C, alice.token, 'DELETE', '/api/friends/c-1002')).status, 200);
    assert.deepEqual((await api(C, alice.token, 'GET', '/api/friends/personal-roles')).body.assignments, {});
    assert.deepEqual((await api(C, bob.token, 'GET', '/api/friends')).body, []);
  });
});

describe('discovery', () => {
  async function realmSession(central) {
    const r = await call(`${R}/api/auth/central`, json({ token: central.token }));
    return r.body.token;
  }

  test('only the owner sees the status and publishes; the central search lists the realm until it is unpublished', async () => {
    await control(R, 'seed', { members: [{ username: 'alice', isOwner: true, role: 'owner', centralUserId: 'c-1001' }] });
    const owner = await realmSession(alice);
    const member = await realmSession(bob);
    assert.deepEqual((await api(R, member, 'GET', '/api/invites/discovery/status')).body.owner, false);
    assert.equal((await api(R, member, 'POST', '/api/invites/discovery/publish', {})).status, 403);
    assert.deepEqual((await api(R, owner, 'GET', '/api/invites/discovery/status')).body, { owner: true, published: false, inviteCode: null, inviteUrl: null });

    const published = await api(R, owner, 'POST', '/api/invites/discovery/publish', {});
    assert.equal(published.status, 200);
    const status = (await api(R, owner, 'GET', '/api/invites/discovery/status')).body;
    assert.equal(status.published, true);
    const listed = (await api(C, bob.token, 'GET', '/api/discovery?limit=60')).body;
    assert.deepEqual(listed.map((r) => [r.serverUrl, r.serverName, r.inviteCode]), [[R, 'Test Realm', status.inviteCode]]);
    // the listing's invite opens through the central server
    assert.equal((await call(`${C}/api/invites/${status.inviteCode}`, { method: 'GET' })).body.serverName, 'Test Realm');

    assert.equal((await api(R, owner, 'DELETE', '/api/invites/discovery/unpublish')).status, 200);
    assert.deepEqual((await api(C, bob.token, 'GET', '/api/discovery?limit=60')).body, []);
  });

  test('the search matches name or description, ignoring case; limit caps the list', async () => {
    await control(C, 'discovery', {
      realms: [
        { serverUrl: 'http://a.test', serverName: 'Chess Club', serverDescription: 'Openings' },
        { serverUrl: 'http://b.test', serverName: 'Books', serverDescription: 'Reading chess books' },
        { serverUrl: 'http://c.test', serverName: 'Music', serverDescription: null },
      ],
    });
    const names = async (q) => (await api(C, alice.token, 'GET', `/api/discovery?${q}`)).body.map((r) => r.serverName);
    assert.deepEqual(await names('limit=60&query=CHESS'), ['Chess Club', 'Books']);
    assert.deepEqual(await names('limit=60'), ['Chess Club', 'Books', 'Music']);
    assert.deepEqual(await names('limit=1'), ['Chess Club']);
  });
});
