import type { Page } from '@playwright/test';
import { encryptV1, sealPreview } from '../../tests/service/lib/dmcrypto.mjs';
import { expect, test } from './fixtures';
import { openCentralOnRealm, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// The notification feed, its badges and the client's sounds in a real
// browser against the test service; the page is Alice.

test.use({ pageApi: false });

const openNotifications = (page: Page) => page.getByTestId('slot-home-sidebar').getByRole('button', { name: /^Notifications/ }).click();
const items = (page: Page) => page.getByTestId('notification-item');
const badge = (page: Page) => page.getByTestId('slot-home-sidebar').getByTestId('notification-badge');

async function seedBob(service: Service) {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const { id } = await service.central.control<{ id: string }>('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  return id;
}

/** This page's device, as it registered: its id and notification key. */
async function pageDevice(service: Service) {
  await expect.poll(async () => (await service.central.requests({ path: '/api/devices/register' })).length).toBeGreaterThan(0);
  const [register] = await service.central.requests({ path: '/api/devices/register' });
  return register.body as { deviceId: string; notificationPublicKey: string };
}

function dmItem(conversationId: string, envelopeConversation: string, device: { deviceId: string; notificationPublicKey: string }, preview: string) {
  const plaintext = { type: 'dm_message', conversationId: envelopeConversation, senderId: 'bob', senderDisplayName: '@bob', preview, createdAt: Math.floor(Date.now() / 1000) };
  return {
    type: 'dm_message',
    sourceId: conversationId,
    actorName: 'bob',
    payload: { otherUsername: 'bob' },
    envelopes: [sealPreview(plaintext, { deviceId: device.deviceId, notificationPublicKey: device.notificationPublicKey })],
  };
}

test('"bob sent you a friend request" arrives live with a badge; a click marks it read and opens the pending requests', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openNotifications(page);
  await expect(page.getByText("You're all caught up.")).toBeVisible();

  await expect.poll(async () => (await service.central.requests({ path: '/api/notifications' })).length).toBeGreaterThan(0);
  const { id } = await service.central.control<{ id: string }>('POST', 'notification', { username: 'alice', item: { type: 'friend_request', actorName: 'bob' } });
  await expect(items(page)).toHaveText(['bob sent you a friend requestjust now']);
  await expect(badge(page)).toHaveText('1');

  await items(page).first().click();
  await expect.poll(async () => (await service.central.requests({ method: 'POST', path: `/api/notifications/${id}/read` })).length).toBe(1);
  await expect(page.getByRole('dialog')).toBeVisible();
  await expect(page.getByRole('dialog').getByRole('tab', { name: /^Pending/ })).toHaveAttribute('aria-selected', 'true');
  await expect(badge(page)).toBeHidden();
  await expect(items(page).first()).not.toHaveAttribute('data-unread');
});

test('filters, "Mark all read", and a server text shown as text', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openNotifications(page);
  await service.central.control('POST', 'notification', { username: 'alice', item: { type: 'friend_request', actorName: '<img src=x onerror="window.__hit=1">' } });
  await expect(items(page)).toHaveCount(1);
  await expect(page.getByTestId('notification-title')).toHaveText('<img src=x onerror="window.__hit=1"> sent you a friend request');
  expect(await page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined();

  await page.getByRole('tab', { name: /^Mentions/ }).click();
  await expect(page.getByText('No notifications match these filters.')).toBeVisible();
  await page.getByRole('tab', { name: /^Friends/ }).click();
  await expect(items(page)).toHaveCount(1);

  await page.getByRole('button', { name: 'Mark all read' }).click();
  await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/notifications/read-all' })).length).toBe(1);
  await expect(badge(page)).toBeHidden();
});

test('a direct message titled with the preview sealed for this device; one naming another conversation keeps its generic title; sign-out leaves no preview', async ({ page, service }) => {
  const conversationId = await seedBob(service);
  await openSignedInCentral(page, service);
  const device = await pageDevice(service);
  await openNotifications(page);
  await service.central.control('POST', 'notification', { username: 'alice', item: dmItem(conversationId, 'some-other-conversation', device, 'not for this one') });
  await service.central.control('POST', 'notification', { username: 'alice', item: dmItem(conversationId, conversationId, device, 'see you at eight') });
  await expect(page.getByTestId('notification-title')).toHaveText(['bob: see you at eight', 'bob sent you a message']);
  const stored = () => page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));
  expect(await stored()).toContain('see you at eight');

  // a click opens the conversation
  await items(page).first().click();
  await expect(page.getByTestId('dm-conversation')).toBeVisible();

  await openModal(page, 'confirmLogout');
  await page.getByRole('dialog').getByRole('button', { name: 'Log Out' }).click();
  await expect.poll(stored).not.toContain('see you at eight');
  expect(await page.evaluate(() => localStorage.getItem('vantoria.notification-dm-previews.v1'))).toBeNull();
});

