// The realm's voice side: joins with `you`, the roster and counts, own and
// moderator state, a second client of the same user, and the scripted answers
// of the media routes and "voice:join".
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests, waitFor } from './testing.mjs';

const { service, R } = await serviceForTests();
const realm = service.realms[0];

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const open = async (token) => {
  const s = connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  await once(s, 'connect');
  return s;
};
const ask = (socket, event, payload, ms = 2000) => socket.timeout(ms).emitWithAck(event, payload);
const collect = (socket, event) => {
  const seen = [];
  socket.on(event, (p) => seen.push(p));
  return seen;
};

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
  { id: 'stage', name: 'Stage', type: 'voice', position: 2 },
];

let sockets = [];
const client = async (username, password) => {
  const s = await open(await login(username, password));
  sockets.push(s);
  return s;
};

beforeEach(async () => {
  await call(`${R}/__test/seed`, json({ channels: CHANNELS }));
});
afterEach(() => {
  for (const s of sockets) s.close();
  sockets = [];
  realm.media = null;
});

describe('voice rooms', () => {
  test('a join answers the roster with `you`; the others hear of it, counts follow joins and leaves', async () => {
    const owner = await client('owner', 'owner-pass');
    const bob = await client('bob', 'bob-pass1');
    const joined = collect(owner, 'voice:user-joined');
    const counts = collect(owner, 'voice:room-count');
    const left = collect(owner, 'voice:user-left');

    const first = await ask(owner, 'voice:join', { channelId: 'lounge', muted: false, deafened: false });
    assert.equal(first.ok, true);
    assert.equal(first.you, '1');
    assert.deepEqual(first.users.map((u) => u.id), ['1']);
    assert.equal(typeof first.startedAt, 'number');

    const second = await ask(bob, 'voice:join', { channelId: 'lounge', muted: true, deafened: false });
    assert.deepEqual([second.you, second.users.map((u) => [u.id, u.username, u.muted])], ['2', [['1', 'owner', false], ['2', 'bob', true]]]);
    assert.equal(second.startedAt, first.startedAt);
    await waitFor(() => joined.length === 1 && counts.length === 2, { what: 'the join broadcasts' });
    assert.deepEqual([joined[0].channelId, joined[0].user.id], ['lounge', '2']);
    assert.deepEqual(counts.map((c) => c.count), [1, 2]);

    const rooms = await ask(bob, 'voice:rooms:get');
    assert.deepEqual(rooms.rooms.map((r) => [r.channelId, r.count, r.users.length]), [['lounge', 2, 2]]);

    bob.emit('voice:leave', { channelId: 'lounge' });
    await waitFor(() => left.length === 1, { what: 'voice:user-left' });
    assert.deepEqual(left[0], { channelId: 'lounge', userId: '2' });
    // a closed socket leaves as well
    owner.close();
    await waitFor(async () => (await call(`${R}/__test/voice`)).body.rooms.length === 0, { what: 'the empty room to go' });
    assert.deepEqual(await ask(bob, 'voice:ping'), { ok: true });
    // withheld on demand: no answer within the client's wait
    await call(`${R}/__test/voice`, json({ ping: 'withheld' }));
    await assert.rejects(ask(bob, 'voice:ping', undefined, 300));
  });

  test('state, live marks and a refused or unknown channel', async () => {
    const owner = await client('owner', 'owner-pass');
    const states = collect(owner, 'voice:user-state');
    const live = collect(owner, 'voice:live-sync');
    await ask(owner, 'voice:join', { channelId: 'lounge', muted: false, deafened: false });
    owner.emit('voice:state', { channelId: 'lounge', muted: true, deafened: true });
    owner.emit('voice:live-state', { channelId: 'lounge', live: true });
    await waitFor(() => states.length === 1 && live.length === 1, { what: 'state and live echoes' });
    assert.deepEqual(states[0], { channelId: 'lounge', userId: '1', muted: true, deafened: true });
    assert.deepEqual(live[0], { channelId: 'lounge', userIds: ['1'] });

    assert.deepEqual(await ask(owner, 'voice:join', { channelId: 'general' }), { ok: false, error: 'Voice channel not found', channelId: 'general' });
    await call(`${R}/__test/voice`, json({ join: 'refused' }));
    assert.deepEqual(await ask(owner, 'voice:join', { channelId: 'stage' }), { ok: false, error: 'Missing permission: connect_to_voice', channelId: 'stage' });
    await call(`${R}/__test/voice`, json({ join: 'withheld' }));
    await assert.rejects(ask(owner, 'voice:join', { channelId: 'stage' }, 300));
    await call(`${R}/__test/voice`, json({ join: 'late', lateMs: 400 }));
    await assert.rejects(ask(owner, 'voice:join', { channelId: 'stage' }, 200));
    await waitFor(async () => (await call(`${R}/__test/voice`)).body.rooms.some((r) => r.channelId === 'stage'), { what: 'the late join' });
    assert.equal((await call(`${R}/__test/voice`, json({ join: 'sometimes' }))).status, 400);
  });

  test('a second client of the same user takes the place; the first is force-disconnected', async () => {
    const first = await client('bob', 'bob-pass1');
    const second = await client('bob', 'bob-pass1');
    const forced = collect(first, 'voice:force-disconnect');
    await ask(first, 'voice:join', { channelId: 'lounge', muted: false, deafened: false });
    const reply = await ask(second, 'voice:join', { channelId: 'stage', muted: false, deafened: false });
    assert.deepEqual(reply.users.map((u) => u.id), ['2']);
    await waitFor(() => forced.length === 1, { what: 'voice:force-disconnect' });
    assert.deepEqual(forced[0], { channelId: 'lounge', reason: 'replaced' });
    // the replaced client's leave does not take the new one out
    first.emit('voice:leave', { channelId: 'lounge' });
    first.close();
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual((await call(`${R}/__test/voice`)).body.rooms.map((r) => [r.channelId, r.count]), [['stage', 1]]);
  });

  test('moderators mute, move and disconnect; members may not', async () => {
    const owner = await client('owner', 'owner-pass');
    const bob = await client('bob', 'bob-pass1');
    await ask(bob, 'voice:join', { channelId: 'lounge', muted: false, deafened: false });
    const bobStates = collect(bob, 'voice:user-state');
    const moved = collect(bob, 'voice:join:ok');
    const forced = collect(bob, 'voice:force-disconnect');

    assert.deepEqual(await ask(bob, 'voice:mod:state', { channelId: 'lounge', userId: '2', muted: true }), { ok: false, error: 'Missing permission' });
    assert.deepEqual(await ask(owner, 'voice:mod:state', { channelId: 'lounge', userId: '2', muted: true }), { ok: true });
    await waitFor(() => bobStates.length === 1, { what: 'the moderator mute' });
    assert.deepEqual(bobStates[0], { channelId: 'lounge', userId: '2', muted: true, deafened: false });

    assert.deepEqual(await ask(owner, 'voice:mod:move', { fromChannelId: 'lounge', toChannelId: 'stage', userId: '2' }), { ok: true });
    await waitFor(() => moved.length === 1, { what: 'voice:join:ok after the move' });
    assert.deepEqual([moved[0].channelId, moved[0].you, moved[0].users.map((u) => [u.id, u.muted])], ['stage', '2', [['2', true]]]);
    assert.deepEqual(await ask(owner, 'voice:mod:move', { fromChannelId: 'lounge', toChannelId: 'stage', userId: '2' }), { ok: false, error: 'User is not in that voice channel' });

    assert.deepEqual(await ask(owner, 'voice:mod:disconnect', { channelId: 'stage', userId: '2' }), { ok: true });
    await waitFor(() => forced.length === 1, { what: 'the moderator disconnect' });
    assert.equal(forced[0].channelId, 'stage');
    assert.deepEqual((await call(`${R}/__test/voice`)).body.rooms, []);
  });
});

