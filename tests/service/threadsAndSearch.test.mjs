import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { R } = await serviceForTests();

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const send = (token, method, path, body) => call(`${R}${path}`, { ...bearer(token), method, ...(body === undefined ? {} : { headers: { ...bearer(token).headers, 'content-type': 'application/json' }, body: JSON.stringify(body) }) });

test('threads are made, listed per channel, renamed, archived and deleted with their messages', async () => {
  const bob = await login('bob', 'bob-pass1');
  const made = (await send(bob, 'POST', '/api/threads', { channelId: 'general', messageId: 'm1', name: ' Thread: alice ' })).body;
  assert.deepEqual([made.channel_id, made.parent_message_id, made.name, made.archived, made.last_message_at], ['general', 'm1', 'Thread: alice', 0, null]);
  assert.equal((await send(bob, 'POST', '/api/threads', { channelId: 'nowhere', messageId: 'm1', name: 'x' })).status, 404);
  assert.equal((await send(bob, 'POST', '/api/threads', { channelId: 'general', messageId: 'm1', name: '  ' })).status, 400);

  const listed = (await call(`${R}/api/threads?channelId=general`, bearer(bob))).body;
  assert.equal(listed[0].id, made.id);
  assert.deepEqual((await call(`${R}/api/threads?channelId=rules`, bearer(bob))).body, []);

  assert.equal((await send(bob, 'PATCH', `/api/threads/${made.id}`, { name: 'Renamed' })).body.name, 'Renamed');
  await send(bob, 'POST', `/api/threads/${made.id}/archive`);
  assert.equal((await call(`${R}/api/threads?channelId=general`, bearer(bob))).body[0].archived, 1);

  // a thread's messages stay out of the channel's history and page by `before`
  await call(`${R}/__test/thread-messages`, json({ threadId: made.id, count: 80, startAt: 5000 }));
  const newest = (await call(`${R}/api/threads/${made.id}/messages?limit=50`, bearer(bob))).body;
  assert.deepEqual([newest.length, newest[0].created_at, newest.at(-1).created_at], [50, 5030, 5079]);
  const older = (await call(`${R}/api/threads/${made.id}/messages?limit=50&before=5030`, bearer(bob))).body;
  assert.deepEqual([older.length, older[0].created_at], [30, 5000]);
  const channel = (await call(`${R}/api/messages/general?limit=1000`, bearer(bob))).body;
  assert.ok(channel.every((m) => m.thread_id === null));

  assert.equal((await send(bob, 'DELETE', `/api/threads/${made.id}`)).status, 200);
  assert.deepEqual((await call(`${R}/api/threads?channelId=general`, bearer(bob))).body, []);
  assert.deepEqual((await call(`${R}/api/threads/${made.id}/messages`, bearer(bob))).body, []);
  assert.equal((await send(bob, 'DELETE', `/api/threads/${made.id}`)).status, 404);
});

test('a message sent into a thread carries its thread and moves its last activity; "thread:join" is recorded', async () => {
  const token = await login('bob', 'bob-pass1');
  const thread = (await send(token, 'POST', '/api/threads', { channelId: 'general', messageId: 'm1', name: 'T' })).body;
  const socket = connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  await once(socket, 'connect');
  socket.emit('thread:join', thread.id);
  const seen = once(socket, 'message:new');
  socket.emit('message:send', { channelId: 'general', threadId: thread.id, content: 'in thread', client_nonce: 'n_t' });
  const [message] = await seen;
  assert.equal(message.thread_id, thread.id);
  const joins = (await call(`${R}/__test/socket-events?event=thread:join`)).body;
  assert.equal(joins.at(-1).payload, thread.id);
  assert.equal((await call(`${R}/api/threads?channelId=general`, bearer(token))).body.find((t) => t.id === thread.id).last_message_at, message.created_at);
  socket.close();

  await call(`${R}/__test/thread-failures`, json({ count: 1 }));
  assert.equal((await send(token, 'POST', '/api/threads', { channelId: 'general', messageId: 'm1', name: 'T' })).status, 500);
  assert.equal((await send(token, 'POST', '/api/threads', { channelId: 'general', messageId: 'm1', name: 'T' })).status, 200);
});

