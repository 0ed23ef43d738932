// Voice inside the program: its engine has no WebRTC, so a voice join (here
// the rejoin of a stored voice channel at start) reaches the realm and is
// given up at once: "voice:join" then "voice:leave", and the voice debug log
// has the failure.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor } from './harness.mjs';

test('a stored voice channel is joined at start and given up at once: the realm sees the join and the leave', async (t) => {
  // --automation gives the engine mock capture devices, so the microphone opens
  const { service, home, app } = await launchWithService(t);
  const realm = new ServiceClient(service.urls.realms[0]);

  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
    ],
  });
  const token = await realm.token({ username: 'bob' });
  const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  const rejoin = { kind: 'voice', serverUrl: realm.url, channelId: 'lounge', channelName: 'Lounge', userId: '2', savedAt: Date.now() };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `localStorage.setItem('vantoria_session', arguments[0]);
     localStorage.setItem('vantoria.settings', arguments[1]);
     localStorage.setItem('vantoria.realtimeReconnect.v1', arguments[2]);
     location.reload();
     return true;`,
    JSON.stringify(session),
    JSON.stringify({ voiceDebugConsoleEnabled: true }),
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
});
