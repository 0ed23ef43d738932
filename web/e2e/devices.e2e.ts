import type { BrowserContext, Page } from '@playwright/test';
import { ServiceDevice } from '../../tests/service/dmDevice.mjs';
import { publicKeyOf } from '../../tests/service/lib/dmcrypto.mjs';
import { expect, test } from './fixtures';
import { ALICE, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Devices of a central account in a plain browser (no page API): registration,
// the device list's actions, the passkey flows and their hosted pages, and the
// launch proof. A device of the test itself plays the account's other devices.

test.use({ pageApi: false });

const IDENTITY_KEYS = ['vantoria.device-id', 'vantoria.device-name', 'vantoria.device-dm-private-key', 'vantoria.device-notification-private-key'];
const DEVICE_ID = '5b0f3a52-4e39-4a8e-9a51-0d3c2f1e7a10';

interface Authenticator {
  credentialId: string;
  rpId: string;
  userHandle: string;
  privateKey: string;
  signCount: number;
}

async function otherDevice(service: Service, username = 'alice'): Promise<ServiceDevice> {
  const device = new ServiceDevice(service.central.url, await service.central.token({ username }));
  await device.register();
  return device;
}

const setDevice = (service: Service, fields: Record<string, unknown>) => service.central.control('POST', 'device', fields);

/** Gives the page a fixed device id before it starts. */
const fixDeviceId = (context: BrowserContext | Page, id = DEVICE_ID) =>
  context.addInitScript((value) => {
    if (location.protocol === 'http:' && !localStorage.getItem('vantoria.device-id')) localStorage.setItem('vantoria.device-id', value);
  }, id);

async function openDevices(page: Page) {
  await openModal(page, 'profileSettings', { initialTab: 'account-security' });
  await expect(page.getByTestId('devices-section')).toBeVisible();
}

const row = (page: Page, id: string) => page.locator(`[data-testid="device-row"][data-device-id="${id}"]`);

/** A WebAuthn virtual authenticator holding the service's credential (CDP). */
async function virtualAuthenticator(page: Page, credential?: Authenticator) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true },
  });
  if (credential) {
    await cdp.send('WebAuthn.addCredential', {
      authenticatorId,
      credential: { credentialId: Buffer.from(credential.credentialId, 'base64url').toString('base64'), isResidentCredential: false, rpId: credential.rpId, privateKey: credential.privateKey, signCount: 0 },
    });
  }
}

test('sign-in registers this browser with the keys it keeps', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/devices/register' })).length).toBe(1);
  const [registration] = await service.central.requests({ method: 'POST', path: '/api/devices/register' });
  const stored = await page.evaluate((keys) => keys.map((k) => localStorage.getItem(k)), IDENTITY_KEYS);
  expect(registration.body).toEqual({
    deviceId: stored[0],
    deviceName: 'Chrome on web',
    platform: 'web',
    browserName: 'Chrome',
    dmPublicKey: publicKeyOf(stored[2]),
    notificationPublicKey: publicKeyOf(stored[3]),
  });
  expect(stored[1]).toBeNull();
});

