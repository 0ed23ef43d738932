import type { Browser, Page } from '@playwright/test';
import { ServiceDevice } from '../../tests/service/dmDevice.mjs';
import { encryptV1, encryptV2 } from '../../tests/service/lib/dmcrypto.mjs';
import { expect, test } from './fixtures';
import { ALICE, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Direct chats in a real browser against the test service: the page is
// Alice; Bob is a second browser context or the test's own device.

test.use({ pageApi: false });

const usersOf = async (service: Service) => (await service.central.control<{ users: { id: string; username: string; syncKey: string }[] }>('GET', 'data')).users;

async function seedBob(service: Service) {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const bob = (await usersOf(service)).find((u) => u.username === 'bob')!;
  const { id } = await service.central.control<{ id: string }>('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  return { bob, conversationId: id };
}

async function openAsBob(browser: Browser, baseURL: string, service: Service, bob: { id: string; username: string; syncKey: string }): Promise<Page> {
  const context = await browser.newContext({ baseURL });
  const page = await context.newPage();
  const token = await service.central.token({ username: bob.username });
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify({ token, user: { id: bob.id, username: bob.username, accountType: 'central' }, syncKey: bob.syncKey }));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
  return page;
}

const openDirectChats = async (page: Page) => {
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
};
const openConversationRow = async (page: Page, name: string) => {
  await openDirectChats(page);
  await page.getByTestId('dm-row').filter({ hasText: name }).click();
  await expect(page.getByTestId('dm-conversation')).toBeVisible();
};
const composerField = (page: Page) => page.getByTestId('dm-conversation').getByRole('textbox');

test('Alice and Bob talk live: the mark turns from ✓ to ✓✓ once Bob has it, and each sees the other typing', async ({ page, browser, baseURL, service }) => {
  const { bob } = await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  await expect(page.getByText('No messages yet. Start the conversation!')).toBeVisible();

  // Bob is not online yet: the message is sent, not delivered
  await composerField(page).fill('hello bob');
  await composerField(page).press('Enter');
  const mine = page.getByTestId('dm-message').filter({ hasText: 'hello bob' });
  await expect(mine.getByTestId('delivery-mark')).toHaveText('✓');

  const bobPage = await openAsBob(browser, baseURL!, service, bob);
  await openConversationRow(bobPage, 'alice');
  await expect(bobPage.getByTestId('dm-message').filter({ hasText: 'hello bob' })).toBeVisible();

  await composerField(bobPage).fill('hi alice');
  await expect(page.getByTestId('dm-typing')).toHaveText('bob is typing...');
  await composerField(bobPage).press('Enter');
  await expect(page.getByTestId('dm-message').filter({ hasText: 'hi alice' })).toBeVisible();
  await expect(page.getByTestId('dm-typing')).toBeHidden();

  // a live message to a connected Bob is delivered at once
  await composerField(page).fill('second');
  await composerField(page).press('Enter');
  await expect(page.getByTestId('dm-message').filter({ hasText: 'second' }).getByTestId('delivery-mark')).toHaveText('✓✓');
  await expect(bobPage.getByTestId('dm-message').filter({ hasText: 'second' })).toBeVisible();

  // nothing stored by the service holds the text
  expect(JSON.stringify(await service.central.control('GET', 'data'))).not.toContain('hello bob');
  await bobPage.context().close();
});

test('the header shows the pending and the synced state; the send that makes the first secret marks the older message at once', async ({ page, service }) => {
  await seedBob(service);
  const device = new ServiceDevice(service.central.url, await service.central.token({ username: 'bob' }));
  await device.register();
  await service.central.control('POST', 'device', { deviceId: device.deviceId, dmTrustState: 'untrusted' });
  await openSignedInCentral(page, service);
  await expect.poll(async () => (await service.central.requests({ path: '/api/devices/register' })).length).toBeGreaterThan(0);
  await openConversationRow(page, 'bob');
  const state = page.getByTestId('encryption-state');
  await expect(state).toHaveText('Not yet end-to-end encrypted — encryption turns on once you both have a set-up device. Messages are still protected in transit.');
  await expect(page.getByTestId('encryption-not-synced')).toBeVisible();

  // Bob has no trusted device yet: format 1, unmarked while the conversation has no secret
  await composerField(page).fill('before the key');
  await composerField(page).press('Enter');
  const before = page.getByTestId('dm-message').filter({ hasText: 'before the key' });
  await expect(before.getByTestId('delivery-mark')).toBeVisible();
  await expect(page.getByTestId('not-e2ee')).toHaveCount(0);

  // once Bob's device is trusted, the next send makes the first secret: the open view follows without reopening
  await service.central.control('POST', 'device', { deviceId: device.deviceId, dmTrustState: 'trusted' });
  await composerField(page).fill('after the key');
  await composerField(page).press('Enter');
  await expect(page.getByTestId('dm-message').filter({ hasText: 'after the key' })).toBeVisible();
  await expect(before.getByTestId('not-e2ee')).toHaveText('Not end-to-end encrypted');
  await expect(page.getByTestId('not-e2ee')).toHaveCount(1);
  await expect(state).toHaveText('Messages are end-to-end encrypted.');
  await expect(page.getByTestId('encryption-not-synced')).toHaveCount(0);
});

test('a history with a tampered, a truncated and a wrong-key message shows only the good ones', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  // Bob's device makes the conversation's first secret once Alice's page has registered
  await expect.poll(async () => (await service.central.requests({ path: '/api/devices/register' })).length).toBeGreaterThan(0);
  const device = new ServiceDevice(service.central.url, await service.central.token({ username: 'bob' }));
  await device.register();
  const good = await device.encrypt(conversationId, 'good one');
  const other = await device.encrypt(conversationId, 'tampered one');
  const tampered = JSON.stringify({ ...JSON.parse(other), ciphertext: 'AAAA' + JSON.parse(other).ciphertext.slice(4) });
  const truncated = (await device.encrypt(conversationId, 'truncated one')).slice(0, 40);
  const wrongKey = encryptV2('wrong key', { conversationId, secret: Buffer.alloc(32, 7).toString('base64'), kid: 1 });
  const last = await device.encrypt(conversationId, 'good two');
  // only the server can write a format-1 message into a conversation that has a key: it is marked
  const unencrypted = encryptV1('plain one', { conversationId });
  await service.central.control('POST', 'dm-messages', {
    from: 'bob',
    to: 'alice',
    quiet: true,
    messages: [good, tampered, truncated, wrongKey, last, unencrypted].map((encryptedPayload, i) => ({ encryptedPayload, createdAt: Math.floor(Date.now() / 1000) - 100 + i })),
  });
  expect(bob.username).toBe('bob');

  await page.reload();
  await openConversationRow(page, 'bob');
  const rows = page.getByTestId('dm-message');
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(0)).toContainText('good one');
  await expect(rows.nth(1)).toContainText('good two');
  await expect(rows.nth(2)).toContainText('plain one');
  await expect(rows.nth(2).getByTestId('not-e2ee')).toHaveText('Not end-to-end encrypted');
  await expect(page.getByTestId('not-e2ee')).toHaveCount(1);
});

