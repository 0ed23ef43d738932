import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests, waitFor } from './testing.mjs';

const { R } = await serviceForTests();

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const open = (token) => connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });

test('history pages oldest first with an exclusive `before` in seconds', async () => {
  const bob = await login('bob', 'bob-pass1');
  await call(`${R}/__test/messages`, json({ channelId: 'general', count: 120, startAt: 1000 }));
  const first = (await call(`${R}/api/messages/general?limit=50`, bearer(bob))).body;
  assert.deepEqual([first.length, first[0].created_at, first.at(-1).created_at], [50, 1070, 1119]);
  const older = (await call(`${R}/api/messages/general?limit=50&before=1070`, bearer(bob))).body;
  assert.deepEqual([older[0].created_at, older.at(-1).created_at], [1020, 1069]);
  const last = (await call(`${R}/api/messages/general?limit=50&before=1020`, bearer(bob))).body;
  assert.equal(last.length, 20);
  // `limit` is honoured up to 1,000 (a crowded second is paged with larger limits)
  await call(`${R}/__test/messages`, json({ channelId: 'general', count: 1200, startAt: 2000, step: 0 }));
  assert.equal((await call(`${R}/api/messages/general?limit=800&before=2001`, bearer(bob))).body.length, 800);
  assert.equal((await call(`${R}/api/messages/general?limit=5000&before=2001`, bearer(bob))).body.length, 1000);
  await call(`${R}/__test/seed`, json({ channels: [{ id: 'general', name: 'general', type: 'basic', position: 0, effectiveByUser: { 2: 0 } }] }));
  assert.equal((await call(`${R}/api/messages/general?limit=50`, bearer(bob))).status, 403);
  assert.equal((await call(`${R}/api/channels`, bearer(bob))).body[0].effective_permissions, 0);
});

test('a send is broadcast with its nonce; dropped sends get no answer; scheduled sends go to the author only', async () => {
  const bob = open(await login('bob', 'bob-pass1'));
  const owner = open(await login('owner', 'owner-pass'));
  await Promise.all([once(bob, 'connect'), once(owner, 'connect')]);
  const seen = once(owner, 'message:new');
  bob.emit('message:send', { channelId: 'general', content: 'hi', attachments: [], client_nonce: 'n_1', scheduled_at: null });
  const [message] = await seen;
  assert.deepEqual([message.content, message.client_nonce, message.username, message.channel_id], ['hi', 'n_1', 'bob', 'general']);

  await call(`${R}/__test/message-sends`, json({ drop: 1 }));
  const acks = [];
  bob.emit('message:send', { channelId: 'general', content: 'lost', client_nonce: 'n_2' }, (a) => acks.push(a));
  const again = once(bob, 'message:new');
  bob.emit('message:send', { channelId: 'general', content: 'kept', client_nonce: 'n_2' }, (a) => acks.push(a));
  assert.equal((await again)[0].content, 'kept');
  assert.equal(acks.length, 1);

  // the owner may still be receiving "kept"; wait for this send's own broadcast
  const voice = new Promise((resolve) => owner.on('message:new', (m) => m.client_nonce === 'n_3' && resolve([m])));
  const attachment = { url: '/uploads/chat-1.webm', mime: 'audio/webm', size: 8 };
  bob.emit('message:send', { channelId: 'general', content: '', attachments: [attachment], client_nonce: 'n_3', voice_expires_at: 1_900_000_000_000 });
  const [spoken] = await voice;
  assert.deepEqual([spoken.attachments, spoken.voice_expires_at], [[attachment], 1_900_000_000_000]);
  const history = (await call(`${R}/api/messages/general`, bearer(await login('bob', 'bob-pass1')))).body;
  assert.equal(history.find((m) => m.client_nonce === 'n_3').voice_expires_at, 1_900_000_000_000);

  const scheduled = once(bob, 'message:scheduled');
  bob.emit('message:send', { channelId: 'general', content: 'later', scheduled_at: 2_000_000_000 });
  assert.equal((await scheduled)[0].scheduled_at, 2_000_000_000);
  const typing = once(owner, 'typing:update');
  bob.emit('typing:start', { channelId: 'general' });
  assert.deepEqual((await typing)[0], { userId: 2, username: 'bob', typing: true });
  bob.close();
  owner.close();
});

