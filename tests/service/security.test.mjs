import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ServiceDevice } from './dmDevice.mjs';
import { assertWith, attestWith, newPasskey } from './lib/passkeys.mjs';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C } = await serviceForTests();
const ORIGIN = 'http://localhost:5173';

async function login(totpCode = '123456', username = 'alice') {
  return call(`${C}/api/login`, json({ username, totpCode }));
}
async function token() {
  const r = await login();
  assert.equal(r.status, 200);
  return r.body.token;
}
const api = (t, method, path, body) => call(`${C}${path}`, bearer(t, body === undefined ? { method } : json(body, method)));

/** Registers a new software passkey of alice in the page's way; answers it. */
async function registerInPage(t, name) {
  const options = await api(t, 'GET', '/api/security/webauthn/register-options?deviceId=d1');
  assert.equal(options.status, 200);
  assert.equal(options.body.rp.id, 'localhost');
  const passkey = newPasskey('c-1001', 'localhost');
  const verify = await api(t, 'POST', '/api/security/webauthn/register-verify', { credential: attestWith(passkey, options.body, ORIGIN), name, deviceId: 'd1' });
  assert.equal(verify.status, 200, JSON.stringify(verify.body));
  return passkey;
}

describe('passkeys', () => {
  test('a passkey registered in the page is listed, signs in, and cannot be registered twice', async () => {
    const t = await token();
    const passkey = await registerInPage(t, 'Laptop key');
    const list = await api(t, 'GET', '/api/security/webauthn/credentials');
    assert.deepEqual(list.body.credentials.map((c) => [c.id, c.name, typeof c.createdAt]), [[passkey.authenticator.credentialId, 'Laptop key', 'number']]);

    const options = await call(`${C}/api/security/webauthn/login-options`, json({ username: 'alice' }));
    assert.deepEqual(options.body.allowCredentials.map((c) => c.id), [passkey.authenticator.credentialId]);
    const signIn = await call(`${C}/api/security/webauthn/login-verify`, json({ username: 'alice', credential: assertWith(passkey.authenticator, options.body, ORIGIN) }));
    assert.equal(signIn.status, 200);
    assert.equal(signIn.body.user.username, 'alice');
    assert.equal((await api(signIn.body.token, 'GET', '/api/profile/me')).status, 200);

    const again = await api(t, 'GET', '/api/security/webauthn/register-options?deviceId=d1');
    const twice = await api(t, 'POST', '/api/security/webauthn/register-verify', { credential: attestWith(passkey, again.body, ORIGIN), name: 'x', deviceId: 'd1' });
    assert.equal(twice.status, 409);
  });

  test('attestations from a foreign origin, for another challenge, or without options are refused; a blank name becomes "Security Key"', async () => {
    const t = await token();
    const options = await api(t, 'GET', '/api/security/webauthn/register-options?deviceId=d1');
    const foreign = await api(t, 'POST', '/api/security/webauthn/register-verify', { credential: attestWith(newPasskey('c-1001', 'localhost'), options.body, 'https://evil.test'), name: 'a' });
    assert.equal(foreign.status, 400);
    // the challenge was used up by the refused attempt
    const stale = await api(t, 'POST', '/api/security/webauthn/register-verify', { credential: attestWith(newPasskey('c-1001', 'localhost'), options.body, ORIGIN), name: 'a' });
    assert.equal(stale.status, 400);
    await registerInPage(t, '   ');
    const list = await api(t, 'GET', '/api/security/webauthn/credentials');
    assert.deepEqual(list.body.credentials.map((c) => c.name), ['Security Key']);
  });

  test('the hosted registration flow: secret checked, status followed, a failure reported with its text', async () => {
    const t = await token();
    const start = await api(t, 'POST', '/api/security/webauthn/desktop/register/start', { name: 'Desk key', deviceId: 'd1' });
    const url = new URL(start.body.url, 'https://hosted.test');
    assert.equal(url.pathname, `/webauthn/register/${start.body.flowId}`);
    const flowSecret = url.searchParams.get('secret');
    const status = () => api(t, 'GET', `/api/security/webauthn/desktop/register/${start.body.flowId}/status`);
    assert.equal((await status()).body.status, 'pending');

    const wrong = await call(`${C}/api/security/webauthn/desktop/register-options`, json({ flowId: start.body.flowId, flowSecret: 'nope' }));
    assert.equal(wrong.status, 404);
    const options = await call(`${C}/api/security/webauthn/desktop/register-options`, json({ flowId: start.body.flowId, flowSecret }));
    const passkey = newPasskey('c-1001', 'localhost');
    const verify = await call(
      `${C}/api/security/webauthn/desktop/register-verify`,
      json({ flowId: start.body.flowId, flowSecret, credential: attestWith(passkey, options.body, ORIGIN) }),
    );
    assert.equal(verify.status, 200);
    assert.deepEqual(await status().then((r) => r.body), { status: 'complete' });
    const list = await api(t, 'GET', '/api/security/webauthn/credentials');
    assert.deepEqual(list.body.credentials.map((c) => c.name), ['Desk key']);

    const second = await api(t, 'POST', '/api/security/webauthn/desktop/register/start', { name: '', deviceId: 'd1' });
    const secret2 = new URL(second.body.url, 'https://hosted.test').searchParams.get('secret');
    await call(`${C}/api/security/webauthn/desktop/register-fail`, json({ flowId: second.body.flowId, flowSecret: secret2, error: 'The key said no' }));
    const failed = await api(t, 'GET', `/api/security/webauthn/desktop/register/${second.body.flowId}/status`);
    assert.deepEqual(failed.body, { status: 'failed', error: 'The key said no' });
    const late = await call(`${C}/api/security/webauthn/desktop/register-options`, json({ flowId: second.body.flowId, flowSecret: secret2 }));
    assert.equal(late.status, 409);
  });

  test('removing a key that protects a device needs the downgrade, which makes the device software protected', async () => {
    const t = await token();
    const passkey = await registerInPage(t, 'Laptop key');
    const device = new ServiceDevice(C, t);
    await device.register();
    await call(`${C}/__test/device`, json({ deviceId: device.deviceId, deviceName: 'Desktop App', deviceSecurity: 'passkey_protected', boundCredentialId: passkey.authenticator.credentialId }));
    const path = `/api/security/webauthn/credentials/${encodeURIComponent(passkey.authenticator.credentialId)}`;

    assert.equal((await api(t, 'DELETE', path)).status, 400); // no body
    const asked = await api(t, 'DELETE', path, { deviceId: device.deviceId });
    assert.equal(asked.status, 409);
    assert.equal(asked.body.downgradeAvailable, true);
    assert.deepEqual(asked.body.boundDevices.map((d) => d.deviceName), ['Desktop App']);
    const removed = await api(t, 'DELETE', `${path}?downgrade=1`, { deviceId: device.deviceId });
    assert.equal(removed.status, 200);
    const devices = await api(t, 'GET', '/api/devices');
    assert.equal(devices.body.devices[0].deviceSecurity, 'software_protected');
    assert.deepEqual((await api(t, 'GET', '/api/security/webauthn/credentials')).body.credentials, []);
  });

  test('a device upgraded with a passkey is bound to that credential', async () => {
    const t = await token();
    const passkey = await registerInPage(t, 'Laptop key');
    const device = new ServiceDevice(C, t);
    await device.register();
    const options = await api(t, 'POST', `/api/devices/${device.deviceId}/protection/options`, {});
    const upgraded = await api(t, 'POST', `/api/devices/${device.deviceId}/protection/verify`, { credential: assertWith(passkey.authenticator, options.body, ORIGIN) });
    assert.equal(upgraded.body.device.deviceSecurity, 'passkey_protected');
    const asked = await api(t, 'DELETE', `/api/security/webauthn/credentials/${encodeURIComponent(passkey.authenticator.credentialId)}`, { deviceId: device.deviceId });
    assert.equal(asked.status, 409);
  });
});