test('"notification:summary" puts its counts on the conversation row and on the rail\'s Home button', async ({ page, service }) => {
  const conversationId = await seedBob(service);
  await openSignedInCentral(page, service);
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
  const row = page.locator(`[data-testid="dm-row"][data-conversation-id="${conversationId}"]`);
  await expect(row).toBeVisible();
  await expect(row.getByTestId('dm-unread')).toBeHidden();
  await service.central.control('POST', 'notification-summary', { username: 'alice', summary: { totalUnread: 3, dmByConversation: { [conversationId]: 3 }, mentionsByChannel: {}, mentionsByRealm: {} } });
  await expect(row.getByTestId('dm-unread')).toHaveText('3');
  await expect(page.getByTestId('realm-rail').getByRole('button', { name: 'Home' }).locator('..')).toContainText('3');
});

type Play = { src: string; volume: number; at: number };

test('sounds wait for the first gesture and then play once, the latest request, its MP3 first; a direct message from Bob plays its sound', async ({ page, service }) => {
  await page.addInitScript(() => {
    const plays: Play[] = [];
    (window as unknown as { __plays: typeof plays }).__plays = plays;
    HTMLMediaElement.prototype.play = function () {
      plays.push({ src: decodeURIComponent(this.src), volume: this.volume, at: performance.now() });
      return Promise.resolve();
    };
  });
  const conversationId = await seedBob(service);
  await openSignedInCentral(page, service);
  const plays = () => page.evaluate(() => (window as unknown as { __plays: Play[] }).__plays);
  await page.evaluate(() => {
    window.__vantoriaSoundDebug!.test('message-mention', 60);
    window.__vantoriaSoundDebug!.test('dm-message-other', 40);
  });
  expect(await plays()).toEqual([]);
  expect(await page.evaluate(() => window.__vantoriaSoundDebug!.state())).toEqual({ unlocked: false, listenersAttached: true, queued: { type: 'dm-message-other', volume: 40 } });

  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
  await expect.poll(plays).toHaveLength(1);
  const [first] = await plays();
  expect(first.src).toMatch(/New Message from a DM[^/]*\.mp3$/);
  expect(first.volume).toBeCloseTo(0.4);

  // an unknown event and a volume of 0 play nothing
  await page.evaluate(() => {
    window.__vantoriaSoundDebug!.test('no-such-sound', 60);
    window.__vantoriaSoundDebug!.test('voice-mute', 0);
  });

  // Bob writes while another tab of the hub is open: the "from a DM" sound at its default volume (a sound asked for
  // again within 100 ms of its own start is not started again, so he writes after that)
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Friends' }).click();
  await page.waitForFunction((at) => performance.now() - at > 100, first.at);
  await service.central.control('POST', 'dm-messages', { from: 'bob', to: 'alice', messages: [{ encryptedPayload: encryptV1('hi alice', { conversationId }) }] });
  await expect.poll(plays).toHaveLength(2);
  const [, second] = await plays();
  expect(second.src).toMatch(/New Message from a DM[^/]*\.mp3$/);
  expect(second.volume).toBeCloseTo(0.6);
});

test("a realm channel's read mark is posted to the central server as read-stream", async ({ page, service }) => {
  await openCentralOnRealm(page, service);
  await expect
    .poll(async () => (await service.central.requests({ method: 'POST', path: '/api/notifications/read-stream' })).map((r) => r.body))
    .toContainEqual({ streamKind: 'server', streamId: service.realms[0].url, subsourceId: 'general' });
});

/** Records every play and pause of the page's media ("play <file> <volume>[ loop]", file names without their hash). */
async function logPlays(page: Page): Promise<() => Promise<string[]>> {
  await page.addInitScript(() => {
    const log: string[] = [];
    (window as unknown as { __log: string[] }).__log = log;
    HTMLMediaElement.prototype.play = function () {
      const file = this.src.startsWith('data:') ? this.src.slice(0, this.src.indexOf(';')) : decodeURIComponent(this.src).split('/').pop();
      log.push(`play ${file} ${this.volume.toFixed(2)}${this.loop ? ' loop' : ''}`);
      return Promise.resolve();
    };
    HTMLMediaElement.prototype.pause = function () {
      log.push('pause');
    };
  });
  return () => page.evaluate(() => (window as unknown as { __log: string[] }).__log.map((l) => l.replace(/-[^.\s]+\.(mp3|ogg)/, '.$1')));
}