test('channels and categories: managers only, positions, prefs and pins', async () => {
  const bob = await login('bob', 'bob-pass1');
  const owner = await login('owner', 'owner-pass');
  assert.equal((await call(`${R}/api/channels`, bearer(bob, json({ name: 'x' })))).status, 403);
  const made = (await call(`${R}/api/channels`, bearer(owner, json({ name: 'New Room', type: 'basic', categoryId: null, allowDisplayName: false })))).body;
  assert.equal(made.name, 'new-room');
  for (const [position, id] of [made.id, 'general'].entries()) await call(`${R}/api/channels/${id}`, bearer(owner, json({ position }, 'PATCH')));
  assert.deepEqual((await call(`${R}/api/channels`, bearer(bob))).body.map((c) => c.id), [made.id, 'general', 'rules']);
  const cat = (await call(`${R}/api/categories`, bearer(owner, json({ name: 'Text' })))).body;
  await call(`${R}/api/channels/general`, bearer(owner, json({ categoryId: cat.id }, 'PATCH')));
  await call(`${R}/api/categories/${cat.id}`, bearer(owner, { method: 'DELETE' }));
  assert.equal((await call(`${R}/api/channels`, bearer(bob))).body.find((c) => c.id === 'general').category_id, null);
  assert.deepEqual((await call(`${R}/api/channels/general/prefs`, bearer(bob, json({ muted: true }, 'PATCH')))).body, { ok: true, muted: true, lastReadAt: null });
  const { ids } = (await call(`${R}/__test/messages`, json({ count: 1 }))).body;
  await call(`${R}/api/channels/general/pins`, bearer(bob, json({ messageId: ids[0] })));
  assert.equal((await call(`${R}/api/channels/general/pins`, bearer(bob))).body[0].message_id, ids[0]);
  assert.deepEqual((await call(`${R}/api/channels/general/settings`, bearer(bob))).body, { slowmode: 0 });
  assert.deepEqual((await call(`${R}/api/server`)).body.secureMode, { enabled: false, locked: false });
});

test('the poster posts at its rate through a restart: every message stored, the live ones broadcast', async () => {
  const bob = await login('bob', 'bob-pass1');
  const socket = open(bob);
  await once(socket, 'connect');
  const seen = [];
  socket.on('message:new', (m) => seen.push(m.content));
  await call(`${R}/__test/poster`, json({ channelId: 'general', count: 60, perSecond: 200, username: 'owner', prefix: 'p' }));
  await waitFor(() => seen.length >= 5, { what: 'live posts' });
  await call(`${R}/__test/restart`, json({ downMs: 100 }));
  const state = await waitFor(async () => {
    const s = (await call(`${R}/__test/poster`)).body;
    return !s.running && s;
  }, { what: 'the poster to end' });
  socket.close();
  assert.equal(state.posted, 60);
  assert.deepEqual(state.times, [...state.times].sort((a, b) => a - b));
  // paced: 60 at 200 a second take at least 295 ms
  assert.ok(state.times.at(-1) - state.times[0] >= 290);
  const stored = (await call(`${R}/api/messages/general?limit=1000`, bearer(bob))).body.filter((m) => m.content.startsWith('p '));
  assert.deepEqual(stored.map((m) => m.content), Array.from({ length: 60 }, (_, i) => `p ${i + 1}`));
  assert.deepEqual(stored.map((m) => m.id), state.ids);
  // progress only, without the times and ids
  assert.deepEqual((await call(`${R}/__test/poster?times=0`)).body, { posted: 60, count: 60, running: false, startedAt: state.startedAt });
  // the socket the restart closed saw only the posts before it
  assert.ok(seen.length >= 5 && seen.length < 60, `the closed socket saw ${seen.length}`);
});
