// The realm's theater side: joins with `you` and the first member as host,
// state changes only from the host or a channel manager, links downloaded in
// steps and then played, votes and skips, kicks, reactions, the rooms
// snapshot, uploads with their limit, and the files with Range and token.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests, waitFor } from './testing.mjs';

const { R } = await serviceForTests();

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const ask = (socket, event, payload, ms = 2000) => socket.timeout(ms).emitWithAck(event, payload);
const collect = (socket, event) => {
  const seen = [];
  socket.on(event, (p) => seen.push(p));
  return seen;
};

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'cinema', name: 'Cinema', type: 'theater', position: 1 },
];

let sockets = [];
const client = async (username, password) => {
  const token = await login(username, password);
  const s = connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  await once(s, 'connect');
  sockets.push(s);
  return { socket: s, token };
};
const owner = () => client('owner', 'owner-pass');
const bob = () => client('bob', 'bob-pass1');
const api = (token, path, init = { method: 'GET' }) => call(`${R}${path}`, bearer(token, init));
const settings = (body) => call(`${R}/__test/seed`, json({ theater: { cinema: { settings: body, domains: [] } } }));

beforeEach(async () => {
  await call(`${R}/__test/seed`, json({ channels: CHANNELS }));
  await call(`${R}/__test/theater`, json({ downloadStepMs: 20, autoAdvanceMs: 100 }));
});
afterEach(() => {
  for (const s of sockets) s.close();
  sockets = [];
});

