// The voice channel's stage inside the program when the realm offers no media
// server: "Join Voice" reaches the realm and is given up at once; the stage
// says why, and no voice bar stays.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor } from './harness.mjs';
import { signIn } from './media.mjs';

test('"Join Voice" on the stage ends with the media text on the stage, no voice bar, and the realm sees the join then the leave', async (t) => {
  // the engine's mock capture devices, so that the microphone opens
  const { service, app } = await launchWithService(t, { mockCaptureDevices: true });
  const realm = new ServiceClient(service.urls.realms[0]);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
    ],
  });
  const token = await realm.token({ username: 'bob' });
  const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  await signIn(app, session);
  // the realm socket is up once it asked for the rooms
  await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2), { timeout: 30_000, what: 'the realm socket' });

  await waitFor(
    () => app.exec(`const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click(); return true;`),
    { what: 'the lounge row' },
  );
  await waitFor(
    () =>
      app.exec(`const b = [...document.querySelectorAll('[data-testid="voice-stage"] button')].find((x) => x.textContent === 'Join Voice');
        if (!b) return false; b.click(); return true;`),
    { what: 'the Join Voice button' },
  );
  const error = await waitFor(() => app.exec(`return document.querySelector('[data-testid="voice-stage"] [data-testid="voice-error"]')?.textContent ?? null`), {
    timeout: 30_000,
    what: 'the stage error',
  });
  assert.equal(error, 'LiveKit media is unavailable for this voice channel.');
  assert.equal(await app.exec(`return document.querySelectorAll('[data-testid="voice-floating-bar"]').length`), 0);
  assert.equal(await app.exec(`return document.querySelector('[data-testid="voice-stage"]').dataset.joined`), '0');

  const events = await waitFor(async () => {
    const seen = (await realm.socketEvents()).filter((e) => e.userId === 2 && ['voice:join', 'voice:leave'].includes(e.event)).map((e) => [e.event, e.payload?.channelId]);
    return seen.length >= 2 ? seen : null;
  }, { what: 'voice:join and voice:leave' });
  assert.deepEqual(events, [
    ['voice:join', 'lounge'],
    ['voice:leave', 'lounge'],
  ]);
  assert.deepEqual((await realm.control('GET', 'voice')).rooms, []);
});
