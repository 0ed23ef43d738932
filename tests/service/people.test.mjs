import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';
import { io as connect } from 'socket.io-client';
import { bearer, call, json, serviceForTests } from './testing.mjs';

const { C, R } = await serviceForTests();
const token = async (base, username) => (await call(`${base}/__test/token`, json({ username }))).body.token;

test('profiles on both servers, in camelCase or snake_case as seeded; unknown ids answer 404 "User not found"', async () => {
  await call(`${C}/__test/seed`, json({ users: [{ username: 'carol', id: 'c-2002', profile: { displayName: 'Caro', snakeCase: true, badges: [{ id: 'b1', label: 'Beta' }] } }] }));
  await call(`${R}/__test/people`, json({ profiles: { bob: { displayName: 'Robert', pronouns: 'he/him' } } }));
  const alice = await token(C, 'alice');
  const central = (await call(`${C}/api/profile/c-2002`, bearer(alice))).body;
  assert.deepEqual([central.display_name, central.account_type, central.badges[0].label, 'displayName' in central], ['Caro', 'central', 'Beta', false]);
  assert.deepEqual(await call(`${C}/api/profile/c-404`, bearer(alice)), { status: 404, body: { error: 'User not found' } });

  const owner = await token(R, 'owner');
  const realm = (await call(`${R}/api/profile/2`, bearer(owner))).body;
  assert.deepEqual([realm.id, realm.username, realm.displayName, realm.pronouns, realm.accountType], ['2', 'bob', 'Robert', 'he/him', 'local']);
  assert.equal((await call(`${R}/api/profile/99`, bearer(owner))).status, 404);
});

test('notes, blocks and nicknames are kept per caller; the own profile takes display name, bio and pictures', async () => {
  const alice = await token(C, 'alice');
  await call(`${C}/api/profile/notes/c-2`, bearer(alice, json({ note: 'met at the meetup' }, 'PUT')));
  assert.equal((await call(`${C}/api/profile/notes/c-2`, bearer(alice))).body.note, 'met at the meetup');
  await call(`${C}/api/profile/notes/c-2`, bearer(alice, { method: 'DELETE' }));
  assert.equal((await call(`${C}/api/profile/notes/c-2`, bearer(alice))).body.note, '');
  await call(`${C}/api/profile/block/c-2`, bearer(alice, { method: 'POST' }));
  assert.deepEqual((await call(`${C}/__test/people`)).body.blocks, { 'c-1001': { 'c-2': true } });

  assert.equal((await call(`${C}/api/profile/me/display-name`, bearer(alice, json({ displayName: ' Ally ' }, 'PUT')))).body.displayName, 'Ally');
  assert.equal((await call(`${C}/api/profile/me/display-name`, bearer(alice, { method: 'DELETE' }))).body.displayName, null);
  const saved = await call(`${C}/api/profile/me`, bearer(alice, json({ bio: 'hi', socialProfileEnabled: true, socialProfileConfig: { links: [] } }, 'PUT')));
  assert.deepEqual([saved.body.bio, saved.body.socialProfileEnabled], ['hi', true]);

  const form = new FormData();
  form.append('avatar', new Blob([Buffer.from('89504e470d0a1a0a0000000d4948445200000200000002000806000000', 'hex')], { type: 'image/png' }), 'me-cropped.png');
  const uploaded = await call(`${C}/api/profile/me/avatar`, bearer(alice, { method: 'POST', body: form }));
  assert.match(uploaded.body.avatar, /^\/__images\/avatar\.png/);
  assert.deepEqual((await call(`${C}/__test/people`)).body.uploads[0], { kind: 'avatar', filename: 'me-cropped.png', type: 'image/png', size: 29, png: { width: 512, height: 512 } });

  const owner = await token(R, 'owner');
  assert.equal((await call(`${R}/api/profile/nicknames/2`, bearer(owner, json({ nickname: 'Bobby' }, 'PUT')))).status, 200);
  assert.deepEqual((await call(`${R}/__test/people`)).body.nicknames, { 1: { 2: 'Bobby' } });
});

test('YouTube routes answer what the test set: metadata, verification start and status', async () => {
  const alice = await token(C, 'alice');
  const url = encodeURIComponent('https://www.youtube.com/@chan');
  assert.deepEqual((await call(`${C}/api/profile/social-metadata/youtube?url=${url}`, bearer(alice))).body, { found: false });
  await call(`${C}/__test/people`, json({ youtube: { metadata: { status: 404, body: { error: 'Not found' } }, status: { body: { status: 'verified', label: 'Chan' } } } }));
  assert.equal((await call(`${C}/api/profile/social-metadata/youtube?url=${url}`, bearer(alice))).status, 404);
  const start = (await call(`${C}/api/profile/social-links/youtube/verify/start`, bearer(alice, json({ url: 'https://www.youtube.com/@chan' })))).body;
  assert.equal(start.verificationId, 'v-1');
  assert.match(start.authUrl, /^http:\/\//);
  assert.deepEqual((await call(`${C}/api/profile/social-links/youtube/verify/v-1/status`, bearer(alice))).body, { status: 'verified', label: 'Chan' });
});

test('pictures are served with CORS headers; the GIF is an animated GIF89a', async () => {
  const origin = 'http://127.0.0.1:5555';
  const gif = await fetch(`${C}/__images/avatar.gif`, { headers: { origin } });
  assert.equal(gif.headers.get('access-control-allow-origin'), origin);
  const bytes = Buffer.from(await gif.arrayBuffer());
  assert.equal(bytes.toString('latin1', 0, 6), 'GIF89a');
  assert.equal(bytes.includes(Buffer.from('NETSCAPE2.0')), true);
  assert.equal(bytes.filter((b, i) => b === 0x2c && bytes[i - 8] === 0x21).length >= 2, true, 'two frames');
  assert.equal((await fetch(`${R}/__images/avatar.png`)).headers.get('content-type'), 'image/png');
});

test('kick and ban: the right is checked, the member removed and told with "server:kicked"', async () => {
  await call(`${R}/__test/seed`, json({ members: [{ username: 'carl', password: 'carl-pass', permissions: 0xffff }, { username: 'kicker', password: 'kicker-pass', permissions: 2 ** 29 }] }));
  const bobToken = await token(R, 'bob');
  const socket = connect(R, { auth: { token: bobToken, clientType: 'desktop' }, transports: ['websocket'], reconnection: false, forceNew: true });
  try {
    await once(socket, 'connect');
    const carl = await token(R, 'carl');
    assert.deepEqual(await call(`${R}/api/admin/users/2/kick`, bearer(carl, json({}))), { status: 403, body: { error: 'Missing permission' } });
    const kicker = await token(R, 'kicker');
    assert.equal((await call(`${R}/api/admin/users/2/ban`, bearer(kicker, json({})))).status, 403, 'kicking is not banning');
    const told = once(socket, 'server:kicked');
    assert.equal((await call(`${R}/api/admin/users/2/kick`, bearer(kicker, json({ reason: 'spam' })))).status, 200);
    assert.deepEqual(await told, [{ removeServer: true }]);
  } finally {
    socket.close();
  }
});
