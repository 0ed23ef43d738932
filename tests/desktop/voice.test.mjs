// Voice inside the program, with real media: a realm's voice channel on the
// real media server, a Chromium member in the same room, and the program on a
// real audio server (its microphone a tone, its speakers recorded). What each
// side hears is measured; the controls change the measured levels; leaving
// leaves no recording stream and no media service connection behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { mediaTokenFor } from '../media/harness.mjs';
import { processTree } from './audio.mjs';
import { freePort, waitFor } from './harness.mjs';
import { click, mediaProgram, peerHears, PEER_TONE, programState, signIn, speakersHear } from './media.mjs';
import { chromiumPeer, joinRealmVoice } from './peer.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const visibleMain = () => execFileSync('python3', [X11, 'visible', 'Vantoria']).toString().trim().split('\n').filter(Boolean);

const bar = (part) => `[data-debug-name="Voice Floating Bar: ${part}"]`;
/** The stage's text, as a page expression for failure messages. */
const STAGE = `(document.querySelector('[data-testid="voice-stage"]')?.innerText ?? '').replace(/\\s+/g, ' ')`;

/** The program, signed in as bob on a realm with a voice channel, a Chromium member, the audio server's devices. */
async function voiceRoom(t, { settings = {}, rejoin = null } = {}) {
  const program = await mediaProgram(t);
  const realm = new ServiceClient(program.service.urls.realms[0]);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
    ],
  });
  const peer = await chromiumPeer(t, { tone: PEER_TONE });
  await joinRealmVoice(t, realm.url, await realm.token({ username: 'owner' }), 'lounge');
  await peer.join(await mediaTokenFor(realm.url, 'owner', 'lounge'));

  const token = await realm.token({ username: 'bob' });
  const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  const stored = rejoin
    ? { 'vantoria.realtimeReconnect.v1': JSON.stringify({ kind: 'voice', serverUrl: realm.url, channelId: 'lounge', channelName: 'Lounge', userId: '2', savedAt: Date.now(), ...rejoin }) }
    : {};
  await signIn(program.app, session, settings, stored);
  return { ...program, realm, peer };
}