test('the settings\' "Preview Sound" plays its sound once at the row\'s volume; a held slider loops it until released', async ({ page, service }) => {
  const log = await logPlays(page);
  await openSignedInCentral(page, service);
  await openModal(page, 'profileSettings', { initialTab: 'notifications' });
  // the typing sound is off by default: its preview plays all the same
  const typing = page.getByTestId('sound-soundTyping');
  await typing.getByRole('button', { name: 'Preview Sound' }).click();
  // (its MP3 is built into the script)
  await expect.poll(log).toEqual(['play data:audio/mpeg 0.60']);

  const slider = typing.getByRole('slider');
  await slider.hover();
  await page.mouse.down();
  await expect.poll(async () => (await log()).length).toBe(2);
  expect((await log())[1]).toMatch(/^play data:audio\/mpeg 0\.\d\d loop$/);
  await page.mouse.up();
  await expect.poll(async () => (await log()).at(-1)).toBe('pause');
});

test('switched on, a button click plays its sound, the full hour beeps, and the open settings loop the ambience with rising particles until closed', async ({ page, service }) => {
  await page.clock.install({ time: new Date(2026, 11, 15, 10, 59, 0) });
  await page.addInitScript(() =>
    localStorage.setItem('vantoria.settings', JSON.stringify({ soundUIButtonClick: true, soundHourlyBeep: true, soundAmbience: true, soundVolumes: { soundAmbience: 30 } })),
  );
  const log = await logPlays(page);
  await openSignedInCentral(page, service);
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
  await expect.poll(log).toEqual(['play data:audio/mpeg 0.60']);

  await page.clock.runFor(60_000);
  await expect.poll(log).toEqual(['play data:audio/mpeg 0.60', 'play New Message.mp3 0.60']);

  const layer = page.getByTestId('ambience-layer');
  await expect(layer).toHaveCount(0);
  await openModal(page, 'profileSettings', { initialTab: 'notifications' });
  await expect.poll(async () => (await log()).at(-1)).toBe('play Ambience Setting Sounds.mp3 0.30 loop');
  await page.clock.runFor(1_000);
  await expect(layer.locator('span')).not.toHaveCount(0);
  // the sound starts with the dialog's state; its frame (and its Escape) may still be loading
  await expect(page.getByRole('dialog', { name: 'Personal Settings' })).toBeVisible();
  await page.keyboard.press('Escape');
  await expect.poll(async () => (await log()).at(-1)).toBe('pause');
  // the risen particles expire and nothing new spawns
  await page.clock.runFor(8_000);
  await expect(layer).toHaveCount(0);
});

test('a mention from a listed realm: the realm filter names it and switches to mentions; a click opens the realm, one of an unlisted realm opens nothing', async ({ page, service }) => {
  await openCentralOnRealm(page, service);
  const realm = service.realms[0].url;
  await page.getByTestId('realm-rail').getByRole('button', { name: 'Home' }).click();
  await openNotifications(page);
  await service.central.control('POST', 'notification', { username: 'alice', item: { type: 'server_mention', sourceId: 'http://unlisted.example:9', actorName: 'dave', payload: { channelName: 'elsewhere' } } });
  await service.central.control('POST', 'notification', { username: 'alice', item: { type: 'server_mention', sourceId: realm, channelId: 'general', actorName: 'carol', payload: { channelName: 'general', contentPreview: 'hey @alice' } } });
  await service.central.control('POST', 'notification', { username: 'alice', item: { type: 'friend_request', actorName: 'bob' } });
  // a source that is no realm address never becomes a realm entry
  await service.central.control('POST', 'notification', { username: 'alice', item: { type: 'server_mention', sourceId: 'javascript:alert(document.domain)', actorName: 'eve' } });
  await expect(items(page)).toHaveCount(4);

  const filter = page.getByRole('combobox', { name: 'Realm filter' });
  await expect(filter.locator('option')).toHaveText(['All realms', 'Realm A', 'unlisted.example:9']);
  await filter.selectOption({ label: 'Realm A' });
  await expect(page.getByRole('tab', { name: /^Mentions/ })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByTestId('notification-title')).toHaveText(['carol mentioned you in #general']);

  await filter.selectOption({ label: 'unlisted.example:9' });
  await items(page).first().click();
  await expect.poll(async () => (await service.central.requests({ method: 'POST' })).filter((r) => r.path.endsWith('/read')).length).toBe(1);
  await expect(page.getByTestId('notification-list')).toBeVisible();

  await filter.selectOption({ label: 'Realm A' });
  await items(page).first().click();
  await expect(page.getByTestId('notification-list')).toBeHidden();
  await expect(page.getByTestId('realm-rail').getByRole('button', { name: 'Realm A', exact: true })).toBeVisible();
  await expect(page.getByTestId('slot-channel-sidebar')).toBeVisible();
});