describe('backup codes and the authenticator', () => {
  test('generated codes sign in once each; generating again voids the earlier ones; reveal marks the used', async () => {
    const t = await token();
    assert.equal((await api(t, 'POST', '/api/security/backup-codes/generate', { totpCode: '000000' })).status, 401);
    const first = await api(t, 'POST', '/api/security/backup-codes/generate', { totpCode: '123456' });
    assert.equal(first.body.codes.length, 10);
    for (const code of first.body.codes) assert.match(code, /^[0-9a-f]{64}$/);
    assert.equal(new Set(first.body.codes).size, 10);
    const status = await api(t, 'GET', '/api/security/backup-codes/status');
    assert.deepEqual({ ...status.body, generatedAt: typeof status.body.generatedAt }, { generated: true, total: 10, remaining: 10, generatedAt: 'number' });

    assert.equal((await login(first.body.codes[3])).status, 200);
    assert.equal((await login(first.body.codes[3])).status, 401);
    assert.equal((await api(t, 'GET', '/api/security/backup-codes/status')).body.remaining, 9);
    // a backup code does not stand in for the authenticator here
    assert.equal((await api(t, 'POST', '/api/security/backup-codes/reveal', { totpCode: first.body.codes[4] })).status, 401);
    const revealed = await api(t, 'POST', '/api/security/backup-codes/reveal', { totpCode: '123456' });
    assert.deepEqual(
      revealed.body.codes.map((c) => c.used),
      first.body.codes.map((_, i) => i === 3),
    );

    const second = await api(t, 'POST', '/api/security/backup-codes/generate', { totpCode: '123456' });
    assert.equal((await login(first.body.codes[5])).status, 401);
    assert.equal((await login(second.body.codes[5])).status, 200);
  });

  test('after the change of authenticator, sign-in takes the new code and refuses the old', async () => {
    const t = await token();
    assert.equal((await api(t, 'POST', '/api/security/change-2fa/confirm', { totpCode: '246810' })).status, 400);
    assert.equal((await api(t, 'POST', '/api/security/change-2fa/start', { totpCode: '111111' })).status, 401);
    const start = await api(t, 'POST', '/api/security/change-2fa/start', { totpCode: '123456' });
    assert.match(start.body.qrCode, /^data:image\/png;base64,/);
    assert.equal(typeof start.body.manualCode, 'string');
    assert.equal((await api(t, 'POST', '/api/security/change-2fa/confirm', { totpCode: '123456' })).status, 400);
    assert.equal((await api(t, 'POST', '/api/security/change-2fa/confirm', { totpCode: '246810' })).status, 200);
    assert.equal((await login('123456')).status, 401);
    assert.equal((await login('246810')).status, 200);
  });
});
