import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { io as connect } from 'socket.io-client';
import { READY_PREFIX, startService } from './server.mjs';
import { bearer, json, serviceForTests } from './testing.mjs';

const { service, C, R } = await serviceForTests({ realmPorts: [0, 0] });

const put = (body) => ({ ...json(body), method: 'PUT' });
const claimsOf = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString());

async function centralLogin() {
  const r = await fetch(`${C}/api/login`, json({ username: 'alice', totpCode: '123456' }));
  assert.equal(r.status, 200);
  return r.json();
}

describe('CORS', () => {
  const cases = [
    { origin: 'kevra://localhost', allowed: true },
    { origin: 'http://127.0.0.1:39123', allowed: true },
    { origin: 'https://127.0.0.1:39123', allowed: false },
    { origin: 'http://evil.example', allowed: false },
    { origin: 'null', allowed: false },
  ];
  for (const { origin, allowed } of cases) {
    test(`${origin} is ${allowed ? 'allowed' : 'refused'}`, async () => {
      const pre = await fetch(`${C}/api/login`, {
        method: 'OPTIONS',
        headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'authorization,content-type,x-vantoria-client' },
      });
      const real = await fetch(`${C}/api/version`, { headers: { origin } });
      assert.equal(real.status, 200);
      if (!allowed) {
        assert.equal(pre.status, 403);
        assert.equal(pre.headers.get('access-control-allow-origin'), null);
        assert.equal(real.headers.get('access-control-allow-origin'), null);
        return;
      }
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get('access-control-allow-origin'), origin);
      assert.equal(pre.headers.get('access-control-allow-credentials'), 'true');
      const allowHeaders = pre.headers.get('access-control-allow-headers').toLowerCase().split(/,\s*/);
      for (const h of ['authorization', 'content-type', 'x-vantoria-client', 'x-totp-code']) assert.ok(allowHeaders.includes(h), h);
      assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
      assert.equal(real.headers.get('access-control-allow-origin'), origin);
      assert.deepEqual(real.headers.get('access-control-expose-headers').split(/,\s*/).sort(), ['retry-after', 'x-app-version']);
      assert.equal(real.headers.get('x-app-version'), '1.8.1');
    });
  }
});

test('an unknown request answers 501 naming it, lands in the unknown list, and reset clears the list', async () => {
  const r = await fetch(`${R}/api/channels/7/nothing?x=1`, json({ a: 1 }));
  assert.equal(r.status, 501);
  assert.deepEqual(await r.json(), { error: 'The test service does not know POST /api/channels/7/nothing', method: 'POST', path: '/api/channels/7/nothing' });
  await fetch(`${R}/api/server`); // known: not listed
  await fetch(`${R}/__test/nope`); // control routes are not the client's business
  const unknown = await (await fetch(`${R}/__test/unknown`)).json();
  assert.deepEqual(unknown.map(({ kind, method, path }) => ({ kind, method, path })), [{ kind: 'http', method: 'POST', path: '/api/channels/7/nothing' }]);
  assert.deepEqual(await (await fetch(`${C}/__test/unknown`)).json(), [], 'each server keeps its own list');

  await fetch(`${R}/__test/reset`, { method: 'POST' });
  assert.deepEqual(await (await fetch(`${R}/__test/unknown`)).json(), []);
});