test('approving another device by code re-shares cached conversation secrets with it', async ({ page, service }) => {
  await fixDeviceId(page);
  await service.central.seed({ users: [{ username: 'bob' }] });
  await openSignedInCentral(page, service);
  await expect.poll(async () => (await service.central.requests({ path: '/api/devices/register' })).length).toBe(1);
  const bob = await otherDevice(service, 'bob');
  const second = await otherDevice(service);
  // a conversation whose secret this page holds, listed in its local database
  const { id } = await service.central.control<{ id: string }>('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const key = await bob.sendingKey(id);
  expect(key?.keyVersion).toBe(1);
  await page.evaluate(
    async ({ conversationId, secret, userId }) => {
      localStorage.setItem(`vantoria.dm-conversation-secret.${conversationId}.1`, secret);
      await new Promise<void>((resolve, reject) => {
        // the page's own database may be open already (it opens on the central connect): the same version and layout
        const open = indexedDB.open(`vantoria-dms-${userId}`, 4);
        open.onupgradeneeded = () => {
          const db = open.result;
          const messages = db.createObjectStore('messages', { keyPath: 'id' });
          messages.createIndex('by-conversation', 'conversationId');
          messages.createIndex('by-created', 'createdAt');
          messages.createIndex('by-conversation-created', ['conversationId', 'createdAt']);
          db.createObjectStore('conversations', { keyPath: 'id' }).createIndex('by-last-message', 'lastMessageAt');
          db.createObjectStore('unread', { keyPath: 'id' }).createIndex('by-conversation', 'conversationId');
        };
        open.onsuccess = () => {
          const tx = open.result.transaction('conversations', 'readwrite');
          tx.objectStore('conversations').put({ id: conversationId, otherUserId: 'bob' });
          tx.oncomplete = () => (open.result.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
        open.onerror = () => reject(open.error);
      });
    },
    { conversationId: id, secret: key!.secret, userId: ALICE.id },
  );

  await openDevices(page);
  await expect(row(page, DEVICE_ID)).toContainText('(This device)');
  await expect(row(page, DEVICE_ID).getByTestId('device-status')).toHaveText('Trusted · Software protected · push enabled');
  await expect(row(page, DEVICE_ID).getByRole('button', { name: 'Upgrade' })).toBeVisible();
  await expect(row(page, second.deviceId).getByTestId('device-status')).toHaveText('Untrusted · push enabled');

  await row(page, second.deviceId).getByRole('button', { name: 'Approve', exact: true }).click();
  await expect(page.getByTestId('device-code-prompt')).toContainText('Enter your 2FA code to approve this device for future encrypted DMs.');
  await page.getByRole('textbox', { name: 'Code' }).fill('123456');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(row(page, second.deviceId).getByTestId('device-status')).toHaveText('Trusted · Software protected · push enabled');
  const [approve] = await service.central.requests({ method: 'POST', path: `/api/devices/${second.deviceId}/approve` });
  expect(approve.body).toEqual({ totpCode: '123456', approverDeviceId: DEVICE_ID });
  await expect.poll(async () => (await service.central.requests({ method: 'POST', path: `/api/dms/conversations/${id}/keys` })).length).toBe(2);
  expect(await second.fetchSecret(id, 1)).toBe(key!.secret);
});

test('removing this device forgets its identity and secrets and signs out', async ({ page, service }) => {
  await fixDeviceId(page);
  await openSignedInCentral(page, service);
  await page.evaluate(() => localStorage.setItem('vantoria.dm-conversation-secret.c1.1', 'AAAA'));
  await openDevices(page);
  await row(page, DEVICE_ID).getByRole('button', { name: 'Remove device' }).click();
  await expect(page.getByTestId('device-code-prompt')).toContainText(
    'Enter your 2FA code to remove this device. This prevents future encrypted access; already downloaded messages cannot be remotely erased.',
  );
  await page.getByRole('textbox', { name: 'Code' }).fill('123456');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('button', { name: /^Login \/ Register/ })).toBeVisible();
  const left = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('vantoria.device-') || k.startsWith('vantoria.dm-conversation-secret.')));
  expect(left).toEqual([]);
  const [revoke] = await service.central.requests({ method: 'POST', path: `/api/devices/${DEVICE_ID}/revoke` });
  expect(revoke.body).toEqual({ totpCode: '123456', actorDeviceId: DEVICE_ID });
});

