import type { Page } from '@playwright/test';
import { ServiceDevice } from '../../tests/service/dmDevice.mjs';
import { decryptV1, decryptV2, encryptV2, openPreview, unwrapSecret } from '../../tests/service/lib/dmcrypto.mjs';
import { expect, test } from './fixtures';
import { ALICE, openSignedInCentral } from './layoutSession';

// Direct-message keys in a real browser against the test service, before the
// direct chats exist: the page is Alice's device, the test plays Bob's.

test.use({ pageApi: false });

interface Outgoing {
  encryptedPayload: string;
  format: number;
  notificationPreviewEnvelopes: { deviceId: string; encryptedPayload: string }[];
}

const send = (page: Page, conversationId: string, recipientUserId: string, text: string) =>
  page.evaluate(
    async ([c, r, t]) => (await window.__vantoriaTest!.dmKeys()).encryptOutgoing(t, { conversationId: c, recipientUserId: r, sender: { id: 'alice', username: 'alice', displayName: 'Alice A' } }),
    [conversationId, recipientUserId, text] as const,
  ) as Promise<Outgoing>;

const read = (page: Page, conversationId: string, payload: string) =>
  page.evaluate(async ([c, p, k]) => (await window.__vantoriaTest!.dmKeys()).decryptIncoming(p, c, k), [conversationId, payload, ALICE.syncKey] as const);

const state = (page: Page, conversationId: string) => page.evaluate(async (c) => (await window.__vantoriaTest!.dmKeys()).conversationState(c), conversationId);

test('pending sends format 1; once Bob is trusted, format 2 both ways, and Node opens what the page stored', async ({ page, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const bobToken = await service.central.token({ username: 'bob' });
  const bob = new ServiceDevice(service.central.url, bobToken);
  await bob.register();
  await service.central.control('POST', 'device', { deviceId: bob.deviceId, dmTrustState: 'untrusted' });
  const bobId = (await service.central.control<{ users: { id: string; username: string }[] }>('GET', 'data')).users.find((u) => u.username === 'bob')!.id;
  const { id } = await service.central.control<{ id: string }>('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });

  await openSignedInCentral(page, service);
  await expect.poll(async () => (await service.central.requests({ path: '/api/devices/register' })).filter((r) => (r.body as { browserName?: string }).browserName === 'Chrome').length).toBe(1);
  await page.waitForFunction(() => window.__vantoriaTest !== undefined);

  const pending = await send(page, id, bobId, 'hello');
  expect(pending.format).toBe(1);
  expect(decryptV1(pending.encryptedPayload, { conversationId: id })).toBe('hello');
  expect(await state(page, id)).toBe('pending');

  await service.central.control('POST', 'device', { deviceId: bob.deviceId, dmTrustState: 'trusted' });
  const sent = await send(page, id, bobId, 'hello');
  expect(sent.format).toBe(2);
  expect(sent.encryptedPayload).not.toContain('hello');
  expect(await bob.decrypt(id, sent.encryptedPayload)).toEqual({ format: 2, text: 'hello' });
  expect(await state(page, id)).toBe('synced');

  // the preview envelope for Bob's push-capable device
  expect(sent.notificationPreviewEnvelopes.map((e) => e.deviceId)).toEqual([bob.deviceId]);
  const preview = openPreview(sent.notificationPreviewEnvelopes[0].encryptedPayload, { deviceId: bob.deviceId, notificationPrivateKey: bob.notification.privateKey });
  expect(preview).toMatchObject({ type: 'dm_message', conversationId: id, senderDisplayName: 'Alice A - @alice', preview: 'hello' });

  // Bob answers; the page reads it
  const answer = await bob.encrypt(id, 'hi Alice');
  expect(await read(page, id, answer)).toEqual({ ok: true, text: 'hi Alice', format: 2 });

  // Node unwraps the page's copy with the private key the page keeps, and reads the page's message
  const privateKey = await page.evaluate(() => localStorage.getItem('vantoria.device-dm-private-key'));
  const deviceId = await page.evaluate(() => localStorage.getItem('vantoria.device-id'));
  const wrapped = (await service.central.control<{ dmConversations: { id: string; wrapped: Record<string, Record<string, unknown>> }[] }>('GET', 'data')).dmConversations.find((c) => c.id === id)!.wrapped[deviceId!][1];
  expect(typeof wrapped).toBe('string');
  const secret = unwrapSecret(wrapped, privateKey, { conversationId: id, keyVersion: 1 });
  expect(decryptV2(sent.encryptedPayload, { conversationId: id, secret })).toBe('hello');

  // nothing the service stored, nor the page's storage, holds the text
  const stored = JSON.stringify(await service.central.control('GET', 'data'));
  expect(stored).not.toContain('hello');
  expect(await page.evaluate(() => JSON.stringify(localStorage))).not.toContain('hello');
  // a tampered message is refused with the client's text, never thrown
  const tampered = JSON.stringify({ ...JSON.parse(encryptV2('x', { conversationId: id, secret, kid: 1 })), ciphertext: 'AAAA' });
  expect(await read(page, id, tampered)).toEqual({ ok: false, error: 'Failed to decrypt message', format: 2 });
});

test('a second device of Alice is locked until approved and re-shared, then reads the old message', async ({ page, browser, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const bob = new ServiceDevice(service.central.url, await service.central.token({ username: 'bob' }));
  await bob.register();
  const { id } = await service.central.control<{ id: string }>('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  // Alice's first device is the test's; the page is her second, untrusted
  const first = new ServiceDevice(service.central.url, await service.central.token({ username: 'alice' }));
  await first.register();
  const old = await first.encrypt(id, 'from before');

  await openSignedInCentral(page, service);
  await expect.poll(async () => (await service.central.requests({ path: '/api/devices/register' })).filter((r) => (r.body as { browserName?: string }).browserName === 'Chrome').length).toBe(1);
  await page.waitForFunction(() => window.__vantoriaTest !== undefined);
  expect(await state(page, id)).toBe('locked');
  expect(await read(page, id, old)).toEqual({ ok: false, error: 'No v2 DM key available for this device', format: 2 });

  // approval by code from the first device, then its re-share
  const pageDeviceId = await page.evaluate(() => localStorage.getItem('vantoria.device-id'));
  const approved = await first.call('POST', `/api/devices/${pageDeviceId}/approve`, { totpCode: '123456', approverDeviceId: first.deviceId });
  expect(approved.status).toBe(200);
  await first.sendingKey(id);
  expect(await state(page, id)).toBe('synced');
  expect(await read(page, id, old)).toEqual({ ok: true, text: 'from before', format: 2 });
  void browser;
});