test('a fault answers its status, body and headers the given number of times; a delay holds the real reply', async () => {
  await fetch(`${C}/__test/fault`, json({ method: 'post', path: '/api/login', status: 429, body: { error: 'Slow down' }, headers: { 'retry-after': '7' }, times: 1 }));
  const limited = await fetch(`${C}/api/login`, { ...json({ username: 'alice', totpCode: '123456' }), headers: { 'content-type': 'application/json', origin: 'kevra://localhost' } });
  assert.equal(limited.status, 429);
  assert.equal(limited.headers.get('retry-after'), '7');
  assert.equal(limited.headers.get('access-control-allow-origin'), 'kevra://localhost');
  assert.deepEqual(await limited.json(), { error: 'Slow down' });
  await centralLogin(); // the fault was used up

  await fetch(`${C}/__test/fault`, json({ method: 'GET', path: '/api/version', delayMs: 300 }));
  const start = performance.now();
  const delayed = await fetch(`${C}/api/version`);
  assert.ok(performance.now() - start >= 290);
  assert.deepEqual(await delayed.json(), { version: '1.8.1' });

  const log = await (await fetch(`${C}/__test/requests?path=/api/login`)).json();
  assert.deepEqual(log.map((e) => [e.method, e.status, e.body.username]), [['POST', 429, 'alice'], ['POST', 200, 'alice']]);

  // a fault with a query answers only requests that carry those values
  await fetch(`${C}/__test/fault`, { method: 'DELETE' });
  await fetch(`${C}/__test/fault`, json({ method: 'GET', path: '/api/version', query: { all: 1 }, status: 404, body: { error: 'Not found' }, times: 1 }));
  assert.equal((await fetch(`${C}/api/version`)).status, 200);
  assert.equal((await fetch(`${C}/api/version?all=2`)).status, 200);
  assert.equal((await fetch(`${C}/api/version?x=y&all=1`)).status, 404);
  assert.equal((await fetch(`${C}/api/version?all=1`)).status, 200);
});

test('sessions: fixed code, backup code used once, signed tokens with exp, refresh of an expired token, realm membership', async () => {
  const wrong = await fetch(`${C}/api/login`, json({ username: 'alice', totpCode: '654321' }));
  assert.equal(wrong.status, 401);
  assert.deepEqual(await wrong.json(), { error: 'Invalid username or 2FA code' });

  const backup = '5F2B8C1E9A7D4036B1E2C3D4A5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718';
  assert.equal((await fetch(`${C}/api/login`, json({ username: 'alice', totpCode: backup }))).status, 200);
  assert.equal((await fetch(`${C}/api/login`, json({ username: 'alice', totpCode: backup }))).status, 401);

  const { token, user, syncKey } = await centralLogin();
  assert.deepEqual(user, { id: 'c-1001', username: 'alice' });
  assert.match(syncKey, /^[0-9a-f]{64}$/);
  const claims = claimsOf(token);
  assert.equal(claims.type, 'central');
  assert.equal(claims.sub, 'c-1001');
  assert.ok(Math.abs(claims.exp - (Date.now() / 1000 + 7 * 86400)) < 60);

  const forged = token.slice(0, -4) + (token.endsWith('AAAA') ? 'BBBB' : 'AAAA');
  assert.deepEqual(await (await fetch(`${C}/api/profile/me`, bearer(forged))).json(), { error: 'Invalid token' });
  assert.deepEqual(await (await fetch(`${C}/api/profile/me`)).json(), { error: 'No token' });

  const { token: expired } = await (await fetch(`${C}/__test/token`, json({ username: 'alice', expiresIn: -60 }))).json();
  assert.equal((await fetch(`${C}/api/profile/me`, bearer(expired))).status, 401);
  const refreshed = await fetch(`${C}/api/login/refresh`, bearer(expired, { method: 'POST' }));
  assert.equal(refreshed.status, 200);
  const fresh = (await refreshed.json()).token;
  assert.equal((await (await fetch(`${C}/api/profile/me`, bearer(fresh))).json()).username, 'alice');

  // A central token opens a realm membership; the realm token is the realm's own.
  const joined = await (await fetch(`${R}/api/auth/central`, json({ token }))).json();
  assert.equal(claimsOf(joined.token).account_type, 'central');
  assert.equal((await fetch(`${C}/api/profile/me`, bearer(joined.token))).status, 401);
  const me = await (await fetch(`${R}/api/auth/me`, bearer(joined.token))).json();
  assert.equal(me.user.username, 'alice');
  assert.equal(me.user.isOwner, false);
  const other = service.urls.realms[1];
  assert.equal((await fetch(`${other}/api/auth/me`, bearer(joined.token))).status, 401, 'one realm\'s token is no good on another');

  // Preferences: checked on write, kept per account.
  assert.equal((await fetch(`${R}/api/profile/content-social-preferences`, bearer(joined.token, put({ allowNsfw: 'yes' })))).status, 400);
  const saved = await (await fetch(`${R}/api/profile/content-social-preferences`, bearer(joined.token, put({ allowNsfw: true, dmFilter: 'none' })))).json();
  assert.equal(saved.allowNsfw, true);
  assert.equal(saved.dmFilter, 'none');
  assert.equal((await (await fetch(`${C}/api/profile/content-social-preferences`, bearer(token))).json()).allowNsfw, false);
});