test.describe('offline', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  test('with the messages call failing, a reload opens the conversation from the database', async ({ page, service }) => {
    const { bob } = await seedBob(service);
    await openSignedInCentral(page, service);
    await openConversationRow(page, 'bob');
    await composerField(page).fill('kept on this device');
    await composerField(page).press('Enter');
    await expect(page.getByTestId('dm-message').filter({ hasText: 'kept on this device' })).toBeVisible();
    await expect.poll(() => storedCount(page)).toBe(1);

    await service.central.fault({ method: 'GET', path: `/api/dms/${bob.id}/messages`, status: 503, body: { error: 'down' } });
    await page.reload();
    await openConversationRow(page, 'bob');
    await expect(page.getByTestId('dm-message').filter({ hasText: 'kept on this device' })).toBeVisible();
  });

  test('a database of the previous version keeps its messages; opening the conversation marks the unread one read', async ({ page, service }) => {
    const { bob, conversationId } = await seedBob(service);
    await page.goto('/');
    const database = `vantoria-dms-${ALICE.id}`;
    await page.evaluate(
      ({ name, message }) =>
        new Promise<void>((resolve, reject) => {
          const open = indexedDB.open(name, 3);
          open.onupgradeneeded = () => {
            const db = open.result;
            const messages = db.createObjectStore('messages', { keyPath: 'id' });
            messages.createIndex('by-conversation', 'conversationId');
            messages.createIndex('by-created', 'createdAt');
            messages.createIndex('by-conversation-created', ['conversationId', 'createdAt']);
            db.createObjectStore('conversations', { keyPath: 'id' }).createIndex('by-last-message', 'lastMessageAt');
            open.transaction!.objectStore('messages').put(message);
          };
          open.onsuccess = () => (open.result.close(), resolve());
          open.onerror = () => reject(open.error);
        }),
      {
        name: database,
        message: { id: 'm-before', conversationId, senderId: bob.id, recipientId: ALICE.id, text: 'kept from before', messageType: 'user', createdAt: Date.now() - 60_000, delivered: true, read: false },
      },
    );
    await service.central.fault({ method: 'GET', path: `/api/dms/${bob.id}/messages`, status: 503, body: { error: 'down' } });
    await openSignedInCentral(page, service);
    await openConversationRow(page, 'bob');
    await expect(page.getByTestId('dm-message').filter({ hasText: 'kept from before' })).toBeVisible();
    const stored = () =>
      page.evaluate(
        (name) =>
          new Promise<{ version: number; read: boolean; unread: number }>((resolve, reject) => {
            const open = indexedDB.open(name);
            open.onerror = () => reject(open.error);
            open.onsuccess = () => {
              const db = open.result;
              const tx = db.transaction(['messages', 'unread']);
              const message = tx.objectStore('messages').get('m-before');
              const unread = tx.objectStore('unread').count();
              tx.oncomplete = () => (db.close(), resolve({ version: db.version, read: message.result.read, unread: unread.result }));
            };
          }),
        database,
      );
    await expect.poll(stored).toEqual({ version: 4, read: true, unread: 0 });
  });
});

