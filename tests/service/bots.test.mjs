import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { call, json, serviceForTests } from './testing.mjs';

const { R } = await serviceForTests();

const login = async (username, password) => (await call(`${R}/api/auth/login`, json({ username, password }))).body.token;
const open = (token) => connect(R, { auth: { token, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
const invoke = (socket, payload) => new Promise((resolve) => socket.emit('interaction:invoke', payload, resolve));

test('members read the bot commands; strangers do not', async () => {
  const bob = await login('bob', 'bob-pass1');
  assert.equal((await call(`${R}/api/bots/commands`)).status, 401);
  const { status, body } = await call(`${R}/api/bots/commands`, { headers: { authorization: `Bearer ${bob}` } });
  assert.equal(status, 200);
  const ping = body.commands.find((c) => c.name === 'ping');
  assert.deepEqual([ping.botId, ping.botDisplayName, ping.options[0].name], ['bot-pinger', 'Pinger', 'target']);
  assert.equal(body.commands.length, 2);
});

test('invocations are answered "ok" with a new id, then with the chosen acknowledgement, and recorded', async () => {
  const bob = open(await login('bob', 'bob-pass1'));
  await once(bob, 'connect');
  const payload = { botId: 'bot-pinger', command: 'ping', channelId: 'general', threadId: null, options: { target: 'x' } };
  const first = await invoke(bob, payload);
  const second = await invoke(bob, payload);
  assert.equal(first.status, 'ok');
  assert.notEqual(first.interactionId, second.interactionId);

  await call(`${R}/__test/interaction-ack`, json({ ack: { status: 'bot_offline' } }));
  assert.deepEqual(await invoke(bob, { ...payload, options: {} }), { status: 'bot_offline' });
  await call(`${R}/__test/interaction-ack`, json({ ack: null }));
  assert.equal((await invoke(bob, payload)).status, 'ok');

  const seen = (await call(`${R}/__test/interactions`)).body;
  assert.deepEqual(
    seen.map((i) => [i.userId, i.payload.options, i.ack.status]),
    [
      [2, { target: 'x' }, 'ok'],
      [2, { target: 'x' }, 'ok'],
      [2, {}, 'bot_offline'],
      [2, { target: 'x' }, 'ok'],
    ],
  );
  await call(`${R}/__test/reset`, { method: 'POST' });
  assert.deepEqual((await call(`${R}/__test/interactions`)).body, []);
  bob.close();
});