test('realm registration applies the username and password rules', async () => {
  const cases = [
    [{ username: 'ab', password: 'secret1' }, 400, 'Username must be 3-32 characters'],
    [{ username: 'a-b-c', password: 'secret1' }, 400, 'Username can only contain letters, numbers, and underscores'],
    [{ username: 'carol', password: '12345' }, 400, 'Password must be at least 6 characters'],
    [{ username: 'BOB', password: 'secret1' }, 409, 'Username already taken'],
  ];
  for (const [body, status, error] of cases) {
    const r = await fetch(`${R}/api/auth/register`, json(body));
    assert.equal(r.status, status, body.username);
    assert.equal((await r.json()).error, error);
  }
  const created = await fetch(`${R}/api/auth/register`, json({ username: 'carol', password: 'secret1' }));
  assert.equal(created.status, 201);
  const login = await (await fetch(`${R}/api/auth/login`, json({ username: 'carol', password: 'secret1' }))).json();
  assert.equal(claimsOf(login.token).username, 'carol');
  assert.equal((await (await fetch(`${R}/api/server`)).json()).userCount, 3);
});

test('sockets: handshake errors, events emitted by a test reach the user, client events are logged and acknowledged', async () => {
  const { token } = await (await fetch(`${R}/api/auth/login`, json({ username: 'bob', password: 'bob-pass1' }))).json();
  const open = (auth) =>
    connect(R, { auth, transports: ['websocket'], reconnection: false, forceNew: true, extraHeaders: { origin: 'kevra://localhost' } });

  for (const [auth, message] of [[{}, 'No token'], [{ token: 'not.a.token' }, 'Invalid token']]) {
    const refused = open(auth);
    const [err] = await once(refused, 'connect_error');
    assert.equal(err.message, message);
    refused.close();
  }

  const socket = open({ token, clientType: 'desktop' });
  await once(socket, 'connect');
  try {
    const got = once(socket, 'server:info');
    const emitted = await (await fetch(`${R}/__test/emit`, json({ event: 'server:info', payload: { name: 'Renamed' }, userId: 2 }))).json();
    assert.deepEqual(emitted, { reached: 1 });
    assert.deepEqual(await got, [{ name: 'Renamed' }]);
    assert.deepEqual(await (await fetch(`${R}/__test/emit`, json({ event: 'server:info', payload: {}, userId: 1 }))).json(), { reached: 0 });

    assert.deepEqual(await socket.timeout(2000).emitWithAck('voice:rooms:get'), { rooms: [] });
    socket.emit('voice:leave', { channelId: 'c1' });
    socket.emit('made:up', 1);
    await socket.timeout(2000).emitWithAck('theater:rooms:get'); // both earlier events have arrived by now
    const events = await (await fetch(`${R}/__test/socket-events?event=voice:leave`)).json();
    assert.deepEqual(events.map((e) => [e.userId, e.payload]), [[2, { channelId: 'c1' }]]);
    const unknown = await (await fetch(`${R}/__test/unknown`)).json();
    assert.deepEqual(unknown.map((u) => [u.kind, u.event]), [['socket', 'made:up']]);
  } finally {
    socket.close();
  }
});

test('the command line starts the listeners on the given ports and prints one ready line', async () => {
  const child = spawn(process.execPath, [fileURLToPath(new URL('./server.mjs', import.meta.url)), '--central', '0', '--realm', '0', '--realm', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    const [line] = await once(child.stdout, 'data');
    const text = line.toString().trim();
    assert.ok(text.startsWith(READY_PREFIX), text);
    const urls = JSON.parse(text.slice(READY_PREFIX.length));
    assert.equal(urls.realms.length, 2);
    assert.match(urls.central, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal((await (await fetch(`${urls.realms[1]}/api/server`)).json()).name, 'Test Realm 2');
  } finally {
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
  }
});