test('search filters a channel newest first in pages of `limit`, with the cursor and date bounds', async () => {
  const bob = await login('bob', 'bob-pass1');
  await call(`${R}/__test/seed`, json({ channels: [{ id: 'found', name: 'found', type: 'basic', position: 0 }] }));
  await call(`${R}/__test/messages`, json({ channelId: 'found', count: 30, startAt: 1000, contents: ['hello world', 'other text', 'hi @carol'] }));
  await call(`${R}/__test/messages`, json({ channelId: 'found', count: 2, startAt: 2000, username: 'bob', contents: ['hello from bob'] }));
  const search = async (query) => (await call(`${R}/api/messages/found/search?${query}`, bearer(bob))).body;

  const first = await search('limit=5&q=HELLO');
  assert.deepEqual([first.results.length, first.hasMore, first.results[0].created_at, first.nextBefore], [5, true, 2001, first.results[4].created_at]);
  const next = await search(`limit=25&q=hello&before=${first.nextBefore}`);
  assert.equal(next.results.length, 12 - 5);
  assert.equal(next.hasMore, false);
  assert.deepEqual((await search('q=hello&from=bob')).results.map((r) => r.username), ['bob', 'bob']);
  assert.equal((await search('mentions=carol')).results.length, 10);
  assert.deepEqual((await search('q=hello&date_after=1003&date_before=1010')).results.map((r) => r.created_at), [1009, 1006, 1003]);
  assert.deepEqual((await search('has=image')).results, []);

  await call(`${R}/__test/config`, json({ searchNextBefore: false }));
  assert.equal('nextBefore' in (await search('limit=5&q=hello')), false);
});

test('a forum post is a body message then a thread; the forum lists it with its author, replies and cover, and tells of it', async () => {
  const token = await login('bob', 'bob-pass1');
  await call(`${R}/__test/seed`, json({ channels: [{ id: 'ideas', name: 'ideas', type: 'forum', position: 0, forum_layout: 'gallery' }, { id: 'talk', name: 'talk', type: 'text', position: 1 }] }));
  assert.equal((await call(`${R}/api/channels`, bearer(token))).body[0].forum_layout, 'gallery');
  const socket = connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  await once(socket, 'connect');
  const body = (await send(token, 'POST', '/api/messages/forum', { channelId: 'ideas', content: 'Bring a tent', attachments: [] })).body;
  assert.equal((await send(token, 'POST', '/api/messages/forum', { channelId: 'talk', content: 'x', attachments: [] })).status, 400);
  const created = once(socket, 'forum:created');
  const thread = (await send(token, 'POST', '/api/threads', { channelId: 'ideas', messageId: body.id, name: 'Camping', coverImage: '/uploads/c.png' })).body;
  const [announced] = await created;
  assert.deepEqual([announced.id, announced.author_username, announced.preview_content, announced.cover_image], [thread.id, 'bob', 'Bring a tent', '/uploads/c.png']);

  socket.emit('message:send', { channelId: 'ideas', threadId: thread.id, content: 'reply' });
  await once(socket, 'message:new');
  await send(token, 'POST', `/api/threads/${thread.id}/archive`);
  assert.deepEqual(await (await call(`${R}/api/threads/forum?channelId=ideas`, bearer(token))).body, []);
  const [listed] = (await call(`${R}/api/threads/forum?channelId=ideas&archived=1`, bearer(token))).body;
  assert.deepEqual([listed.reply_count, listed.archived], [1, 1]);

  const deleted = once(socket, 'forum:deleted');
  await send(token, 'DELETE', `/api/threads/${thread.id}`);
  assert.deepEqual((await deleted)[0], { id: thread.id, channel_id: 'ideas' });
  socket.close();
});
