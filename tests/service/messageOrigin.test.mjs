import assert from 'node:assert/strict';
import test from 'node:test';
import { originFields } from './lib/messageOrigin.mjs';

test('a send names the message it replies to and the one it forwards; unknown ids add nothing', () => {
  const stored = { m1: { id: 'm1', channel_id: 'general', username: 'bob', content: 'hello', created_at: 100 } };
  const find = (id) => stored[id] ?? null;
  const channels = [{ id: 'general', name: 'general' }];
  assert.deepEqual(originFields({ replyToId: 'm1' }, find, channels), { reply_to: { id: 'm1', username: 'bob', content: 'hello' } });
  assert.deepEqual(originFields({ forwardFromId: 'm1' }, find, channels), { forward_from_user: 'bob', forward_from_channel: 'general', forward_from_at: 100 });
  assert.deepEqual(originFields({ replyToId: 'nope', forwardFromId: null }, find, channels), {});
});
