import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, beforeEach, describe, test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C } = await serviceForTests();

const control = (path, body) => call(`${C}/__test/${path}`, json(body));
async function login(username) {
  const r = await call(`${C}/api/login`, json({ username, totpCode: '123456' }));
  assert.equal(r.status, 200);
  return r.body;
}
const api = (token, method, path, body) => call(`${C}${path}`, bearer(token, body === undefined ? { method } : json(body, method)));
const sockets = [];
const open = async (token) => {
  const socket = connect(C, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  sockets.push(socket);
  await once(socket, 'connect');
  return socket;
};
after(() => sockets.forEach((s) => s.close()));

let alice;
let bob;
beforeEach(async () => {
  await control('seed', { users: [{ username: 'bob' }, { username: 'carol' }] });
  alice = await login('alice');
  bob = await login('bob');
});

function multipart(fields, files) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  for (const [name, size] of files) form.append('attachment', new Blob([new Uint8Array(size)], { type: 'image/png' }), name);
  return form;
}

describe('direct messages', () => {
  test('history pages newest last by time; a send reaches both users and the receipt goes back to the sender', async () => {
    const { conversationId } = (await control('dm-messages', { from: 'bob', to: 'alice', quiet: true, messages: Array.from({ length: 60 }, (_, i) => ({ encryptedPayload: `p${i}`, createdAt: 1_000 + i })) })).body;
    const first = await api(alice.token, 'GET', `/api/dms/${bob.user.id}/messages?limit=50`);
    assert.equal(first.body.conversationId, conversationId);
    assert.equal(first.body.messages.length, 50);
    assert.equal(first.body.messages.at(-1).encrypted_payload, 'p59');
    const older = await api(alice.token, 'GET', `/api/dms/${bob.user.id}/messages?limit=50&before=${first.body.messages[0].created_at * 1000}`);
    assert.deepEqual(older.body.messages.map((m) => m.encrypted_payload), Array.from({ length: 10 }, (_, i) => `p${i}`));

    const aliceSocket = await open(alice.token);
    const bobSocket = await open(bob.token);
    const arriving = once(bobSocket, 'dm:message');
    const sent = await api(alice.token, 'POST', `/api/dms/${bob.user.id}/send`, { encryptedPayload: 'x', notificationPreviewEnvelopes: [], nsfwTags: [], voiceExpiresAt: null, scheduledAt: null });
    assert.equal(sent.body.delivered, false);
    const [live] = await arriving;
    assert.equal(live.id, sent.body.id);
    assert.equal(live.conversationId, conversationId);
    const ack = once(aliceSocket, 'dm:delivery-ack');
    bobSocket.emit('dm:delivered', { messageId: live.id });
    assert.equal((await ack)[0].messageId, live.id);

    const typing = once(aliceSocket, 'dm:typing:start');
    bobSocket.emit('dm:typing:start', { recipientId: alice.user.id });
    assert.equal((await typing)[0].userId, bob.user.id);
  });

  test('files go as multipart: eight parts at most, each within the limit, else 413', async () => {
    await control('config', { dmMaxAttachmentBytes: 1000 });
    const path = `${C}/api/dms/${bob.user.id}/send`;
    const send = (files) => call(path, bearer(alice.token, { method: 'POST', body: multipart({ encryptedPayload: 'x', nsfwTags: '["Gore"," "]' }, files) }));
    const eight = await send(Array.from({ length: 8 }, (_, i) => [`f${i}.png`, 10]));
    assert.equal(eight.status, 200);
    assert.equal(eight.body.attachments.length, 8);
    assert.deepEqual(eight.body.nsfw_tags, ['gore']);
    assert.equal((await send(Array.from({ length: 9 }, (_, i) => [`f${i}.png`, 10]))).status, 400);
    assert.equal((await send([['big.png', 1001]])).status, 413);
    await control('config', { dmMaxAttachmentBytes: 50 * 1024 * 1024 });
  });

  test('a scheduled message waits and can be cancelled with a delete; only the sender edits or deletes', async () => {
    const at = Math.floor(Date.now() / 1000) + 3600;
    const scheduled = await api(alice.token, 'POST', `/api/dms/${bob.user.id}/send`, { encryptedPayload: 'later', scheduledAt: at });
    assert.equal(scheduled.body.scheduled_at, at);
    assert.equal((await api(alice.token, 'DELETE', `/api/dms/${scheduled.body.id}`)).status, 200);
    const conversationId = (await control('dm-conversation', { usernames: ['alice', 'bob'] })).body.id;
    assert.equal((await control('dm-state', { conversationId })).body.scheduled.length, 0);

    const sent = await api(alice.token, 'POST', `/api/dms/${bob.user.id}/send`, { encryptedPayload: 'mine' });
    assert.equal((await api(bob.token, 'PATCH', `/api/dms/${sent.body.id}`, { encryptedPayload: 'theirs' })).status, 403);
    assert.equal((await api(bob.token, 'DELETE', `/api/dms/${sent.body.id}`)).status, 403);
    const carol = await login('carol');
    assert.equal((await api(carol.token, 'POST', `/api/dms/${sent.body.id}/reactions`, { emoji: '👍' })).status, 404);
    const reacted = await api(bob.token, 'POST', `/api/dms/${sent.body.id}/reactions`, { emoji: '👍' });
    assert.deepEqual(reacted.body.reactions, [{ emoji: '👍', users: [bob.user.id], count: 1, reacted: true }]);
  });

  test('retention: a request waits for the other user, who alone may answer it', async () => {
    const conversationId = (await control('dm-conversation', { usernames: ['alice', 'bob'] })).body.id;
    const same = await api(alice.token, 'POST', `/api/dms/conversations/${conversationId}/request-retention`, { retentionDays: 365 });
    assert.equal(same.body.immediate, true);
    const asked = await api(alice.token, 'POST', `/api/dms/conversations/${conversationId}/request-retention`, { retentionDays: 30 });
    assert.equal(asked.body.immediate, false);
    const open = await api(bob.token, 'GET', `/api/dms/conversations/${conversationId}/retention-request`);
    assert.deepEqual(open.body.request, { id: asked.body.requestId, requester_id: alice.user.id, requesterUsername: 'alice', requested_days: 30 });
    assert.equal((await api(alice.token, 'POST', `/api/dms/conversations/${conversationId}/respond-retention`, { accept: true })).status, 403);
    const answer = await api(bob.token, 'POST', `/api/dms/conversations/${conversationId}/respond-retention`, { accept: true });
    assert.equal(answer.body.retentionDays, 30);
  });
});