test.describe('passkey approval of this device', () => {
  test.beforeEach(async ({ service }) => {
    await otherDevice(service); // the account's first device: this browser starts untrusted
  });

  test('in a pop-up with a virtual authenticator, then the row turns passkey protected', async ({ page, context, service, baseURL }) => {
    const origin = new URL(baseURL!);
    await service.central.config({ hostedPageOrigin: `http://localhost:${origin.port}` });
    const credential = await service.central.control<Authenticator>('POST', 'passkey', { username: 'alice' });
    await fixDeviceId(page);
    await openSignedInCentral(page, service);
    await openDevices(page);
    await expect(row(page, DEVICE_ID).getByTestId('device-status')).toHaveText('Untrusted · push enabled');
    const popupOpened = context.waitForEvent('page');
    await row(page, DEVICE_ID).getByRole('button', { name: 'Approve with Passkey' }).click();
    await expect(row(page, DEVICE_ID).getByRole('button', { name: 'Waiting…' })).toBeVisible();
    const popup = await popupOpened;
    await popup.waitForLoadState();
    expect(new URL(popup.url()).pathname).toMatch(/^\/webauthn\/device-approval\//);
    await virtualAuthenticator(popup, credential);
    await expect(popup.getByRole('heading', { name: 'Approve Device' })).toBeVisible();
    await popup.getByRole('button', { name: 'Continue' }).click();
    await expect(popup.getByRole('heading', { name: 'Device Approved' })).toBeVisible();
    await expect(popup.getByText('You can return to Vantoria.')).toBeVisible();
    await expect(row(page, DEVICE_ID).getByTestId('device-status')).toHaveText('Trusted · Passkey protected · push enabled', { timeout: 10_000 });
  });

  test('120 polls without an end time out with the text', async ({ page, context, service, baseURL }) => {
    await service.central.config({ hostedPageOrigin: new URL(baseURL!).origin });
    await page.clock.install();
    await fixDeviceId(page);
    await openSignedInCentral(page, service);
    await openDevices(page);
    const popupOpened = context.waitForEvent('page');
    await row(page, DEVICE_ID).getByRole('button', { name: 'Approve with Passkey' }).click();
    await (await popupOpened).close();
    for (let i = 0; i < 120; i++) {
      const polled = page.waitForResponse((r) => /\/device-approval\/[^/]+\/status$/.test(r.url()));
      await page.clock.runFor(1000);
      await polled;
    }
    await expect(row(page, DEVICE_ID).getByRole('alert')).toHaveText('Device approval timed out. Start again if the passkey window is still open.');
    const polls = (await service.central.requests({ method: 'GET' })).filter((r) => /\/device-approval\/[^/]+\/status$/.test(r.path));
    expect(polls).toHaveLength(120);
  });
});

test.describe('hosted approval page', () => {
  test('a link without its secret says so', async ({ page }) => {
    await page.goto('/webauthn/device-approval/abc');
    await expect(page.getByText('This device approval link is missing required information.')).toBeVisible();
  });

  test('an authenticator without the credential: the cancel text, and the flow is failed', async ({ page, service, baseURL }) => {
    const other = await otherDevice(service);
    const untrusted = await otherDevice(service);
    expect(other.deviceId).not.toBe(untrusted.deviceId);
    await service.central.control('POST', 'passkey', { username: 'alice' });
    const start = await untrusted.call('POST', '/api/security/webauthn/desktop/device-approval/start', { deviceId: untrusted.deviceId });
    const port = new URL(baseURL!).port;
    await page.goto(`http://localhost:${port}${start.body.url}`);
    await virtualAuthenticator(page);
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByRole('alert')).toHaveText('Passkey approval was cancelled, timed out, or was not allowed by the authenticator.', { timeout: 15_000 });
    await expect(page.getByRole('button', { name: 'Try Again' })).toBeVisible();
    await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/security/webauthn/desktop/device-approval-fail' })).length).toBe(1);
    const status = await untrusted.call('GET', `/api/security/webauthn/desktop/device-approval/${start.body.flowId}/status`);
    expect(status.body.status).toBe('failed');
  });
});

test('the launch proof runs once per session, and never for a software-protected device', async ({ page, service, baseURL }) => {
  await fixDeviceId(page);
  const token = await service.central.token({ username: 'alice' });
  const self = new ServiceDevice(service.central.url, token, { deviceId: DEVICE_ID });
  await self.register();
  await setDevice(service, { deviceId: DEVICE_ID, proofRequiredOnLaunch: true });
  const credential = await service.central.control<Authenticator>('POST', 'passkey', { username: 'alice' });
  const proofs = async () => (await service.central.requests({ method: 'POST' })).filter((r) => r.path.includes('/proof/')).map((r) => r.path.split('/').at(-1));
  const registrations = async () => (await service.central.requests({ path: '/api/devices/register' })).length;

  // WebAuthn needs a host name: the page runs on localhost, the credential's relying party
  await page.addInitScript((value) => {
    if (location.protocol === 'http:' && !localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify({ token, user: { id: ALICE.id, username: ALICE.username, accountType: 'central' }, syncKey: ALICE.syncKey }));
  await page.goto('about:blank');
  await virtualAuthenticator(page, credential);
  const app = `http://localhost:${new URL(baseURL!).port}/`;
  await page.goto(app);
  await page.getByTestId('main-layout').waitFor();
  await expect.poll(registrations).toBe(2);
  expect(await proofs()).toEqual([]);

  await setDevice(service, { deviceId: DEVICE_ID, deviceSecurity: 'passkey_protected' });
  await page.reload();
  await expect.poll(proofs).toEqual(['options', 'verify']);
  await expect.poll(() => page.evaluate((id) => sessionStorage.getItem(`vantoria.launch-proof.${id}`), DEVICE_ID)).toBe('1');
  await page.reload();
  await expect.poll(registrations).toBe(4);
  expect(await proofs()).toEqual(['options', 'verify']);
});
