import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, beforeEach, describe, test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C } = await serviceForTests();

const control = (path, body) => call(`${C}/__test/${path}`, json(body));
const api = (token, method, path, body) => call(`${C}${path}`, bearer(token, body === undefined ? { method } : json(body, method)));
const sockets = [];
after(() => sockets.forEach((s) => s.close()));

let token;
beforeEach(async () => {
  await control('reset');
  token = (await call(`${C}/api/login`, json({ username: 'alice', totpCode: '123456' }))).body.token;
});

describe('the notification feed', () => {
  test('a new item reaches the user live; the feed answers each device only its own envelope; read marks count down', async () => {
    const socket = connect(C, { auth: { token, clientType: 'web' }, transports: ['websocket'], reconnection: false, forceNew: true });
    sockets.push(socket);
    await once(socket, 'connect');
    const live = once(socket, 'notification:new');
    const summary = once(socket, 'notification:summary');
    const { id } = (await control('notification', { username: 'alice', item: { type: 'friend_request', actorName: 'bob' } })).body;
    assert.equal((await live)[0].actorName, 'bob');
    assert.equal((await summary)[0].totalUnread, 1);

    const envelopes = [{ deviceId: 'd1', encryptedPayload: 'for d1' }, { deviceId: 'd2', encryptedPayload: 'for d2' }];
    await control('notification', { username: 'alice', quiet: true, item: { id: 'dm1', type: 'dm_message', sourceId: 'conv1', envelopes, createdAt: 2_000_000_000 } });
    await control('notification', { username: 'alice', quiet: true, item: { type: 'server_mention', sourceId: 'http://realm', channelId: 'general' } });

    const feed = (await api(token, 'GET', '/api/notifications?limit=100&deviceId=d2')).body;
    // newest first, then the later added
    assert.deepEqual(feed.map((n) => n.type), ['dm_message', 'server_mention', 'friend_request']);
    assert.deepEqual(feed[0].encryptedPreviewEnvelope, envelopes[1]);
    assert.equal(feed[0].envelopes, undefined);
    assert.deepEqual((await api(token, 'GET', '/api/notifications/summary')).body, {
      totalUnread: 3,
      dmByConversation: { conv1: 1 },
      mentionsByChannel: { 'http://realm:general': 1 },
      mentionsByRealm: { 'http://realm': 1 },
    });

    assert.equal((await api(token, 'POST', `/api/notifications/${id}/read`)).status, 200);
    assert.equal((await api(token, 'POST', '/api/notifications/read-stream', { streamKind: 'server', streamId: 'http://realm', subsourceId: 'general' })).status, 200);
    assert.deepEqual((await api(token, 'GET', '/api/notifications/summary')).body.totalUnread, 1);
    assert.equal((await api(token, 'POST', '/api/notifications/read-all')).status, 200);
    assert.equal((await api(token, 'GET', '/api/notifications/summary')).body.totalUnread, 0);
    assert.equal((await api(token, 'POST', '/api/notifications/nope/read')).status, 404);
    assert.equal((await api(token, 'POST', '/api/notifications/read-stream', { streamKind: 'dm' })).status, 400);
  });

  test('another user never sees or reads the items; without a session nothing answers', async () => {
    await control('seed', { users: [{ username: 'bob' }] });
    const { id } = (await control('notification', { username: 'alice', quiet: true, item: { type: 'friend_request' } })).body;
    const bob = (await call(`${C}/api/login`, json({ username: 'bob', totpCode: '123456' }))).body.token;
    assert.deepEqual((await api(bob, 'GET', '/api/notifications')).body, []);
    assert.equal((await api(bob, 'POST', `/api/notifications/${id}/read`)).status, 404);
    assert.equal((await call(`${C}/api/notifications`)).status, 401);
  });
});