async function joinFromStage(app, realm) {
  await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2), { timeout: 30_000, what: 'the realm socket' });
  await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click(); return true;`), {
    what: 'the lounge row',
  });
  await waitFor(
    () =>
      app.exec(`const b = [...document.querySelectorAll('[data-testid="voice-stage"] button')].find((x) => x.textContent === 'Join Voice');
        if (!b) return false; b.click(); return true;`),
    { what: 'the Join Voice button' },
  ).catch(async (error) => {
    error.message += `; the stage: ${await app.exec(`return (document.querySelector('[data-testid="voice-stage"]')?.outerHTML ?? 'none').replace(/class="[^"]*"/g, '').slice(0, 1500)`)}`;
    throw error;
  });
}

/** The program's media services (its children named so). */
const mediaPids = (app) =>
  processTree(app.pid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'vantoria-media';
    } catch {
      return false;
    }
  });

/** Waits until the program's speakers carry the peer's tone (`heard`) or nothing of it. */
const speakersHearPeer = (room, heard, what) => speakersHear(room, heard, what, { page: STAGE });

/** The peer's listen volume in percent, through its tile's context menu. */
async function setListenVolume(app, percent) {
  await waitFor(
    () =>
      app.exec(`const tiles = [...document.querySelectorAll('[data-testid="voice-tile"]')];
        const tile = tiles.find((x) => x.textContent.includes('owner'));
        if (!tile) return false;
        const box = tile.getBoundingClientRect();
        tile.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 10, clientY: box.y + 10 }));
        return true;`),
    { what: "the peer's tile" },
  );
  await waitFor(
    () =>
      app.exec(`const input = document.querySelector('[data-testid="listen-volume-popover"] input[type="range"]');
        if (!input) return false;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(arguments[0]));
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new Event('change', { bubbles: true }));
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        return true;`, percent),
    { what: 'the listen volume slider' },
  );
}

/** The peer's tone on the speakers, over two seconds. */
const peerLevel = (speakers) => speakers.steadyLevel(2000, PEER_TONE);

test('in a voice channel the program and a Chromium member hear each other; mute, deafen and listen volumes change what is measured; leaving leaves nothing behind', async (t) => {
  const overlayPort = await freePort();
  const room = await voiceRoom(t, {
    settings: { voiceDebugConsoleEnabled: true, obsOverlayEnabled: true, obsOverlayPort: overlayPort },
  });
  const { audio, speakers, app, realm, peer, home, programPids } = room;
  await joinFromStage(app, realm);
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="voice-stage"]')?.dataset.joined === '1'`), {
    timeout: 30_000,
    what: 'the stage joined',
  });

  await speakersHearPeer(room, true, 'the program to play the peer');
  await peerHears(peer, true, 'the peer to hear the program');
  assert.deepEqual(await peer.remoteIdentities(), ['2']);
  // the program records the audio server's microphone, not a mock device
  assert.deepEqual((await audio.recordingStreams(programPids())).map((s) => s.device), ['microphone']);
  // the media service plays what it receives itself: one stream of its own, the peer's
  const serviceStreams = async () => (await audio.playbackStreams(programPids())).filter((s) => s.binary === 'vantoria-media');
  assert.equal((await serviceStreams()).length, 1, JSON.stringify(await audio.playbackStreams(programPids())));

  // mute: the peer hears silence; unmute: the program again
  await click(app, bar('Mute Toggle'));
  await peerHears(peer, false, 'silence at the peer while muted');
  await click(app, bar('Mute Toggle'));
  await peerHears(peer, true, 'the program again after unmuting');

  // deafen: nothing of the room is played; undeafen: the peer again
  await click(app, bar('Deafen Toggle'));
  await speakersHearPeer(room, false, 'nothing played while deafened');
  await click(app, bar('Deafen Toggle'));
  await speakersHearPeer(room, true, 'the peer again after undeafening');

  // listen volumes: 100 % plays the peer at its level, 200 % twice as loud, 0 % not at all
  await setListenVolume(app, 100);
  await new Promise((r) => setTimeout(r, 500));
  const at100 = await peerLevel(speakers);
  await setListenVolume(app, 200);
  await new Promise((r) => setTimeout(r, 500));
  const at200 = await peerLevel(speakers);
  if (!(at100 > 0.02)) assert.fail(`the peer at 100 %: ${at100}; ${await programState(room, STAGE)}`);
  assert.ok(at200 / at100 > 1.7 && at200 / at100 < 2.3, `200 % against 100 %: ${at200} / ${at100}`);
  await setListenVolume(app, 0);
  await speakersHearPeer(room, false, 'nothing of the peer at 0 %');
  await setListenVolume(app, 100); // it is kept for the next join

  // the overlay endpoint and the voice debug log follow the real state
  const overlay = await waitFor(async () => {
    try {
      const state = await (await fetch(`http://127.0.0.1:${overlayPort}/`)).json();
      return state.inVoice ? state : null;
    } catch {
      return null;
    }
  }, { what: 'the overlay in voice' });
  assert.deepEqual(overlay.users.map((u) => String(u.id ?? u.userId)).sort(), ['1', '2']);
  const log = join(home.env.XDG_DATA_HOME, 'app.vantoria.desktop', 'logs', 'voice-debug.log');
  await waitFor(() => {
    try {
      return readFileSync(log, 'utf8').includes('"connected"');
    } catch {
      return false;
    }
  }, { what: 'the connection in the voice debug log' });

  // leaving: no recording stream, no media connection of the program, and the peer is alone
  await click(app, bar('Leave'));
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await waitFor(async () => (await serviceStreams()).length === 0, { what: "no stream of the media service's" });
  await waitFor(async () => (await peer.remoteIdentities()).length === 0, { what: 'the peer alone in the room' });
  const events = (await realm.socketEvents()).filter((e) => e.userId === 2 && ['voice:join', 'voice:leave'].includes(e.event)).map((e) => e.event);
  assert.deepEqual(events, ['voice:join', 'voice:leave']);

  // idle, the media service ends on its own; joining again starts another one, with sound both ways
  const [idle] = mediaPids(app);
  assert.ok(idle, 'the media service is still there right after leaving');
  await waitFor(() => !mediaPids(app).includes(idle), { timeout: 25_000, what: 'the idle media service to end' });
  await joinFromStage(app, realm);
  await speakersHearPeer(room, true, 'the peer after joining again');
  await peerHears(peer, true, 'the program after joining again');
  await click(app, bar('Leave'));
  await waitFor(async () => (await peer.remoteIdentities()).length === 0, { what: 'the peer alone again' });

  // closing the window asks nothing once out of voice, and the window goes
  const [win] = visibleMain();
  execFileSync('python3', [X11, 'close', win]);
  await waitFor(() => visibleMain().length === 0, { what: 'the main window to close' });
});

