// The program's peer-connection layer against the real media server: a page
// whose WebRTC is the layer (carried by the native media service) and a plain
// Chromium page join one room, and each hears the other.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertLoopbackOnly, eventually, launchChromium, mediaTokenFor, serveBarePage, startMediaService as startRealms } from './harness.mjs';
import { buildLayer, layerInitScript, startMediaService } from './layerPage.mjs';

let service;
let page;
let browser;
let media;

before(async () => {
  assertLoopbackOnly();
  // a port of its own: the media test files run side by side
  service = await startRealms({ mediaPort: 7900 });
  page = await serveBarePage(await buildLayer());
  media = await startMediaService(new URL(page.url).origin);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await media?.stop();
  await page?.close();
  await service?.close();
});

async function openPage(username, { layer }) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  tab.on('pageerror', (e) => console.error(`[${username}] ${e.message}`));
  tab.on('console', (m) => {
    if (m.type() === 'warning' || m.type() === 'error') console.error(`[${username}] ${m.text()}`);
  });
  if (layer) await context.addInitScript(layerInitScript({ url: media.url, secret: media.secret }));
  await tab.goto(page.url);
  if (layer) {
    await tab.addScriptTag({ url: '/vantoria-layer.js' });
    assert.equal(await tab.evaluate(() => window.VantoriaLayer.installPeerConnectionLayer(window)), true);
  }
  return tab;
}

test('a page on the layer and a plain page in one room hear each other', async () => {
  const realm = service.urls.realms[0];
  const people = [];
  for (const [username, layer] of [['owner', true], ['bob', false]]) {
    const token = await mediaTokenFor(realm, username, 'c-voice');
    people.push({ username, token, tab: await openPage(username, { layer }) });
  }
  await Promise.all(people.map(({ tab, token }) => tab.evaluate(([u, t]) => window.joinRoom(u, t), [token.url, token.token])));
  for (const [i, { username, tab }] of people.entries()) {
    const other = people[1 - i];
    const heard = await eventually(() => tab.evaluate(() => window.loudness() > 0.01));
    const detail = await tab.evaluate(() => ({ loudness: window.loudness(), remote: window.remoteIdentities(), firstAudioMs: window.firstAudioAt - window.joinStartedAt }));
    assert.ok(heard, `${username} hears nothing: ${JSON.stringify(detail)}\n${media.log().slice(-3000)}`);
    assert.deepEqual(detail.remote, [other.token.identity]);
    console.log(`${username}: remote loudness ${detail.loudness.toFixed(3)}, first remote audio ${Math.round(detail.firstAudioMs)} ms after the join began`);
  }
});

test('a malformed description from the server side is refused with a clear error, and the connection goes on', async () => {
  const tab = await openPage('carol', { layer: true });
  const result = await tab.evaluate(async () => {
    const pc = new RTCPeerConnection();
    const refused = [];
    const broken = [
      'v=0\r\nthis is no sdp',
      'v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio nine UDP/TLS/RTP/SAVPF 111\r\n',
      '',
    ];
    for (const sdp of broken) {
      try {
        await pc.setRemoteDescription({ type: 'offer', sdp });
        refused.push(null);
      } catch (error) {
        refused.push(String(error?.message ?? error));
      }
    }
    pc.addTransceiver('audio');
    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    const state = pc.signalingState;
    pc.close();
    return { refused, offer: offer.sdp.includes('m=audio'), state };
  });
  await tab.context().close();
  for (const [i, message] of result.refused.entries()) assert.ok(message && message.length > 5, `description ${i} was taken: ${message}`);
  assert.deepEqual([result.offer, result.state], [true, 'have-local-offer']);
});
