import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, beforeEach, describe, test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests } from './testing.mjs';

// The call broker on the central socket: ringing, answers, relayed state,
// ends, a dropped member and its return, group calls, the active-calls list,
// the ping and the health route. (Call media needs the media server: see the
// browser tests.)

const { C } = await serviceForTests();

const control = (path, body) => call(`${C}/__test/${path}`, json(body));
async function login(username) {
  const r = await call(`${C}/api/login`, json({ username, totpCode: '123456' }));
  assert.equal(r.status, 200);
  return r.body;
}
const sockets = [];
const open = async (token) => {
  const socket = connect(C, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  sockets.push(socket);
  await once(socket, 'connect');
  return socket;
};
after(() => sockets.forEach((s) => s.close()));
const next = (socket, event) => once(socket, event).then(([payload]) => payload);

let alice;
let bob;
let conversationId;
beforeEach(async () => {
  await control('seed', { users: [{ username: 'bob' }, { username: 'carol' }] });
  alice = await login('alice');
  bob = await login('bob');
  conversationId = (await control('dm-conversation', { usernames: ['alice', 'bob'] })).body.id;
});

async function ringing() {
  const a = await open(alice.token);
  const b = await open(bob.token);
  const incoming = next(b, 'call:incoming');
  const initiated = next(a, 'call:initiated');
  a.emit('call:initiate', { conversationId, mediaType: 'audio', privacyMode: true });
  return { a, b, initiated: await initiated, incoming: await incoming };
}

describe('direct calls', () => {
  test('the caller hears "call:initiated", the callee "call:incoming" with the caller; accepting tells the caller', async () => {
    const { a, b, initiated, incoming } = await ringing();
    assert.deepEqual(initiated, { callId: initiated.callId, conversationId, mediaType: 'audio', privacyMode: true });
    assert.deepEqual(incoming, { callId: initiated.callId, conversationId, callerId: alice.user.id, callerName: 'alice', callerAvatar: null, mediaType: 'audio', privacyMode: true });
    const accepted = next(a, 'call:accepted');
    b.emit('call:answer', { callId: incoming.callId, accept: true });
    assert.deepEqual(await accepted, { callId: incoming.callId });

    // state is relayed with its sender
    const state = next(b, 'call:state:update');
    a.emit('call:state:update', { callId: incoming.callId, state: { muted: true } });
    assert.deepEqual(await state, { callId: incoming.callId, fromUserId: alice.user.id, state: { muted: true } });

    // both see it as active
    const active = await call(`${C}/api/calls/active`, bearer(bob.token));
    assert.deepEqual(active.body.activeCalls, [
      { callType: 'dm', status: 'active', callId: incoming.callId, mediaType: 'audio', conversationId, otherUser: { userId: alice.user.id, username: 'alice', displayName: 'alice', avatar: null } },
    ]);

    // an end reaches the other side with its reason and a duration
    const ended = next(b, 'call:ended');
    a.emit('call:end', { callId: incoming.callId, reason: 'ended' });
    const e = await ended;
    assert.equal(e.reason, 'ended');
    assert.equal(typeof e.duration, 'number');
    assert.deepEqual((await call(`${C}/api/calls/active`, bearer(bob.token))).body.activeCalls, []);
  });

  test('a decline reaches the caller; a call to a user in a call is busy', async () => {
    const { a, b, incoming } = await ringing();
    const busy = next(a, 'call:busy');
    a.emit('call:initiate', { conversationId, mediaType: 'audio', privacyMode: false });
    assert.deepEqual(await busy, { conversationId });
    const declined = next(a, 'call:declined');
    b.emit('call:answer', { callId: incoming.callId, accept: false });
    assert.deepEqual(await declined, { callId: incoming.callId, reason: 'declined' });
  });

  test('a member whose page drops has "left"; when it connects again the other side hears it joined; a rejoin is answered', async () => {
    const { a, b, incoming } = await ringing();
    b.emit('call:answer', { callId: incoming.callId, accept: true });
    await next(a, 'call:accepted');
    const left = next(a, 'call:participant-left');
    b.close();
    assert.deepEqual(await left, { callId: incoming.callId, userId: bob.user.id });
    const joined = next(a, 'call:participant-joined');
    const b2 = await open(bob.token);
    assert.deepEqual(await joined, { callId: incoming.callId, userId: bob.user.id });

    const rejoined = next(b2, 'call:rejoined');
    const again = next(a, 'call:participant-joined');
    b2.emit('call:rejoin', { callId: incoming.callId });
    assert.deepEqual(await rejoined, { callId: incoming.callId });
    assert.deepEqual(await again, { callId: incoming.callId, userId: bob.user.id });
    const error = next(b2, 'call:rejoin:error');
    b2.emit('call:rejoin', { callId: 'no-such-call' });
    assert.ok((await error).reason);
  });
});

describe('group calls', () => {
  test('start, join, state, leave and end', async () => {
    const groupId = (await control('group-chat', { name: 'Weekend', usernames: ['alice', 'bob', 'carol'] })).body.id;
    const a = await open(alice.token);
    const b = await open(bob.token);
    const started = next(b, 'gc:call:started');
    const initiated = next(a, 'gc:call:initiated');
    const firstJoined = next(a, 'gc:call:joined');
    a.emit('gc:call:initiate', { groupChatId: groupId, mediaType: 'audio' });
    const { callId } = await initiated;
    assert.deepEqual(await started, { callId, groupChatId: groupId, initiatorId: alice.user.id, initiatorName: 'alice', mediaType: 'audio' });
    assert.deepEqual((await firstJoined).participants.map((p) => p.userId), [alice.user.id]);

    const joined = next(b, 'gc:call:joined');
    const newcomer = next(a, 'gc:call:participant-joined');
    b.emit('gc:call:join', { callId });
    assert.deepEqual((await joined).participants.map((p) => p.userId), [alice.user.id, bob.user.id]);
    assert.equal((await newcomer).userId, bob.user.id);
    const listed = (await call(`${C}/api/calls/active`, bearer(bob.token))).body.activeCalls;
    assert.deepEqual(listed, [{ callType: 'group', status: 'active', callId, mediaType: 'audio', groupChatId: groupId, groupName: 'Weekend', groupAvatar: null }]);

    const state = next(a, 'gc:call:state:update');
    b.emit('gc:call:state:update', { callId, state: { sharingScreen: true } });
    assert.deepEqual(await state, { callId, fromUserId: bob.user.id, state: { sharingScreen: true } });

    const left = next(a, 'gc:call:participant-left');
    b.emit('gc:call:leave', { callId });
    assert.deepEqual(await left, { callId, userId: bob.user.id });
    const ended = next(b, 'gc:call:ended');
    a.emit('gc:call:leave', { callId });
    assert.deepEqual(await ended, { callId });
  });
});

describe('ping, health and media', () => {
  test('"call:ping" is acknowledged unless withheld; /health answers without a session', async () => {
    const a = await open(alice.token);
    assert.deepEqual(await a.timeout(1_000).emitWithAck('call:ping'), { ok: true });
    await control('calls', { ping: 'withheld' });
    await assert.rejects(a.timeout(300).emitWithAck('call:ping'));
    assert.equal((await call(`${C}/health?ts=1`)).status, 200);
  });

  test('without a media server the capability is off and no token is given', async () => {
    const a = await open(alice.token);
    const { capability } = await a.timeout(1_000).emitWithAck('media:v1:capabilities');
    assert.equal(capability.enabled, false);
    assert.deepEqual(capability.contexts, ['dm', 'group']);
    assert.equal((await a.timeout(1_000).emitWithAck('media:v1:token', { callId: 'x' })).ok, false);
  });
});