test('signing out leaves no direct-message database behind', async ({ page, service }) => {
  await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  await composerField(page).fill('to be forgotten');
  await composerField(page).press('Enter');
  await expect(page.getByTestId('dm-message').filter({ hasText: 'to be forgotten' })).toBeVisible();
  const names = () => page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name ?? ''));
  expect(await names()).toContain(`vantoria-dms-${ALICE.id}`);
  await openModal(page, 'confirmLogout');
  await page.getByRole('dialog').getByRole('button', { name: 'Log Out' }).click();
  await expect.poll(async () => (await names()).filter((n) => n.startsWith('vantoria-dms-'))).toEqual([]);
});

test('nine files send eight with the message and keep one staged', async ({ page, service }) => {
  const { conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  const nine = Array.from({ length: 9 }, (_, i) => ({ name: `pic${i}.png`, mimeType: 'image/png', buffer: Buffer.from([137, 80, 78, 71, i]) }));
  await page.getByTestId('dm-conversation').getByTestId('composer-file-input').setInputFiles(nine);
  await expect(page.getByText('Too many files selected')).toBeVisible();
  await page.getByRole('button', { name: 'OK, send in batches' }).click();
  await expect(page.getByTestId('staged-file')).toHaveCount(8);
  await page.getByRole('checkbox', { name: 'spoiler' }).check();
  await composerField(page).fill('eight pictures');
  await composerField(page).press('Enter');
  await expect(page.getByTestId('dm-message').filter({ hasText: 'eight pictures' })).toBeVisible();
  await expect(page.getByTestId('staged-file')).toHaveCount(1);
  const state = await service.central.control<{ messages: { attachments: unknown[]; nsfwTags: string[] }[] }>('POST', 'dm-state', { conversationId });
  expect(state.messages.map((m) => [m.attachments.length, m.nsfwTags])).toEqual([[8, ['spoiler']]]);
});

test('retention: Alice asks for 30 days, Bob agrees, both see it', async ({ page, browser, baseURL, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  const bobPage = await openAsBob(browser, baseURL!, service, bob);
  await openConversationRow(bobPage, 'alice');

  await page.getByRole('button', { name: 'Message retention settings' }).click();
  await page.getByTestId('retention-dialog').getByText('30 days').click();
  await expect(page.getByTestId('retention-sent')).toHaveText('Retention change request sent to bob. Waiting for approval for 30 days retention.');
  await expect(bobPage.getByTestId('retention-request')).toContainText('alice is requesting to change DM settings to 30 Days of messaging stored.');
  await bobPage.getByRole('button', { name: 'Agree', exact: true }).click();
  await expect(page.getByTestId('retention-sent')).toBeHidden();
  expect((await service.central.control<{ retentionDays: number }>('POST', 'dm-state', { conversationId })).retentionDays).toBe(30);
  await page.getByRole('button', { name: 'Message Encryption' }).click();
  await expect(page.getByTestId('encryption-dialog')).toContainText('Messages of this conversation are kept for 30 days.');
  await bobPage.context().close();
});

test('a picture forwarded to a conversation from the media viewer', async ({ page, service }) => {
  const { conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  await page.getByTestId('dm-conversation').getByTestId('composer-file-input').setInputFiles([{ name: 'dot.png', mimeType: 'image/png', buffer: png }]);
  await composerField(page).press('Enter');
  const picture = page.getByTestId('dm-message').locator('img').first();
  await expect(picture).toBeVisible();
  await picture.click();
  await page.getByRole('button', { name: 'Forward', exact: true }).click();
  await page.getByRole('button', { name: '@bob' }).click();
  await expect(page.getByTestId('forwarded')).toBeVisible();
  await expect.poll(async () => (await service.central.control<{ messages: unknown[] }>('POST', 'dm-state', { conversationId })).messages.length).toBe(2);
});

test('a history of 30 drops the local copies the server forgot, but keeps the copy of one that no longer decrypts', async ({ page, service }) => {
  const { conversationId } = await seedBob(service);
  const base = Math.floor(Date.now() / 1000) - 1000;
  const { ids } = await service.central.control<{ ids: string[] }>('POST', 'dm-messages', {
    from: 'bob',
    to: 'alice',
    quiet: true,
    messages: Array.from({ length: 32 }, (_, i) => ({ encryptedPayload: encryptV1(`note ${i}`, { conversationId }), createdAt: base + i })),
  });
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  await expect(page.getByTestId('dm-message')).toHaveCount(32);
  // the copies are written in the background: the device holds all 32 before the server changes
  await expect.poll(() => storedCount(page)).toBe(32);

  await service.central.control('POST', 'dm-change', { ids: [ids[0], ids[1]], remove: true });
  await service.central.control('POST', 'dm-change', { ids: [ids[5]], encryptedPayload: '{"content":"AAAA","iv":"AAAAAAAAAAAAAAAA","nonce":1,"timestamp":1}' });
  await page.reload();
  await openConversationRow(page, 'bob');
  await expect(page.getByTestId('dm-message')).toHaveCount(30);
  await expect(page.getByTestId('dm-message').filter({ hasText: 'note 5' })).toBeVisible();
  await expect(page.getByTestId('dm-message').filter({ hasText: /^.*note 0$/ })).toHaveCount(0);
  await expect.poll(() => storedCount(page)).toBe(30);
});

/** How many messages the page's database holds. */
const storedCount = (page: Page) =>
  page.evaluate(
    (name) =>
      new Promise<number>((resolve, reject) => {
        const open = indexedDB.open(name);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const count = open.result.transaction('messages').objectStore('messages').count();
          count.onsuccess = () => {
            resolve(count.result);
            open.result.close();
          };
        };
      }),
    `vantoria-dms-${ALICE.id}`,
  );

test('"@schedule" in a conversation: the message waits in the list, is cancelled on the server, or goes out when published', async ({ page, service }) => {
  const { conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  const dialog = page.getByRole('dialog', { name: 'Schedule Message' });
  const inTwoHours = await page.evaluate(() => {
    const d = new Date(Date.now() + 2 * 3600_000);
    const p = (n: number) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
  });
  const schedule = async (text: string) => {
    await composerField(page).fill(`${text} @schedule `);
    await composerField(page).press('Enter');
    await dialog.getByLabel('Send at').fill(inTwoHours);
    await dialog.getByRole('button', { name: 'Schedule' }).click();
    await expect(page.getByTestId('dm-scheduled')).toContainText(text);
  };
  const scheduled = async () => (await service.central.control<{ scheduled: { id: string }[] }>('POST', 'dm-state', { conversationId })).scheduled;

  await schedule('cancel me');
  expect(await scheduled()).toHaveLength(1);
  await page.getByRole('button', { name: 'Cancel scheduled message' }).click();
  await expect(page.getByTestId('dm-scheduled')).toBeHidden();
  expect(await scheduled()).toHaveLength(0);

  await schedule('publish me');
  const [{ id }] = await scheduled();
  await service.central.control('POST', 'dm-publish', { id });
  await expect(page.getByTestId('dm-message').filter({ hasText: 'publish me' })).toBeVisible();
  await expect(page.getByTestId('dm-scheduled')).toBeHidden();
});

test('a voice message goes with the message as "voice-message.webm" and its expiry', async ({ page, service }) => {
  const { conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  await page.getByRole('button', { name: 'Record voice message' }).click();
  const recorder = page.getByTestId('voice-recorder');
  await recorder.getByRole('button', { name: 'Start recording' }).click();
  await expect(recorder.getByTestId('voice-elapsed')).toHaveText(/^0:0[1-9]$/);
  await recorder.getByRole('button', { name: 'Stop' }).click();
  await recorder.getByRole('button', { name: 'Send voice message' }).click();
  const dialog = page.getByRole('dialog', { name: 'Auto-Delete Voice Message' });
  await dialog.getByLabel('30 minutes').check();
  const before = Date.now();
  await dialog.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(recorder).toHaveCount(0);
  await expect(page.getByTestId('dm-message').getByTestId('voice-player')).toBeVisible();
  const [sent] = (await service.central.control<{ messages: { attachments: { name: string; type: string }[]; voiceExpiresAt: number }[] }>('POST', 'dm-state', { conversationId })).messages;
  expect(sent.attachments.map((a) => [a.name, a.type])).toEqual([['voice-message.webm', 'audio/webm']]);
  expect(sent.voiceExpiresAt).toBeGreaterThanOrEqual(before + 29 * 60_000);
  expect(sent.voiceExpiresAt).toBeLessThanOrEqual(Date.now() + 30 * 60_000);
});

test('the conversation search finds messages on this device and marks the one picked', async ({ page, service }) => {
  await seedBob(service);
  await openSignedInCentral(page, service);
  await openConversationRow(page, 'bob');
  for (const text of ['first needle', 'chatter', 'second needle']) {
    await composerField(page).fill(text);
    await composerField(page).press('Enter');
    await expect(page.getByTestId('dm-message').filter({ hasText: text })).toBeVisible();
  }
  await page.getByTestId('dm-conversation').getByRole('button', { name: 'Search messages' }).click();
  const panel = page.getByTestId('message-search-panel');
  await expect(panel.getByTestId('search-encrypted')).toBeVisible();
  await panel.getByRole('textbox').first().pressSequentially('needle');
  const results = panel.locator('[data-testid^="search-result-"]');
  await expect(results).toHaveCount(2);
  await expect(panel.getByTestId('search-searched')).toHaveText('Searched 3 messages');
  await results.filter({ hasText: 'first needle' }).click();
  await expect(page.locator('[data-highlighted="true"]')).toContainText('first needle');
  // the search asks the server nothing: the text lives only on the devices
  expect(JSON.stringify(await service.central.requests({}))).not.toContain('needle');
  // Ctrl+F toggles it away again
  await page.getByTestId('dm-messages').click();
  await page.keyboard.press('Control+f');
  await expect(panel).toHaveCount(0);
});