describe('theater rooms', () => {
  test('the first member hosts; joins answer `you`, the room and its state; others hear of it', async () => {
    const a = await owner();
    const b = await bob();
    const first = await ask(a.socket, 'theater:join', { channelId: 'cinema' });
    assert.equal(first.ok, true);
    assert.equal(first.you, '1');
    assert.equal(first.state.host_user_id, '1');
    assert.equal(first.state.channel_id, 'cinema');
    const joined = collect(a.socket, 'theater:user-joined');
    const second = await ask(b.socket, 'theater:join', { channelId: 'cinema' });
    assert.deepEqual(second.users.map((u) => u.id), ['1', '2']);
    await waitFor(() => joined.length === 1);
    assert.equal(joined[0].user.id, '2');
    const rooms = await ask(b.socket, 'theater:rooms:get', undefined);
    assert.deepEqual(rooms.rooms.map((r) => [r.channelId, r.users.length]), [['cinema', 2]]);
    assert.equal((await ask(a.socket, 'theater:join', { channelId: 'general' })).ok, false);
  });

  for (const [mode, expected] of [
    ['refused', { ok: false, error: 'Room full' }],
    ['silent', null],
  ]) {
    test(`a join can be ${mode}`, async () => {
      await call(`${R}/__test/theater`, json({ join: mode, joinError: 'Room full' }));
      const a = await owner();
      const answer = await ask(a.socket, 'theater:join', { channelId: 'cinema' }, 300).catch(() => null);
      assert.deepEqual(answer, expected);
    });
  }

  test('only the host or a channel manager moves the playback, and late reports of another item are ignored', async () => {
    const a = await owner();
    const b = await bob();
    await ask(b.socket, 'theater:join', { channelId: 'cinema' });
    await ask(a.socket, 'theater:join', { channelId: 'cinema' });
    const syncs = collect(a.socket, 'theater:sync');
    b.socket.emit('theater:state', { channelId: 'cinema', playing: true, positionMs: 5000 });
    await waitFor(() => syncs.length === 1);
    assert.equal(syncs[0].playing, true);
    assert.equal(syncs[0].positionMs, 5000);
    // bob hosts; now the owner hands the host to itself and bob can no longer move it
    a.socket.emit('theater:host:grant', { channelId: 'cinema', userId: '1' });
    await waitFor(() => syncs.some((s) => s.hostUserId === '1'));
    const count = syncs.length;
    b.socket.emit('theater:state', { channelId: 'cinema', playing: false, positionMs: 1 });
    a.socket.emit('theater:state', { channelId: 'cinema', currentItemId: 'item-404', playing: false, positionMs: 1 });
    a.socket.emit('theater:state', { channelId: 'cinema', playing: false, positionMs: 7000 });
    await waitFor(() => syncs.length === count + 1);
    assert.equal(syncs.at(-1).positionMs, 7000);
    assert.equal(syncs.at(-1).playing, false);
  });

  test('a link downloads in steps, then plays the clip; the end of it advances to the next item', async () => {
    const a = await owner();
    await ask(a.socket, 'theater:join', { channelId: 'cinema' });
    const syncs = collect(a.socket, 'theater:sync');
    await settings({ theater_auto_advance: 1 });
    assert.equal((await api(a.token, '/api/theater/cinema/queue', json({ url: 'https://videos.example/one.webm' }))).status, 201);
    const queue = (await api(a.token, '/api/theater/cinema/queue')).body.queue;
    assert.equal(queue[0].cache_status, 'downloading');
    await waitFor(() => syncs.some((s) => s.playing && s.videoUrl === '/uploads/theater/clip.webm'));
    const first = syncs.at(-1).currentItemId;
    await api(a.token, '/api/theater/cinema/queue', json({ url: 'https://videos.example/two.webm' }));
    await waitFor(async () => (await api(a.token, '/api/theater/cinema/queue')).body.queue.every((i) => i.cache_status === 'ready'));
    a.socket.emit('theater:state', { channelId: 'cinema', currentItemId: first, playing: false, positionMs: 120_000, durationMs: 120_000 });
    await waitFor(() => syncs.some((s) => s.pendingAutoAdvance?.nextTitle === 'two.webm'));
    await waitFor(() => syncs.some((s) => s.currentItemId !== first && s.playing));
  });

  test('queue votes, skip votes by majority and refusals by setting', async () => {
    const a = await owner();
    const b = await bob();
    await ask(a.socket, 'theater:join', { channelId: 'cinema' });
    await ask(b.socket, 'theater:join', { channelId: 'cinema' });
    const syncs = collect(b.socket, 'theater:sync');
    await api(a.token, '/api/theater/cinema/queue', json({ url: 'https://youtu.be/abcdef12' }));
    await api(a.token, '/api/theater/cinema/queue', json({ url: 'https://youtu.be/second12' }));
    const [, second] = (await api(b.token, '/api/theater/cinema/queue')).body.queue;
    assert.equal((await api(b.token, `/api/theater/cinema/queue/${second.id}/vote`, { method: 'POST' })).status, 403);
    assert.equal((await api(b.token, '/api/theater/cinema/skip-vote', { method: 'POST' })).status, 403);
    await settings({ theater_queue_voting_enabled: 1, theater_skip_voting_enabled: 1 });
    await api(b.token, `/api/theater/cinema/queue/${second.id}/vote`, { method: 'POST' });
    const seen = (await api(b.token, '/api/theater/cinema/queue')).body.queue.find((i) => i.id === second.id);
    assert.deepEqual([seen.votes, seen.myVote], [1, true]);
    // two members: one vote is not a majority, two are
    assert.equal((await api(b.token, '/api/theater/cinema/skip-vote', { method: 'POST' })).body.votes, 1);
    await api(a.token, '/api/theater/cinema/skip-vote', { method: 'POST' });
    await waitFor(() => syncs.some((s) => s.videoUrl === 'youtube:second12'));
    // a plain member skips nothing, and may not add without open queuing
    assert.equal((await api(b.token, '/api/theater/cinema/skip', { method: 'POST' })).status, 403);
    assert.equal((await api(b.token, '/api/theater/cinema/queue', json({ url: 'https://youtu.be/third123' }))).status, 403);
  });

  test('a kick, reactions with the channel, own states, and leaving hands the host on', async () => {
    const a = await owner();
    const b = await bob();
    await ask(b.socket, 'theater:join', { channelId: 'cinema' });
    await ask(a.socket, 'theater:join', { channelId: 'cinema' });
    await settings({ theater_reactions_enabled: 1 });
    const reactions = collect(a.socket, 'theater:reaction');
    const states = collect(a.socket, 'theater:user-state');
    b.socket.emit('theater:reaction', { channelId: 'cinema', emoji: '🔥' });
    b.socket.emit('theater:mic-state', { channelId: 'cinema', micEnabled: true });
    await waitFor(() => reactions.length === 1 && states.length === 1);
    assert.deepEqual({ ...reactions[0], at: 0 }, { channelId: 'cinema', userId: '2', emoji: '🔥', at: 0 });
    assert.deepEqual(states[0], { channelId: 'cinema', userId: '2', micEnabled: true, muted: false });
    const kicked = collect(b.socket, 'theater:kicked');
    const hosts = collect(a.socket, 'theater:host-changed');
    a.socket.emit('theater:kick', { channelId: 'cinema', userId: '2' });
    await waitFor(() => kicked.length === 1);
    // bob hosted; the host passes to who is left
    await waitFor(() => hosts.at(-1)?.hostUserId === '1');
    const snapshot = await ask(a.socket, 'theater:rooms:get', undefined);
    assert.deepEqual(snapshot.rooms[0].users.map((u) => u.id), ['1']);
  });
});