describe('group chats', () => {
  test('members must be friends; removal rotates the key, tells the removed member, and an old version is refused with 409', async () => {
    const carol = await login('carol');
    const refused = await api(alice.token, 'POST', '/api/group-chats', { name: 'Trio', memberIds: [bob.user.id], retentionDays: 30 });
    assert.equal(refused.status, 403);
    await control('friends', { usernames: ['alice', 'bob', 'carol'] });
    const created = await api(alice.token, 'POST', '/api/group-chats', { name: 'Trio', memberIds: [bob.user.id, carol.user.id], retentionDays: 30 });
    assert.equal(created.status, 201);
    const id = created.body.id;
    assert.equal((await api(bob.token, 'DELETE', `/api/group-chats/${id}/members/${carol.user.id}`)).status, 403);

    const carolSocket = await open(carol.token);
    const bobSocket = await open(bob.token);
    const removed = once(carolSocket, 'gc:removed');
    const rotated = once(bobSocket, 'gc:key:rotated');
    assert.equal((await api(alice.token, 'DELETE', `/api/group-chats/${id}/members/${carol.user.id}`)).status, 200);
    assert.equal((await removed)[0].groupChatId, id);
    assert.equal((await rotated)[0].keyVersion, 2);
    assert.equal((await api(carol.token, 'GET', `/api/group-chats/${id}/keys`)).status, 404);
    const keys = await api(bob.token, 'GET', `/api/group-chats/${id}/keys`);
    assert.deepEqual(keys.body.keys.map((k) => k.keyVersion), [1, 2]);

    assert.equal((await api(bob.token, 'POST', `/api/group-chats/${id}/messages`, { encryptedPayload: 'x', keyVersion: 1 })).status, 409);
    const ok = await api(bob.token, 'POST', `/api/group-chats/${id}/messages`, { encryptedPayload: 'x', keyVersion: 2 });
    assert.equal(ok.body.key_version, 2);
    const detail = await api(alice.token, 'GET', `/api/group-chats/${id}`);
    assert.deepEqual(detail.body.members.map((m) => [m.username, m.isOwner]), [['alice', true], ['bob', false]]);
  });
});
