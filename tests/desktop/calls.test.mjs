// A direct call inside the program with no media server to reach: a call
// accepted from a peer on the central socket shows that its media is
// unavailable; "End Call" tells the peer the call ended; closing the window
// then asks nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { test } from 'node:test';
import { createRequire } from 'node:module';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, clickWhenFree } from './harness.mjs';

// the socket client the test service installs
const { io: connect } = createRequire(new URL('../service/package.json', import.meta.url))('socket.io-client');

const X11 = join(import.meta.dirname, 'x11.py');
const visibleMain = () => execFileSync('python3', [X11, 'visible', 'Vantoria']).toString().trim().split('\n').filter(Boolean);
const bodyHas = (app, text) => app.exec(`return document.body.innerText.includes(${JSON.stringify(text)})`);

test('a call accepted from a socket peer: media unavailable, "End Call" reaches the peer, closing asks nothing', async (t) => {
  // accepting opens the microphone first: the engine's mock one stands in for an audio server's
  const { service, app } = await launchWithService(t, { realms: 0, mockCaptureDevices: true });
  const central = new ServiceClient(service.urls.central);
  await central.seed({ users: [{ username: 'bob', profile: { displayName: 'Bob' } }] });
  const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const users = (await central.control('GET', 'data')).users;
  const alice = users.find((u) => u.username === 'alice');

  // the program signed in as Alice
  const token = await central.token({ username: 'alice' });
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `localStorage.setItem('vantoria_session', arguments[0]); location.reload(); return true;`,
    JSON.stringify({ token, user: { id: alice.id, username: 'alice', accountType: 'central' }, syncKey: alice.syncKey }),
  );
  await waitFor(async () => (await central.socketEvents('dm:register')).some((e) => e.userId === alice.id), { timeout: 30_000, what: 'the program on the central socket' });

  // Bob calls from a plain socket
  const bob = connect(service.urls.central, { auth: { token: await central.token({ username: 'bob' }), clientType: 'web' }, transports: ['websocket'], reconnection: false });
  t.after(() => bob.close());
  await once(bob, 'connect');
  const initiated = once(bob, 'call:initiated');
  bob.emit('call:initiate', { conversationId, mediaType: 'audio', privacyMode: false });
  const [{ callId }] = await initiated;
  const accepted = once(bob, 'call:accepted');

  await clickWhenFree(app, "//button[@data-testid='incoming-call-card']");
  // the card opens the conversation
  await waitFor(() => app.find("//*[@data-testid='dm-conversation']"), { what: 'the conversation' });
  await clickWhenFree(app, "//*[@data-testid='incoming-call-bar']//button[normalize-space(.)='Accept']");
  assert.deepEqual((await accepted)[0], { callId });
  await waitFor(() => bodyHas(app, 'LiveKit media is unavailable for this call.'), { timeout: 30_000, what: 'the media notice' });

  const ended = once(bob, 'call:ended');
  await clickWhenFree(app, "//*[@data-testid='direct-call']//button[normalize-space(.)='End Call']");
  const [end] = await ended;
  assert.equal(end.callId, callId);
  assert.equal(end.reason, 'ended');

  const [win] = visibleMain();
  assert.ok(win, 'main window');
  assert.equal(await bodyHas(app, 'Close Vantoria While In Call?'), false);
  execFileSync('python3', [X11, 'close', win]);
  await waitFor(() => visibleMain().length === 0, { what: 'the main window to close' });
});