describe('theater uploads and files', () => {
  const upload = (token, { size = 10, bypass = false } = {}) => {
    const form = new FormData();
    form.append('video', new Blob([Buffer.alloc(size)], { type: 'video/webm' }), 'holiday.clip.webm');
    form.append('title', 'holiday.clip');
    return api(token, '/api/theater/cinema/queue/upload', {
      method: 'POST',
      body: form,
      headers: { 'x-vantoria-file-size': String(size), ...(bypass ? { 'x-vantoria-bypass-upload-limit': 'true' } : {}) },
    });
  };

  test('the limit: refused with its code; the owner may bypass, a member may not', async () => {
    const a = await owner();
    const b = await bob();
    await call(`${R}/__test/theater`, json({ uploadLimitMb: 0.00001 }));
    const check = await api(b.token, '/api/theater/cinema/queue/upload/check', json({ fileName: 'x.webm', fileSize: 100, mime: 'video/webm', bypassLimit: false }));
    assert.equal(check.status, 413);
    assert.deepEqual([check.body.code, check.body.canBypass, check.body.limitMb], ['THEATER_UPLOAD_TOO_LARGE', false, 0.00001]);
    assert.equal((await upload(b.token, { size: 100, bypass: true })).status, 413);
    assert.equal((await api(a.token, '/api/theater/cinema/queue/upload/check', json({ fileName: 'x.webm', fileSize: 100, mime: 'video/webm', bypassLimit: true }))).status, 200);
    assert.equal((await upload(a.token, { size: 100, bypass: true })).status, 201);
    const [item] = (await api(a.token, '/api/theater/cinema/queue')).body.queue;
    assert.deepEqual([item.title, item.cache_status], ['holiday.clip', 'ready']);
  });

  test('files need the token and answer ranges', async () => {
    const a = await owner();
    assert.equal((await call(`${R}/uploads/theater/clip.webm`)).status, 401);
    const whole = await fetch(`${R}/uploads/theater/clip.webm?token=${encodeURIComponent(a.token)}`);
    assert.equal(whole.status, 200);
    const size = (await whole.arrayBuffer()).byteLength;
    const part = await fetch(`${R}/uploads/theater/clip.webm?token=${encodeURIComponent(a.token)}`, { headers: { range: 'bytes=100-199' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get('content-range'), `bytes 100-199/${size}`);
    assert.equal((await part.arrayBuffer()).byteLength, 100);
  });
});
