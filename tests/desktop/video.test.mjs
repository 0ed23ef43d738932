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
import { processTree, useAudioServer } from './audio.mjs';
import { clickWhenFree, launchWithService, waitFor } from './harness.mjs';
import { signIn } from './media.mjs';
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
  // sharing set up already (the setup wizard has its own test)
  await signIn(app, session, { screenshareWizardCompletedAt: Date.now() });
  await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2), { timeout: 30_000, what: 'the realm socket' });
  // the layer's own counts of what its encoders and decoders did, for the messages of failures
  await app.exec(`window.__layer = { receivers: new Set(), senders: new Set() };
    const spy = (proto, method, into) => { const orig = proto[method]; proto[method] = function (...a) { into.add(this); return orig.apply(this, a); }; };
    spy(RTCRtpReceiver.prototype, 'pushVideo', window.__layer.receivers);
    spy(RTCRtpSender.prototype, 'refresh', window.__layer.senders);
    window.layerStats = () => ({ received: [...window.__layer.receivers].map((r) => r.videoStats()), sent: [...window.__layer.senders].map((s) => s.videoStats()).filter(Boolean) });
    // the peer connections the media room makes, for the RTP counters in the messages of failures
    const Made = window.RTCPeerConnection;
    window.__layer.connections = [];
    window.RTCPeerConnection = class extends Made { constructor(...a) { super(...a); window.__layer.connections.push(this); } };
    return true;`);
  await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click(); return true;`), {
    what: 'the lounge row',
  });
  await clickWhenFree(app, `//*[@data-testid="voice-stage"]//button[normalize-space()="Join Voice"]`);
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="voice-stage"]')?.dataset.joined === '1'`), { timeout: 30_000, what: 'the stage joined' });
  await waitFor(async () => (await peer.remoteIdentities()).includes('2'), { timeout: 20_000, what: 'the program in the room' });
  await app.exec(`${VIDEO_WATCH}; window.watchElements(); return true;`);
  return { app, peer, audio };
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

/** The RTP counters and transceivers of the program's open peer connections (for the messages of failures). */
const RTP_COUNTERS = `const done = arguments[arguments.length - 1];
  Promise.all(window.__layer.connections.filter((pc) => pc.connectionState !== 'closed').map(async (pc) => ({
    transceivers: pc.getTransceivers().map((t) => [t.mid, t.receiver.track.kind, t.currentDirection, t.receiver.track.id]),
    rtp: [...(await pc.getStats()).values()].filter((s) => /-rtp$/.test(s.type)).map((s) => [s.type, s.kind, s.ssrc, s.packetsReceived ?? s.packetsSent]),
  }))).then(done, (e) => done(String(e)));`;

/**
 * A video element of the program (in the tile or viewer `testid` that names `name` or shows stream `name`; in the
 * stream pop-out when `popout`) that showed moving frames.
 */
async function programSees(app, testid, name, what, { popout = false } = {}) {
  try {
    return await waitFor(async () => {
      const all = await app.exec('return window.elementsSeen();');
      return all.find((v) => v.testid === testid && v.popout === popout && (v.label.includes(name) || v.stream === name) && v.connected && v.width > 0 && v.looks >= 5) ?? null;
    }, { timeout: 30_000, what });
  } catch (error) {
    screenshot('program-does-not-see');
    error.message += `; the program's video elements: ${JSON.stringify(await app.exec('return window.elementsSeen();'))}; the layer: ${JSON.stringify(await app.exec('return window.layerStats();'))}`;
    error.message += `; RTP: ${JSON.stringify(await app.execAsync(RTP_COUNTERS).catch((e) => String(e)))}`;
    error.message += `\n${app.output().split('\n').filter((l) => /media|webrtc|gst/i.test(l)).slice(-30).join('\n')}`;
    throw error;
  }
}