describe('scripted media answers', () => {
  const fakeMedia = () => {
    const minted = [];
    realm.media = {
      url: 'ws://127.0.0.1:7880',
      token: async (grant) => {
        minted.push(grant);
        return `jwt-signed-with-${grant.secret ?? 'the-server-secret'}`;
      },
    };
    return minted;
  };

  test('capability modes, the missing route and the socket fallback', async () => {
    fakeMedia();
    const bob = await client('bob', 'bob-pass1');
    const capability = async () => (await call(`${R}/api/media/capabilities`)).body.capability;
    assert.deepEqual([(await capability()).enabled, (await capability()).liveKitFallbackContexts], [true, []]);
    await call(`${R}/__test/voice`, json({ capability: 'fallback-only' }));
    assert.deepEqual([(await capability()).enabled, (await capability()).liveKitFallbackContexts], [false, ['voice', 'theater']]);
    await call(`${R}/__test/voice`, json({ capability: 'off' }));
    assert.deepEqual([(await capability()).enabled, (await capability()).liveKitFallbackContexts], [false, []]);
    await call(`${R}/__test/voice`, json({ capability: 'on', capabilityRoute: '404' }));
    assert.equal((await call(`${R}/api/media/capabilities`)).status, 404);
    const viaSocket = await ask(bob, 'media:v1:capabilities');
    assert.deepEqual([viaSocket.ok, viaSocket.capability.enabled], [true, true]);
  });

  test('token modes: missing route with the socket fallback, closed port, bad signature, hung', async () => {
    const minted = fakeMedia();
    const token = await login('bob', 'bob-pass1');
    const bob = await client('bob', 'bob-pass1');
    const askToken = () => call(`${R}/api/media/token`, bearer(token, json({ context: 'voice', channelId: 'lounge' })));

    await call(`${R}/__test/voice`, json({ token: '404' }));
    assert.equal((await askToken()).status, 404);
    const viaSocket = await ask(bob, 'media:v1:token', { context: 'voice', channelId: 'lounge' });
    assert.deepEqual([viaSocket.ok, viaSocket.identity, viaSocket.roomName, viaSocket.url], [true, '2', 'voice:lounge', 'ws://127.0.0.1:7880']);

    await call(`${R}/__test/voice`, json({ token: 'closed-port' }));
    const closed = (await askToken()).body.url;
    assert.match(closed, /^ws:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(closed, 'ws://127.0.0.1:7880');
    await assert.rejects(fetch(closed.replace('ws:', 'http:')));

    await call(`${R}/__test/voice`, json({ token: 'bad-signature' }));
    assert.equal((await askToken()).body.token, 'jwt-signed-with-not-the-server-secret');
    assert.equal(minted.at(-1).identity, '2');

    await call(`${R}/__test/voice`, json({ token: 'hung' }));
    await assert.rejects(fetch(`${R}/api/media/token`, { ...bearer(token, json({ context: 'voice', channelId: 'lounge' })), signal: AbortSignal.timeout(300) }));
  });
});
