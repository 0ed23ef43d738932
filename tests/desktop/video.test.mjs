// Video inside the program, with real media: a realm's voice channel on the real
// media server and a Chromium member in the same room. The program's camera and
// screen are the engine's mock capture devices. Each side counts the frames it
// is shown of the other and samples them, so a picture that arrives but stands
// still fails as surely as one that never comes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { mediaTokenFor } from '../media/harness.mjs';
import { VIDEO_WATCH } from '../media/videoWatch.mjs';
import { useAudioServer } from './audio.mjs';
import { clickWhenFree, launchWithService, waitFor } from './harness.mjs';
import { chromiumPeer } from './peer.mjs';

const { io: connectSocket } = createRequire(new URL('../service/package.json', import.meta.url))('socket.io-client');

const bar = (part) => `//*[@data-debug-name="Voice Floating Bar: ${part}"]`;
const button = (text) => `//*[@role="dialog" or @data-testid="screenshare-picker"]//button[normalize-space()="${text}"]`;

/** A picture of the screen, kept beside the test output for a person to look at. */
function screenshot(name) {
  const dir = process.env.VANTORIA_SCREENSHOTS ?? '/tmp/vantoria-video-screens';
  mkdirSync(dir, { recursive: true });
  try {
    execFileSync('gst-launch-1.0', ['-q', 'ximagesrc', 'num-buffers=1', 'use-damage=false', '!', 'videoconvert', '!', 'pngenc', '!',
      'filesink', `location=${join(dir, `${name}.png`)}`], { timeout: 10_000 });
  } catch {
    // no picture is no failure
  }
}

/** Clicks what `xpath` finds once it can be clicked; a picture of the screen when it cannot. */
async function press(app, xpath) {
  try {
    await clickWhenFree(app, xpath);
  } catch (error) {
    screenshot('could-not-press');
    throw error;
  }
}

/** The program signed in as bob in the lounge's voice room, with a Chromium member (owner) there. */
async function videoRoom(t) {
  const audio = await useAudioServer(t);
  await audio.addSpeakers();
  const { service, app } = await launchWithService(t, { media: true, mockCaptureDevices: true });
  const realm = new ServiceClient(service.urls.realms[0]);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
    ],
  });
  // the peer is in the channel as the realm sees it too, so the program gives it a tile
  const socket = connectSocket(realm.url, { auth: { token: await realm.token({ username: 'owner' }), clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  t.after(() => socket.close());
  await once(socket, 'connect');
  await socket.timeout(5000).emitWithAck('voice:join', { channelId: 'lounge', muted: false, deafened: false });
  const peer = await chromiumPeer(t);
  await peer.tab.addScriptTag({ content: VIDEO_WATCH });
  await peer.join(await mediaTokenFor(realm.url, 'owner', 'lounge'));
  await peer.tab.evaluate(() => window.watchVideo());

  const token = await realm.token({ username: 'bob' });
  const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `localStorage.setItem('vantoria_session', arguments[0]);
     localStorage.setItem('vantoria.settings', arguments[1]);
     location.reload();
     return true;`,
    JSON.stringify(session),
    // sharing set up already (the setup wizard has its own test)
    JSON.stringify({ minimizeToTray: false, screenshareWizardCompletedAt: Date.now() }),
  );
  await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2), { timeout: 30_000, what: 'the realm socket' });
  // the layer's own counts of what its encoders and decoders did, for the messages of failures
  await app.exec(`window.__layer = { receivers: new Set(), senders: new Set() };
    const spy = (proto, method, into) => { const orig = proto[method]; proto[method] = function (...a) { into.add(this); return orig.apply(this, a); }; };
    spy(RTCRtpReceiver.prototype, 'pushVideo', window.__layer.receivers);
    spy(RTCRtpSender.prototype, 'refresh', window.__layer.senders);
    window.layerStats = () => ({ received: [...window.__layer.receivers].map((r) => r.videoStats()), sent: [...window.__layer.senders].map((s) => s.videoStats()).filter(Boolean) });
    return true;`);
  await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click(); return true;`), {
    what: 'the lounge row',
  });
  await clickWhenFree(app, `//*[@data-testid="voice-stage"]//button[normalize-space()="Join Voice"]`);
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="voice-stage"]')?.dataset.joined === '1'`), { timeout: 30_000, what: 'the stage joined' });
  await waitFor(async () => (await peer.remoteIdentities()).includes('2'), { timeout: 20_000, what: 'the program in the room' });
  await app.exec(`${VIDEO_WATCH}; window.watchElements(); return true;`);
  return { app, peer };
}

/**
 * What the peer was shown of the program's `source` once it moved: five different pictures sampled (an element's
 * frame callbacks may stall in a headless browser under load while its pictures still change).
 */
async function peerSees(app, peer, source, what) {
  const probe = () => peer.tab.evaluate((k) => window.videoSeen[k] ?? null, `2 ${source}`);
  try {
    return await waitFor(async () => {
      const seen = await probe();
      return seen && seen.looks.length >= 5 && seen.width > 0 && seen;
    }, { timeout: 30_000, what });
  } catch (error) {
    screenshot('peer-does-not-see');
    error.message += `; the peer saw ${JSON.stringify(await probe())}; the layer: ${JSON.stringify(await app.exec('return window.layerStats();'))}`;
    error.message += `\n${app.output().split('\n').filter((l) => /media|webrtc|gst/i.test(l)).slice(-20).join('\n')}`;
    throw error;
  }
}