test('camera: the program and a Chromium member each see the other\'s camera moving; turning it off stops sending', async (t) => {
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

/** Starts a browser share from the voice bar. */
async function startShare(app) {
  await press(app, bar('Screen Share'));
  await press(app, `//*[@data-testid="screenshare-picker"]//button[contains(., "Browser share picker")]`);
  await press(app, button("Let's Go"));
}

/** Whether the peer sees a published share of the program. */
const peerHasShare = (peer) => peer.tab.evaluate(() => [...window.room.remoteParticipants.values()].some((p) => p.identity === '2' && [...p.trackPublications.values()].some((pub) => pub.source === 'screen_share')));

/** The program's live video tracks that its layer sends (capture still running and encoded). */
const liveSentVideo = (app) => app.exec(`return [...window.__layer.senders].filter((s) => s.track?.kind === 'video' && s.track.readyState === 'live' && s.videoStats()).length`);

test('screen share: a share from the program is watched in Chromium; its button, the track ending and leaving each end sending', async (t) => {
  const { app, peer } = await videoRoom(t);

  await startShare(app);
  const seen = await peerSees(app, peer, 'screen_share', "the peer to watch the program's share");
  // the sender's statistics say what the peer gets: its size, frames at a rate
  const sent = (await app.exec('return window.layerStats();')).sent.find((v) => v.frameHeight >= seen.height);
  assert.ok(sent && sent.framesEncoded >= seen.looks.length, JSON.stringify({ sent, seen }));
  // the program's own viewer of the share: its target is what the peer gets (the height) at the rate the sender is
  // held to; what it shows of the capture is measured (size and a rate)
  const badges = await waitFor(() => app.exec(`const v = [...document.querySelectorAll('[data-testid="screen-share-viewer"]')].find((e) => !e.closest('[data-testid="stream-popout"]'));
    if (!v) return null;
    v.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
    const text = v.querySelector('[data-testid="screen-share-badges"]')?.innerText ?? '';
    return /Received \\d+p \\d+/.test(text) ? text : null;`), { timeout: 20_000, what: "the program's viewer of its share measuring" });
  const encodings = await app.exec(`return [...window.__layer.senders].filter((s) => s.track?.kind === 'video' && s.videoStats()).flatMap((s) => s.getParameters().encodings)`);
  const top = encodings.filter((e) => e.active !== false).sort((a, b) => (a.scaleResolutionDownBy ?? 1) - (b.scaleResolutionDownBy ?? 1))[0];
  const [, targetHeight, targetFps] = /Target (\d+)p (\d+)/.exec(badges) ?? [];
  const [, shownHeight, shownFps] = /Received (\d+)p (\d+)/.exec(badges) ?? [];
  const facts = JSON.stringify({ badges, seen, sent, encodings });
  assert.equal(Number(targetHeight), seen.height, facts);
  if (top?.maxFramerate) assert.equal(Number(targetFps), top.maxFramerate, facts);
  assert.equal(Number(shownHeight), sent.source.height, facts);
  assert.ok(Number(shownFps) > 0, facts);
  console.log(`the peer watches the program's share: ${JSON.stringify(seen)}; the program sends ${JSON.stringify(sent)}; the program's viewer: ${JSON.stringify(badges)}; the layers: ${JSON.stringify(encodings)}`);
  screenshot('program-share');

  // its button
  await press(app, bar('Screen Share'));
  await press(app, button('Stop Sharing'));
  await waitFor(async () => !(await peerHasShare(peer)), { what: 'the share unpublished' });
  await waitFor(async () => (await liveSentVideo(app)) === 0, { what: 'the capture stopped and no longer encoded' });

  // the capture ending (as when the system stops it)
  await startShare(app);
  await waitFor(() => peerHasShare(peer), { timeout: 20_000, what: 'the share published again' });
  await app.exec(`const live = [...window.__layer.senders].map((s) => s.track).filter((tr) => tr?.kind === 'video' && tr.readyState === 'live');
    for (const tr of live) { tr.stop(); tr.dispatchEvent(new Event('ended')); }
    return live.length;`);
  await waitFor(async () => !(await peerHasShare(peer)), { what: 'the share unpublished once its track ended' });
  assert.equal(await liveSentVideo(app), 0);

  // leaving the channel
  await startShare(app);
  await waitFor(() => peerHasShare(peer), { timeout: 20_000, what: 'the share published a third time' });
  await press(app, bar('Leave'));
  await waitFor(async () => !(await peer.remoteIdentities()).includes('2'), { what: 'the program gone from the room' });
  await waitFor(async () => (await liveSentVideo(app)) === 0, { what: 'the capture stopped on leaving' });
  assert.equal(await app.exec(`return [...window.__layer.senders].filter((s) => s.track?.kind === 'video' && s.track.readyState === 'live').length`), 0);
});

test('screen share: a Chromium share with its sound is watched on the program\'s stage and in the pop-out', async (t) => {
  const { app, peer, audio } = await videoRoom(t);
  await peer.tab.evaluate(async () => {
    await window.room.localParticipant.setScreenShareEnabled(true, { audio: false });
    // the share's sound: Chromium's fake display capture has none, so its fake microphone stands in
    const [sound] = (await navigator.mediaDevices.getUserMedia({ audio: true })).getAudioTracks();
    await window.room.localParticipant.publishTrack(sound, { source: LivekitClient.Track.Source.ScreenShareAudio, name: 'vantoria:screen-share-audio:system' });
  });
  const stream = await waitFor(
    () => app.exec(`return [...document.querySelectorAll('[data-testid="watch-stream-card"]')].find((c) => c.innerText.includes('owner'))?.dataset.streamId ?? null`),
    { timeout: 30_000, what: "the peer's stream card" },
  ).catch(async (error) => {
    screenshot('no-stream-card');
    const published = await peer.tab.evaluate(() => [...window.room.localParticipant.trackPublications.values()].map((p) => [p.source, p.trackSid, p.track?.mediaStreamTrack?.readyState ?? null]));
    error.message += `; the peer publishes ${JSON.stringify(published)}; the program's RTP: ${JSON.stringify(await app.execAsync(RTP_COUNTERS).catch((e) => String(e)))}`;
    error.message += `\n${app.output().split('\n').filter((l) => /media|webrtc|gst/i.test(l)).slice(-30).join('\n')}`;
    throw error;
  });
  await press(app, `//*[@data-testid="watch-stream-card"][@data-stream-id="${stream}"]//button`);
  const watched = await programSees(app, 'screen-share-viewer', stream, "the program to show the peer's share");
  // the layer decoded the share at the size shown
  const layer = () => app.exec('return window.layerStats();');
  await waitFor(async () => (await layer()).received.some((r) => r.framesDecoded >= 30 && r.frameWidth === watched.width), { timeout: 30_000, what: 'the share decoded' })
    .catch(async (error) => {
      error.message += `; ${JSON.stringify({ watched, layer: await layer() })}`;
      throw error;
    });
  // the share's sound plays in the viewer: its controls offer muting it, and the media service plays it
  const heard = await waitFor(async () => {
    const level = await app.exec(`const v = [...document.querySelectorAll('[data-testid="screen-share-viewer"]')].find((e) => e.dataset.streamId === arguments[0] && !e.closest('[data-testid="stream-popout"]'));
      if (!v) return null;
      v.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
      const track = v.querySelector('audio')?.srcObject?.getAudioTracks()[0];
      if (!track || !v.innerText.includes('Mute stream audio')) return null;
      const transceiver = window.__layer.connections.flatMap((pc) => pc.getTransceivers()).find((t) => t.receiver.track.id === track.id);
      return transceiver?.audioOutput?.level ?? null;`, stream);
    if (!(level > 0)) return null;
    const played = (await audio.playbackStreams(processTree(app.pid))).filter((s) => s.binary === 'vantoria-media');
    return played.length > 0 ? { level, streams: played.length } : null;
  }, { timeout: 30_000, what: "the share's sound in the viewer" });
  screenshot('stage-share');
  console.log(`the program shows the peer's share: ${JSON.stringify(watched)}; its sound: ${JSON.stringify(heard)}; the layer: ${JSON.stringify(await layer())}`);

  // away from the stage, the watched share plays on in the pop-out
  await press(app, `//*[@data-testid="channel-row-general"]//button`);
  const popped = await programSees(app, 'screen-share-viewer', stream, "the pop-out to show the peer's share", { popout: true });
  assert.equal(popped.width, watched.width);
  screenshot('popout-share');
});
