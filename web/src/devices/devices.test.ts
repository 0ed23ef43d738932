import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as svc from '../../../tests/service/lib/dmcrypto.mjs';
import { serveWith, stopServing } from '../api/testing/serve';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS, launchProofKey } from '../lib/storageKeys';

const webauthn = vi.hoisted(() => ({ supported: false, startAuthentication: vi.fn() }));
vi.mock('@simplewebauthn/browser', () => ({
  browserSupportsWebAuthn: () => webauthn.supported,
  startAuthentication: webauthn.startAuthentication,
}));

const { browserNameOf, clearDeviceIdentity, deviceRecord, getDmPrivateKey } = await import('./identity');
const { launchProofDue, registerAndProve } = await import('./launchProof');

let local: MemoryStorage;
let session: MemoryStorage;
beforeEach(() => {
  local = new MemoryStorage();
  session = new MemoryStorage();
  vi.stubGlobal('localStorage', local);
  vi.stubGlobal('sessionStorage', session);
  vi.stubGlobal('navigator', { userAgent: CHROME });
  webauthn.supported = false;
  webauthn.startAuthentication.mockReset();
});
afterEach(() => {
  stopServing();
  vi.unstubAllGlobals();
});

const CHROME = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36';

describe('device identity', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/140 Safari/537.36 Edg/140', 'Edge'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0', 'Firefox'],
    [CHROME, 'Chrome'],
    ['Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 Version/18 Safari/605.1.15', 'Safari'],
    ['curl/8', 'Browser'],
  ])('%s is %s', (ua, name) => expect(browserNameOf(ua)).toBe(name));

  it('makes the id and both keys once, and registers public keys Node derives the same way', () => {
    const first = deviceRecord(CHROME);
    const again = deviceRecord(CHROME);
    expect(again).toEqual(first);
    expect(first).toMatchObject({ deviceName: 'Chrome on web', platform: 'web', browserName: 'Chrome' });
    expect(first.deviceId).toBe(local.getItem(STORAGE_KEYS.deviceId));
    expect(first.dmPublicKey).toBe(svc.publicKeyOf(local.getItem(STORAGE_KEYS.deviceDmPrivateKey)));
    expect(first.notificationPublicKey).toBe(svc.publicKeyOf(local.getItem(STORAGE_KEYS.deviceNotificationPrivateKey)));
    expect(first.dmPublicKey).not.toBe(first.notificationPublicKey);
  });

  it('names the desktop program and a chosen name; an unusable stored key is replaced', () => {
    vi.stubGlobal('electron', {});
    expect(deviceRecord(CHROME)).toMatchObject({ deviceName: 'Desktop App', platform: 'desktop', browserName: null });
    local.setItem(STORAGE_KEYS.deviceName, 'Work laptop');
    expect(deviceRecord(CHROME).deviceName).toBe('Work laptop');
    local.setItem(STORAGE_KEYS.deviceDmPrivateKey, 'c2hvcnQ=');
    expect(Buffer.from(getDmPrivateKey(), 'base64')).toHaveLength(32);
  });

  it('clearing forgets all four keys, so the next registration is a new device', () => {
    const before = deviceRecord(CHROME);
    local.setItem(STORAGE_KEYS.deviceName, 'x');
    local.setItem('vantoria.other', 'kept');
    clearDeviceIdentity();
    expect(local.length).toBe(1);
    expect(deviceRecord(CHROME).deviceId).not.toBe(before.deviceId);
  });
});

describe('registration and launch proof', () => {
  const device = (fields: object) => ({ id: 'd1', deviceSecurity: 'passkey_protected', proofRequiredOnLaunch: true, ...fields });

  it.each([
    [{}, true],
    [{ proofRequiredOnLaunch: false }, false],
    [{ deviceSecurity: 'software_protected' }, false],
    [{ deviceSecurity: null }, false],
    [{ deviceSecurity: 'security_key_protected' }, true],
  ])('proof due for %j: %s', (fields, due) => {
    expect(launchProofDue(device(fields) as never)).toBe(due);
    session.setItem(launchProofKey('d1'), '1');
    expect(launchProofDue(device(fields) as never)).toBe(false);
  });

  it('registers, proves once per launch and remembers it for the session', async () => {
    webauthn.supported = true;
    webauthn.startAuthentication.mockResolvedValue({ id: 'cred' });
    const server = serveWith((req) => {
      if (req.url.endsWith('/api/devices/register')) return { body: { device: device({ id: (req.body as { deviceId: string }).deviceId }) } };
      if (req.url.endsWith('/proof/options')) return { body: { challenge: 'abc' } };
      return { body: { device: device({}) } };
    });
    await registerAndProve();
    const id = local.getItem(STORAGE_KEYS.deviceId)!;
    expect(server.seen.map((r) => `${r.method} ${new URL(r.url).pathname}`)).toEqual([
      'POST /api/devices/register',
      `POST /api/devices/${id}/proof/options`,
      `POST /api/devices/${id}/proof/verify`,
    ]);
    expect(webauthn.startAuthentication).toHaveBeenCalledWith({ optionsJSON: { challenge: 'abc' } });
    expect(server.seen[2].body).toEqual({ credential: { id: 'cred' } });
    expect(session.getItem(launchProofKey(id))).toBe('1');
    await registerAndProve();
    expect(server.seen).toHaveLength(4);
  });

  it('without WebAuthn the proof fails at once, asks nothing and leaves the key unset', async () => {
    const server = serveWith((req) => ({ body: { device: device({ id: (req.body as { deviceId: string }).deviceId }) } }));
    await expect(registerAndProve()).rejects.toThrow();
    expect(server.seen).toHaveLength(1);
    expect(session.length).toBe(0);
  });
});
