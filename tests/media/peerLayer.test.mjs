// The program's peer-connection layer against the real media server: a page
// whose WebRTC is the layer (carried by the native media service) and a plain
// Chromium page join one room; each hears the other, sees the other's camera
// and watches the other's screen share.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertLoopbackOnly, eventually, launchChromium, mediaTokenFor, serveBarePage, startMediaService as startRealms } from './harness.mjs';
import { buildLayer, layerInitScript, startMediaService } from './layerPage.mjs';
import { VIDEO_WATCH } from './videoWatch.mjs';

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

async function openPage(username, { layer, init }) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  tab.on('pageerror', (e) => console.error(`[${username}] ${e.message}`));
  tab.on('console', (m) => {
    if (m.type() === 'warning' || m.type() === 'error') console.error(`[${username}] ${m.text()}`);
  });
  if (layer) await context.addInitScript(layerInitScript({ url: media.url, secret: media.secret }));
  if (init) await context.addInitScript(init);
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

// `layerInit`: a script the page on the layer runs before its own.
async function joinPair(channel, { layerInit } = {}) {
  const realm = service.urls.realms[0];
  const people = [];
  for (const [username, layer] of [['owner', true], ['bob', false]]) {
    const token = await mediaTokenFor(realm, username, channel);
    const tab = await openPage(username, { layer, init: layer ? layerInit : undefined });
    await tab.addScriptTag({ content: VIDEO_WATCH });
    people.push({ username, token, tab, layer });
  }
  await Promise.all(people.map(({ tab, token }) => tab.evaluate(([u, t]) => window.joinRoom(u, t), [token.url, token.token])));
  for (const { tab } of people) await tab.evaluate(() => window.watchVideo());
  return people;
}

/** Waits until `viewer` has seen moving frames of `sharer`'s `source`; answers what it saw. */
async function seenMoving(viewer, sharer, source) {
  const key = `${sharer.token.identity} ${source}`;
  const probe = () => viewer.tab.evaluate((k) => window.videoSeen[k] ?? null, key);
  await eventually(async () => {
    const seen = await probe();
    // five different pictures sampled: an element's frame callbacks may stall in a loaded headless browser
    return seen && seen.looks.length >= 5 && seen.width > 0;
  }, 30000);
  return probe();
}

const diagnose = async (people) =>
  JSON.stringify(await Promise.all(people.map(({ username, tab }) => tab.evaluate(() => window.layerVideo()).then((v) => ({ username, ...v })))));

test('a page on the layer and a plain page see each other\'s camera moving', async () => {
  const people = await joinPair('c-camera');
  await Promise.all(people.map(({ tab }) => tab.evaluate(() => window.room.localParticipant.setCameraEnabled(true))));
  for (const [i, viewer] of people.entries()) {
    const sharer = people[1 - i];
    const seen = await seenMoving(viewer, sharer, 'camera');
    assert.ok(seen && seen.looks.length >= 5,
      `${viewer.username} sees no moving camera of ${sharer.username}: ${JSON.stringify(seen)}\n${await diagnose(people)}\n${media.log().slice(-3000)}`);
    assert.ok(seen.width > 0 && seen.height > 0);
    console.log(`${viewer.username} sees ${sharer.username}'s camera: ${seen.frames} frames, ${seen.width}x${seen.height}, ${seen.looks.length} distinct pictures`);
  }
  await Promise.all(people.map(({ tab }) => tab.evaluate(() => window.room.disconnect())));
});

test('a screen share sent from either page is watched in the other, in VP8 and in H.264', async () => {
  for (const [sharerOnLayer, videoCodec] of [[true, 'h264'], [true, 'vp8'], [false, 'h264']]) {
    const people = await joinPair(`c-share-${sharerOnLayer ? 'from' : 'to'}-layer-${videoCodec}`);
    const sharer = people.find((p) => p.layer === sharerOnLayer);
    const viewer = people.find((p) => p.layer !== sharerOnLayer);
    await sharer.tab.evaluate((codec) => window.room.localParticipant.setScreenShareEnabled(true, { audio: false, resolution: { width: 1280, height: 720, frameRate: 15 } }, { videoCodec: codec }), videoCodec);
    const seen = await seenMoving(viewer, sharer, 'screen_share');
    assert.ok(seen && seen.looks.length >= 5,
      `${viewer.username} sees no moving share of ${sharer.username}: ${JSON.stringify(seen)}\n${await diagnose(people)}\n${media.log().slice(-3000)}`);
    console.log(`${viewer.username} watches ${sharer.username}'s ${videoCodec} share: ${seen.frames} frames, ${seen.width}x${seen.height}`);
    // The sender's statistics say what a browser's say of the same share.
    const sent = await sharer.tab.evaluate(() => window.sentVideo('screen_share'));
    assert.ok(sent, 'the share has no outbound-rtp entry');
    for (const field of ['frameWidth', 'frameHeight', 'framesPerSecond', 'framesEncoded', 'targetBitrate', 'bytesSent']) {
      assert.equal(typeof sent[field], 'number', `${field} in ${JSON.stringify(sent)}`);
    }
    assert.equal(typeof sent.qualityLimitationReason, 'string');
    assert.equal(typeof sent.encoderImplementation, 'string');
    // the viewer gets the picture sent, or one scaled down for its element
    assert.ok(sent.frameWidth >= seen.width, `${sent.frameWidth} sent, ${seen.width} seen`);
    if (sharerOnLayer) console.log(`layer share sender: ${JSON.stringify(sent)}`);
    await Promise.all(people.map(({ tab }) => tab.evaluate(() => window.room.disconnect())));
    await Promise.all(people.map(({ tab }) => tab.context().close()));
  }
});

// The engine's decoder fails on the third picture of each of its first three runs, as one that met a damaged frame.
const FAILING_DECODER = `(() => {
  const Real = window.VideoDecoder;
  window.decoderFailures = 0;
  window.VideoDecoder = class extends Real {
    constructor(init) {
      let shown = 0;
      super({
        output: (frame) => {
          shown += 1;
          init.output(frame);
          if (shown === 3 && window.decoderFailures < 3) {
            window.decoderFailures += 1;
            init.error(new DOMException('Decoding error.', 'EncodingError'));
          }
        },
        error: init.error,
      });
    }
  };
})();`;

test('a page on the layer whose decoder fails again and again gets a new key frame each time and watches on', async () => {
  const people = await joinPair('c-share-decoder-fails', { layerInit: FAILING_DECODER });
  const [viewer, sharer] = people;
  await sharer.tab.evaluate(() => window.room.localParticipant.setScreenShareEnabled(true, { audio: false, resolution: { width: 1280, height: 720, frameRate: 15 } }, { videoCodec: 'h264' }));
  const recovered = await eventually(() => viewer.tab.evaluate(() => {
    const stats = window.layerVideo().received.find(Boolean);
    return window.decoderFailures === 3 && stats.keyFramesDecoded >= 4 && stats.framesDecoded >= 3 * 3 + 10 ? stats : null;
  }), 30000);
  assert.ok(recovered, `the viewer stopped after its decoder failed: ${await diagnose(people)}\n` +
    `${await viewer.tab.evaluate(() => window.decoderFailures)} failures\n${media.log().slice(-3000)}`);
  await Promise.all(people.map(({ tab }) => tab.context().close()));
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
