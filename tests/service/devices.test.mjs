import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ServiceDevice } from './dmDevice.mjs';
import { decryptV2, unwrapSecret } from './lib/dmcrypto.mjs';
import { assertWith } from './lib/passkeys.mjs';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C } = await serviceForTests();

const control = (path, body) => call(`${C}/__test/${path}`, json(body));
const seedBob = () => control('seed', { users: [{ username: 'bob' }] });
async function login(username = 'alice') {
  const r = await call(`${C}/api/login`, json({ username, totpCode: '123456' }));
  assert.equal(r.status, 200);
  return r.body;
}
const api = (token, method, path, body) => call(`${C}${path}`, bearer(token, body === undefined ? { method } : json(body, method)));

async function device(username = 'alice', options) {
  const { token, user } = await login(username);
  const d = new ServiceDevice(C, token, options);
  const record = await d.register();
  return Object.assign(d, { user, record });
}

describe('devices', () => {
  test('the first device of an account is trusted and software protected, later ones untrusted; a revoked one stays revoked', async () => {
    const first = await device();
    const second = await device();
    assert.equal(first.record.dmTrustState, 'trusted');
    assert.equal(first.record.deviceSecurity, 'software_protected');
    assert.equal(second.record.dmTrustState, 'untrusted');
    assert.equal(second.record.deviceSecurity, 'software_protected');
    assert.equal(first.record.userId, undefined);

    const list = await api(first.token, 'GET', '/api/devices');
    assert.deepEqual(list.body.devices.map((d) => d.id).sort(), [first.deviceId, second.deviceId].sort());

    const wrongCode = await api(first.token, 'POST', `/api/devices/${second.deviceId}/revoke`, { totpCode: '000000', actorDeviceId: first.deviceId });
    assert.equal(wrongCode.status, 401);
    const revoked = await api(first.token, 'POST', `/api/devices/${second.deviceId}/revoke`, { totpCode: '123456', actorDeviceId: first.deviceId });
    assert.equal(revoked.body.device.dmTrustState, 'revoked');
    assert.equal(revoked.body.device.pushCapable, false);
    assert.equal(typeof revoked.body.device.revokedAt, 'number');
    const again = await second.register();
    assert.equal(again.dmTrustState, 'revoked');
    assert.equal(again.pushCapable, false);
  });

  test('approval by code; approval from a device alone needs a protected, recently proven approver', async () => {
    const first = await device();
    const second = await device();
    const third = await device();
    const byCode = await api(first.token, 'POST', `/api/devices/${second.deviceId}/approve`, { totpCode: '123456', approverDeviceId: first.deviceId });
    assert.equal(byCode.body.device.dmTrustState, 'trusted');

    const unprotected = await api(first.token, 'POST', `/api/devices/${third.deviceId}/approve`, { approverDeviceId: first.deviceId });
    assert.equal(unprotected.status, 403);
    await control('device', { deviceId: first.deviceId, deviceSecurity: 'passkey_protected' });
    const unproven = await api(first.token, 'POST', `/api/devices/${third.deviceId}/approve`, { approverDeviceId: first.deviceId });
    assert.equal(unproven.status, 403);
    assert.equal(unproven.body.proofRequired, true);

    const key = (await control('passkey', { username: 'alice' })).body;
    const options = await api(first.token, 'POST', `/api/devices/${first.deviceId}/proof/options`, {});
    assert.deepEqual(options.body.allowCredentials.map((c) => c.id), [key.credentialId]);
    const proof = await api(first.token, 'POST', `/api/devices/${first.deviceId}/proof/verify`, { credential: assertWith(key, options.body, 'http://localhost:5173') });
    assert.equal(proof.status, 200);
    const approved = await api(first.token, 'POST', `/api/devices/${third.deviceId}/approve`, { approverDeviceId: first.deviceId });
    assert.equal(approved.body.device.dmTrustState, 'trusted');
  });

  test('assertions are checked: a replayed challenge, another origin, another key or a forged signature fail', async () => {
    const first = await device();
    const key = (await control('passkey', { username: 'alice' })).body;
    const other = (await control('passkey', { username: 'alice' })).body;
    const path = `/api/devices/${first.deviceId}/protection`;
    const cases = [
      { name: 'other host', make: (o) => assertWith(key, o, 'http://127.0.0.1:5173') },
      { name: 'other challenge', make: (o) => assertWith(key, { ...o, challenge: 'AAAA' }, 'http://localhost:1') },
      { name: 'key of another credential', make: (o) => ({ ...assertWith(other, o, 'http://localhost:1'), id: key.credentialId, rawId: key.credentialId }) },
      {
        name: 'forged signature',
        make: (o) => {
          const a = assertWith(key, o, 'http://localhost:1');
          const sig = Buffer.from(a.response.signature, 'base64url');
          sig[sig.length - 1] ^= 1;
          return { ...a, response: { ...a.response, signature: sig.toString('base64url') } };
        },
      },
    ];
    for (const { name, make } of cases) {
      const options = await api(first.token, 'POST', `${path}/options`, {});
      const r = await api(first.token, 'POST', `${path}/verify`, { credential: make(options.body) });
      assert.equal(r.status, 400, name);
    }
    const options = await api(first.token, 'POST', `${path}/options`, {});
    const credential = assertWith(key, options.body, 'http://localhost:1');
    assert.equal((await api(first.token, 'POST', `${path}/verify`, { credential })).body.device.deviceSecurity, 'passkey_protected');
    assert.equal((await api(first.token, 'POST', `${path}/verify`, { credential })).status, 400, 'replayed');
  });

  test('hosted approval flow: start, pending status, options and verify by flow secret, complete', async () => {
    await control('config', { hostedPageOrigin: 'http://localhost:9999' });
    const first = await device();
    const second = await device();
    assert.deepEqual((await api(first.token, 'POST', '/api/security/webauthn/desktop/device-approval/start', { deviceId: first.deviceId })).body, { alreadyTrusted: true });
    const start = (await api(second.token, 'POST', '/api/security/webauthn/desktop/device-approval/start', { deviceId: second.deviceId })).body;
    const url = new URL(start.url);
    assert.equal(url.origin, 'http://localhost:9999');
    assert.equal(url.pathname, `/webauthn/device-approval/${start.flowId}`);
    const secret = url.searchParams.get('secret');
    const statusPath = `/api/security/webauthn/desktop/device-approval/${encodeURIComponent(start.flowId)}/status`;
    assert.deepEqual((await api(second.token, 'GET', statusPath)).body, { status: 'pending' });

    const base = '/api/security/webauthn/desktop/device-approval';
    assert.equal((await call(`${C}${base}-options`, json({ flowId: start.flowId, flowSecret: 'wrong' }))).status, 404);
    const key = (await control('passkey', { username: 'alice' })).body;
    const options = (await call(`${C}${base}-options`, json({ flowId: start.flowId, flowSecret: secret }))).body;
    const verify = await call(`${C}${base}-verify`, json({ flowId: start.flowId, flowSecret: secret, credential: assertWith(key, options, 'http://localhost:9999') }));
    assert.equal(verify.status, 200);
    const status = (await api(second.token, 'GET', statusPath)).body;
    assert.equal(status.status, 'complete');
    assert.equal(status.device.dmTrustState, 'trusted');
    assert.equal(status.device.deviceSecurity, 'passkey_protected');
    assert.equal((await call(`${C}${base}-fail`, json({ flowId: start.flowId, flowSecret: secret, error: 'x' }))).status, 409, 'a finished flow stays finished');
    assert.equal((await api(first.token, 'GET', statusPath)).status, 200, 'the account owns the flow');
  });

  test('hosted protection flow fails with the page error', async () => {
    const first = await device();
    const start = (await api(first.token, 'POST', '/api/security/webauthn/desktop/device-protection/start', { deviceId: first.deviceId })).body;
    assert.match(start.url, /^\/webauthn\/device-protection\/[^?]+\?secret=[0-9a-f]{32}$/);
    const secret = new URL(start.url, 'http://x').searchParams.get('secret');
    await call(`${C}/api/security/webauthn/desktop/device-protection-fail`, json({ flowId: start.flowId, flowSecret: secret, error: 'NotAllowedError' }));
    const status = (await api(first.token, 'GET', `/api/security/webauthn/desktop/device-protection/${start.flowId}/status`)).body;
    assert.deepEqual(status, { status: 'failed', error: 'NotAllowedError' });
  });
});