test('a stored voice channel is joined again at start; the media service killed mid-call comes back with sound; after the media server restarts, joining again has sound', async (t) => {
  const room = await voiceRoom(t, { rejoin: {}, settings: { voiceDebugConsoleEnabled: true } });
  const { app, peer, service, home } = room;
  const debugLog = () => {
    try {
      return readFileSync(join(home.env.XDG_DATA_HOME, 'app.vantoria.desktop', 'logs', 'voice-debug.log'), 'utf8');
    } catch {
      return '';
    }
  };
  await speakersHearPeer(room, true, 'the rejoined channel to play the peer').catch((error) => {
    console.log(debugLog().split('\n').slice(-30).join('\n'));
    throw error;
  });
  await peerHears(peer, true, 'the peer to hear the rejoined program');

  // the media service dies: the client reconnects through a new one, with sound within 5 s
  const [first] = mediaPids(app);
  process.kill(first, 'SIGKILL');
  const killedAt = Date.now();
  await waitFor(() => mediaPids(app).some((pid) => pid !== first), { timeout: 5_000, what: 'a new media service' });
  await speakersHearPeer(room, true, 'the peer again after the media service died');
  await peerHears(peer, true, 'the program again after the media service died');
  const back = Date.now() - killedAt;
  assert.ok(back < 5_000 + 2_000, `sound came back after ${back} ms`);

  // the media server restarts: its goodbye leaves the session disconnected, as in a browser; leaving and joining
  // again has sound both ways
  await service.restartMedia();
  await peer.join(await mediaTokenFor(service.urls.realms[0], 'owner', 'lounge'));
  await click(app, bar('Leave'));
  await joinFromStage(app, room.realm);
  await speakersHearPeer(room, true, 'the peer again after the media server restarted').catch((error) => {
    console.log(debugLog().split('\n').slice(-30).join('\n'));
    throw error;
  });
  await peerHears(peer, true, 'the program again after the media server restarted');
  assert.equal(await app.exec(`return document.querySelectorAll('[data-testid="voice-error"]').length`), 0);
});

test('push to talk: the peer hears the program only while "PTT" is held', async (t) => {
  const room = await voiceRoom(t, { settings: { voiceInputMode: 'push_to_talk' } });
  const { app, realm, peer } = room;
  await joinFromStage(app, realm);
  await speakersHearPeer(room, true, 'the program to play the peer');
  await peerHears(peer, false, 'silence at the peer while nothing is held');
  const press = (type) =>
    app.exec(
      `const b = document.querySelector(arguments[0]); if (!b) return false;
       b.dispatchEvent(new PointerEvent(arguments[1], { bubbles: true, button: 0, pointerId: 1, pointerType: 'mouse' }));
       return true;`,
      bar('Push To Talk'),
      type,
    );
  await waitFor(() => press('pointerdown'), { what: 'the PTT button' });
  await peerHears(peer, true, 'the peer to hear the program while PTT is held');
  await press('pointerup');
  await peerHears(peer, false, 'silence at the peer once PTT is released');
});