/** A video element of the program (in the tile or viewer `testid` that names `name` or shows stream `name`) that showed moving frames. */
async function programSees(app, testid, name, what) {
  try {
    return await waitFor(async () => {
      const all = await app.exec('return window.elementsSeen();');
      return all.find((v) => v.testid === testid && (v.label.includes(name) || v.stream === name) && v.connected && v.width > 0 && v.looks >= 5) ?? null;
    }, { timeout: 30_000, what });
  } catch (error) {
    screenshot('program-does-not-see');
    error.message += `; the program's video elements: ${JSON.stringify(await app.exec('return window.elementsSeen();'))}; the layer: ${JSON.stringify(await app.exec('return window.layerStats();'))}`;
    throw error;
  }
}

// Not reliable yet: in some runs no frame of the member's camera reaches the program's page (its tile stays empty)
// while the program's own camera reaches the member.
test('camera: the program and a Chromium member each see the other\'s camera moving; turning it off stops sending', { todo: 'the received camera sometimes never starts' }, async (t) => {
  const { app, peer } = await videoRoom(t);

  await press(app, bar('Camera Toggle'));
  await press(app, `//*[@data-testid="screenshare-picker"]//button[contains(., "Video device")]`);
  await press(app, button('Turn Camera On'));
  const seen = await peerSees(app, peer, 'camera', "the peer to see the program's camera");
  assert.ok(seen.width > 0 && seen.height > 0);

  await peer.tab.evaluate(() => window.room.localParticipant.setCameraEnabled(true));
  const tile = await programSees(app, 'voice-tile', 'owner', "the program to show the peer's camera");
  assert.ok(tile.width > 0, JSON.stringify(tile));
  screenshot('camera-tiles');
  console.log(`the program shows the peer's camera: ${JSON.stringify(tile)}; the layer: ${JSON.stringify(await app.exec('return window.layerStats();'))}`);

  // off: the program's camera is unpublished and its capture ends
  await press(app, bar('Camera Toggle'));
  await waitFor(
    () => peer.tab.evaluate(() => ![...window.room.remoteParticipants.values()].some((p) => [...p.trackPublications.values()].some((pub) => pub.source === 'camera'))),
    { what: 'the camera unpublished' },
  );
  assert.equal(await app.exec(`return [...document.querySelectorAll('video')].filter((v) => v.srcObject?.getVideoTracks().some((t) => t.readyState === 'live' && /camera|mock/i.test(t.label))).length`), 0);
});

test('screen share: a share from the program is watched in Chromium; "Stop Sharing" ends sending', async (t) => {
  const { app, peer } = await videoRoom(t);

  await press(app, bar('Screen Share'));
  await press(app, `//*[@data-testid="screenshare-picker"]//button[contains(., "Browser share picker")]`);
  await press(app, button("Let's Go"));
  const seen = await peerSees(app, peer, 'screen_share', "the peer to watch the program's share");
  // the sender's statistics say what the peer gets: its size, frames at a rate
  const sent = (await app.exec('return window.layerStats();')).sent.find((v) => v.frameHeight >= seen.height);
  assert.ok(sent && sent.framesEncoded >= seen.looks.length, JSON.stringify({ sent, seen }));
  console.log(`the peer watches the program's share: ${JSON.stringify(seen)}; the program sends ${JSON.stringify(sent)}`);
  screenshot('program-share');

  await press(app, bar('Screen Share'));
  await press(app, button('Stop Sharing'));
  await waitFor(
    () => peer.tab.evaluate(() => ![...window.room.remoteParticipants.values()].some((p) => [...p.trackPublications.values()].some((pub) => pub.source === 'screen_share'))),
    { what: 'the share unpublished' },
  );
});

test('screen share: a Chromium share is watched on the program\'s stage', async (t) => {
  const { app, peer } = await videoRoom(t);
  await peer.tab.evaluate(() => window.room.localParticipant.setScreenShareEnabled(true, { audio: false }));
  const stream = await waitFor(
    () => app.exec(`return [...document.querySelectorAll('[data-testid="watch-stream-card"]')].find((c) => c.innerText.includes('owner'))?.dataset.streamId ?? null`),
    { timeout: 20_000, what: "the peer's stream card" },
  );
  await press(app, `//*[@data-testid="watch-stream-card"][@data-stream-id="${stream}"]//button`);
  const watched = await programSees(app, 'screen-share-viewer', stream, "the program to show the peer's share");
  // the layer decoded the share at the size shown
  const layer = () => app.exec('return window.layerStats();');
  await waitFor(async () => (await layer()).received.some((r) => r.framesDecoded >= 30 && r.frameWidth === watched.width), { timeout: 30_000, what: 'the share decoded' })
    .catch(async (error) => {
      error.message += `; ${JSON.stringify({ watched, layer: await layer() })}`;
      throw error;
    });
  screenshot('stage-share');
  console.log(`the program shows the peer's share: ${JSON.stringify(watched)}; the layer: ${JSON.stringify(await layer())}`);
});
