// Two browsers join one room of the real media server through the test
// service's tokens and each hears the other.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertLoopbackOnly, eventually, launchChromium, mediaTokenFor, serveBarePage, startMediaService } from './harness.mjs';

let service;
let page;
let browser;

before(async () => {
  assertLoopbackOnly();
  service = await startMediaService();
  page = await serveBarePage();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await page?.close();
  await service?.close();
});

test('two pages in one voice room hear each other; identities are the realm member ids', async () => {
  const realm = service.urls.realms[0];
  const people = [];
  for (const username of ['owner', 'bob']) {
    const media = await mediaTokenFor(realm, username, 'c-voice');
    assert.equal(media.roomName, 'voice:c-voice');
    assert.equal(media.url, service.urls.media);
    const context = await browser.newContext();
    const tab = await context.newPage();
    tab.on('pageerror', (e) => console.error(`[${username}] ${e.message}`));
    await tab.goto(page.url);
    people.push({ username, media, tab });
  }
  const identities = await Promise.all(people.map(({ tab, media }) => tab.evaluate(([u, t]) => window.joinRoom(u, t), [media.url, media.token])));
  assert.deepEqual(identities, people.map((p) => p.media.identity));
  assert.deepEqual(identities, ['1', '2']);

  for (const [i, { username, tab }] of people.entries()) {
    const other = people[1 - i];
    const heard = await eventually(() => tab.evaluate(() => window.loudness() > 0.01));
    const detail = await tab.evaluate(() => ({ loudness: window.loudness(), remote: window.remoteIdentities(), firstAudioMs: window.firstAudioAt - window.joinStartedAt }));
    assert.ok(heard, `${username} hears nothing: ${JSON.stringify(detail)}`);
    assert.deepEqual(detail.remote, [other.media.identity]);
    console.log(`${username}: remote loudness ${detail.loudness.toFixed(3)}, first remote audio ${Math.round(detail.firstAudioMs)} ms after the join began`);
  }
});
