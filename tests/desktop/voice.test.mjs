// Voice inside the program: its engine has no WebRTC, so a voice join (here
// the rejoin of a stored voice channel at start) reaches the realm and is
// given up at once: "voice:join" then "voice:leave", the voice debug log has
// the failure, the overlay says nobody is in voice, and closing asks nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { freePort, launchWithService, waitFor } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const visibleMain = () => execFileSync('python3', [X11, 'visible', 'Vantoria']).toString().trim().split('\n').filter(Boolean);

test('a stored voice channel is joined at start and given up at once: the realm sees the join and the leave; the overlay says not in voice; closing asks nothing', async (t) => {
  // the engine's mock capture devices, so that the microphone opens
  const { service, home, app } = await launchWithService(t, { mockCaptureDevices: true });
  const realm = new ServiceClient(service.urls.realms[0]);

  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
    ],
  });
  const token = await realm.token({ username: 'bob' });
  const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  const overlayPort = await freePort();
  const rejoin = { kind: 'voice', serverUrl: realm.url, channelId: 'lounge', channelName: 'Lounge', userId: '2', savedAt: Date.now() };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `localStorage.setItem('vantoria_session', arguments[0]);
     localStorage.setItem('vantoria.settings', arguments[1]);
     localStorage.setItem('vantoria.realtimeReconnect.v1', arguments[2]);
     location.reload();
     return true;`,
    JSON.stringify(session),
    JSON.stringify({ voiceDebugConsoleEnabled: true, obsOverlayEnabled: true, obsOverlayPort: overlayPort, minimizeToTray: false }),
    JSON.stringify(rejoin),
  );

  const voiceEvents = async () =>
    (await realm.socketEvents()).filter((e) => e.userId === 2 && ['voice:join', 'voice:leave'].includes(e.event)).map((e) => [e.event, e.payload?.channelId]);
  const seen = await waitFor(async () => {
    const events = await voiceEvents();
    return events.length >= 2 ? events : null;
  }, { timeout: 30_000, what: 'voice:join and voice:leave' }).catch(async (e) => {
    console.log(JSON.stringify((await realm.socketEvents()).map((x) => x.event)));
    console.log(await app.exec(`return [localStorage.getItem('vantoria.realtimeReconnect.v1'), document.body.innerText.slice(0, 800)]`));
    throw e;
  });
  assert.deepEqual(seen, [
    ['voice:join', 'lounge'],
    ['voice:leave', 'lounge'],
  ]);
  // nobody stays in the realm's room
  assert.deepEqual((await realm.control('GET', 'voice')).rooms, []);

  const log = join(home.env.XDG_DATA_HOME, 'app.vantoria.desktop', 'logs', 'voice-debug.log');
  const text = await waitFor(() => {
    try {
      const body = readFileSync(log, 'utf8');
      return body.includes('join voice failed') ? body : null;
    } catch {
      return null;
    }
  }, { what: 'the voice debug log' });
  assert.match(text, /join voice failed/);

  // the overlay endpoint: nobody in voice
  const overlay = await waitFor(async () => {
    try {
      return await (await fetch(`http://127.0.0.1:${overlayPort}/`)).json();
    } catch {
      return null;
    }
  }, { what: 'the overlay endpoint' });
  assert.equal(overlay.inVoice, false);
  assert.deepEqual(overlay.users, []);

  // closing the window asks nothing (no voice session is left) and the window goes
  const [win] = visibleMain();
  assert.ok(win, 'main window');
  assert.equal((await app.exec('return document.body.innerText;')).includes('Close Vantoria While In Call?'), false);
  execFileSync('python3', [X11, 'close', win]);
  await waitFor(() => visibleMain().length === 0, { what: 'the main window to close' });
});