describe('conversation keys', () => {
  async function pair() {
    await seedBob();
    const alice = await device('alice');
    const bob = await device('bob');
    const { id } = (await control('dm-conversation', { usernames: ['alice', 'bob'] })).body;
    return { alice, bob, id };
  }

  test('no secret while a participant is unready; the first secret decides; a racing second is refused; late shares pass', async () => {
    const { alice, bob, id } = await pair();
    await control('device', { deviceId: bob.deviceId, dmTrustState: 'untrusted' });
    assert.equal(await alice.sendingKey(id), null);
    assert.equal((await alice.manifest(id)).activeKeyVersion, null);

    await control('device', { deviceId: bob.deviceId, dmTrustState: 'trusted' });
    const manifest = await alice.manifest(id);
    assert.deepEqual(manifest.participantUserIds.sort(), [alice.user.id, bob.user.id].sort());
    const trusted = manifest.devices.filter((d) => d.dmTrustState === 'trusted');
    const won = await alice.postKeys(id, 1, Buffer.alloc(32, 1).toString('base64'), trusted);
    assert.equal(won.status, 201);
    const lost = await bob.postKeys(id, 1, Buffer.alloc(32, 2).toString('base64'), trusted);
    assert.equal(lost.status, 409);
    assert.notEqual(lost.body.code, 'DM_V2_PARTICIPANT_UNREADY');
    assert.equal((await bob.postKeys(id, 2, Buffer.alloc(32, 2).toString('base64'), trusted)).status, 409, 'another version');

    const bob2 = await device('bob');
    await control('device', { deviceId: bob2.deviceId, dmTrustState: 'trusted' });
    const m2 = await bob.manifest(id);
    assert.deepEqual(m2.devices.find((d) => d.id === bob2.deviceId).hasWrappedKeyVersions, []);
    const key = await bob.sendingKey(id); // shares with bob2 on the way
    assert.equal(key.secret, Buffer.alloc(32, 1).toString('base64'));
    assert.deepEqual((await bob.manifest(id)).devices.find((d) => d.id === bob2.deviceId).hasWrappedKeyVersions, [1]);
    assert.equal(await bob2.fetchSecret(id, 1), key.secret);
  });

  test('keys/me answers only own devices, wrapped records read as text or object, and a message round-trips', async () => {
    const { alice, bob, id } = await pair();
    const manifest = await alice.manifest(id);
    await alice.postKeys(id, 1, Buffer.alloc(32, 7).toString('base64'), manifest.devices, { asText: false });
    assert.equal((await alice.call('GET', `/api/dms/conversations/${id}/keys/me?deviceId=${bob.deviceId}`)).status, 404);
    const mine = (await bob.call('GET', `/api/dms/conversations/${id}/keys/me?deviceId=${bob.deviceId}`)).body.keys;
    assert.equal(mine.length, 1);
    assert.equal(unwrapSecret(mine[0].wrappedConversationSecret, bob.dm.privateKey, { conversationId: id, keyVersion: 1 }), Buffer.alloc(32, 7).toString('base64'));
    const payload = await alice.encrypt(id, 'hello');
    assert.ok(!payload.includes('hello'));
    assert.deepEqual(await bob.decrypt(id, payload), { format: 2, text: 'hello' });
    assert.equal(decryptV2(payload, { conversationId: id, secret: Buffer.alloc(32, 7).toString('base64') }), 'hello');
    const stranger = await call(`${C}/__test/seed`, json({ users: [{ username: 'eve' }] }));
    assert.equal(stranger.status, 200);
    const eve = await device('eve');
    assert.equal((await eve.call('GET', `/api/dms/conversations/${id}/key-manifest`)).status, 404);
  });

  test('group keys: members read them, rotation adds a version and tells members and the removed one', async () => {
    await seedBob();
    const { token } = await login('alice');
    const group = (await control('group-chat', { usernames: ['alice', 'bob'] })).body;
    const keys = (await api(token, 'GET', `/api/group-chats/${group.id}/keys`)).body.keys;
    assert.equal(keys.length, 1);
    assert.equal(Buffer.from(keys[0].keyMaterial, 'base64').length, 32);
    assert.equal((await control('group-chat/rotate', { groupId: group.id, removeUsername: 'bob' })).body.keyVersion, 2);
    assert.deepEqual((await api(token, 'GET', `/api/group-chats/${group.id}/keys`)).body.keys.map((k) => k.keyVersion), [1, 2]);
    const bobToken = (await login('bob')).token;
    assert.equal((await api(bobToken, 'GET', `/api/group-chats/${group.id}/keys`)).status, 404);
  });
});
