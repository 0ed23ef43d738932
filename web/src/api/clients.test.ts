import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authApi, centralBareApi, createAuthenticatedApi } from './central';
import { AUTH_BASE } from './config';
import { failureText, isInvalidSessionFailure, isRemovedFromRealmFailure, readFailure } from './errors';
import { api, createApi, normalizeServerUrl, realmClientHooks } from './realm';
import { sessionHooks, type SessionAccess } from './session';
import { httpFailure } from './testing/fakeHttp';
import { serveWith, stopServing } from './testing/serve';

function session(partial: Partial<SessionAccess> = {}): SessionAccess {
  const access: SessionAccess = {
    token: () => null,
    serverUrl: () => null,
    isCentralUser: () => false,
    refreshCentralSessionIfNeeded: vi.fn(async () => null),
    confirmOrExpireCentralSession: vi.fn(async () => {}),
    noteServerVersion: vi.fn(),
    ...partial,
  };
  sessionHooks.install(access);
  return access;
}

afterEach(() => {
  delete (globalThis as { electron?: unknown }).electron;
  sessionHooks.reset();
  realmClientHooks.reset();
  stopServing();
});

describe('central clients', () => {
  it('name the desktop client only when the page API exists; realm requests never do', async () => {
    const server = serveWith();
    session();
    await authApi.get('/api/version');
    await centralBareApi.get('/api/version');
    (globalThis as { electron?: unknown }).electron = {};
    await authApi.get('/api/version');
    await createAuthenticatedApi().get('/api/version');
    await centralBareApi.get('/api/version');
    await createApi('http://realm.test').get('/api/server');
    expect(server.seen.map((r) => r.headers['x-vantoria-client'] ?? null)).toEqual([null, null, 'desktop', 'desktop', 'desktop', null]);
    expect(server.seen[0].url).toBe(`${AUTH_BASE}/api/version`);
  });

  it('carry the token the refresh hook answers, in place of the one they were made with', async () => {
    const server = serveWith();
    session({ token: () => 'old', refreshCentralSessionIfNeeded: async () => 'fresh' });
    await authApi.get('/api/a');
    const authed = createAuthenticatedApi();
    await authed.get('/api/b');
    expect(server.seen.map((r) => r.headers.authorization)).toEqual(['Bearer fresh', 'Bearer fresh']);
  });

  it('keep the token of the moment they were made when the refresh answers nothing', async () => {
    const server = serveWith();
    let token = 'first';
    session({ token: () => token });
    const made = createAuthenticatedApi();
    token = 'second';
    await made.get('/api/a');
    await authApi.get('/api/b');
    expect(server.seen.map((r) => r.headers.authorization ?? null)).toEqual(['Bearer first', null]);
  });

  it('hand every failure to the session check, then pass it on unchanged', async () => {
    serveWith(() => ({ status: 401, body: { error: 'invalid token' } }));
    const access = session();
    const failure = await createAuthenticatedApi()
      .get('/api/a')
      .catch((e: unknown) => e);
    expect(access.confirmOrExpireCentralSession).toHaveBeenCalledWith(failure);
    expect(readFailure(failure)).toMatchObject({ status: 401, error: 'invalid token' });
  });

  it('the bare client runs neither hook', async () => {
    serveWith(() => ({ status: 401, body: { error: 'invalid token' } }));
    const access = session();
    await expect(centralBareApi.post('/api/login/refresh')).rejects.toThrow();
    expect(access.refreshCentralSessionIfNeeded).not.toHaveBeenCalled();
    expect(access.confirmOrExpireCentralSession).not.toHaveBeenCalled();
  });
});

describe('failure bodies', () => {
  it.each([
    ['error and code', httpFailure(409, { error: 'Not ready', code: 'DM_V2_PARTICIPANT_UNREADY' }), { isHttp: true, status: 409, error: 'Not ready', code: 'DM_V2_PARTICIPANT_UNREADY' }],
    ['an empty body', httpFailure(401, {}), { isHttp: true, status: 401, error: null, code: null }],
    ['a non-text error', httpFailure(400, { error: { nested: 1 } }), { isHttp: true, error: null }],
    ['a blank error', httpFailure(400, { error: '   ' }), { error: null }],
    ['a JSON text body', httpFailure(400, '{"error":"Locked"}'), { error: 'Locked' }],
    ['an HTML body', httpFailure(502, '<html>Bad gateway</html>'), { status: 502, error: null }],
    ['a thrown error', new Error('boom'), { isHttp: false, status: null, error: null }],
  ])('reads %s', (_name, failure, expected) => {
    expect(readFailure(failure)).toMatchObject(expected);
  });

  it('shows the reply text, else the fallback', () => {
    expect(failureText(httpFailure(401, { error: 'Locked' }), 'Login failed')).toBe('Locked');
    expect(failureText(httpFailure(401, {}), 'Login failed')).toBe('Login failed');
  });

  it.each([
    [401, ' Invalid Token ', true],
    [401, 'NO TOKEN', true],
    [401, 'account not found', true],
    [401, 'invalid token please', false],
    [403, 'invalid token', false],
  ])('a %s with %j means the session is invalid: %s', (status, error, expected) => {
    expect(isInvalidSessionFailure(httpFailure(status, { error }))).toBe(expected);
  });

  it('reads retry-after', async () => {
    serveWith(() => ({ status: 429, body: {}, headers: { 'retry-after': '120' } }));
    session();
    const failure = await authApi.get('/api/friends').catch((e: unknown) => e);
    expect(readFailure(failure).retryAfter).toBe('120');
  });

  it.each([
    ['/api/auth/central', 403, 'You were Removed From Server', true],
    ['/api/auth/central', 403, 'removed from this server', true],
    ['/api/auth/central', 401, 'removed from server', false],
    ['/api/auth/central', 403, 'Banned', false],
    ['/api/channels', 403, 'removed from server', false],
  ])('%s %s %j means removed from the realm: %s', (url, status, error, expected) => {
    expect(isRemovedFromRealmFailure(httpFailure(status, { error }, undefined, url))).toBe(expected);
  });
});

describe('realm clients', () => {
  it.each([
    ['127.0.0.1:4001/', 'http:', 'http://127.0.0.1:4001'],
    ['  realm.example.org//', 'http:', 'http://realm.example.org'],
    ['localhost:3000', 'kevra:', 'http://localhost:3000'],
    ['https://realm.example.org/', 'http:', 'https://realm.example.org'],
    ['realm.example.org', 'https:', 'https://realm.example.org'],
    ['http://realm.example.org', 'https:', 'https://realm.example.org'],
    ['HTTP://realm.example.org', 'https:', 'https://realm.example.org'],
  ])('normalises %j on an %s page to %j', (input, protocol, expected) => {
    expect(normalizeServerUrl(input, protocol)).toBe(expected);
  });

  it('address and token per base address for a central user', async () => {
    const server = serveWith();
    session({ isCentralUser: () => true, token: () => 'central', serverUrl: () => 'http://a.test' });
    realmClientHooks.install({ activeServer: () => ({ url: 'http://a.test', token: 'realm-a' }) });
    await createApi().get('/api/channels');
    await createApi('http://a.test').get('/api/channels');
    await createApi('http://b.test', 'realm-b').get('/api/channels');
    await createApi('http://b.test').get('/api/server');
    expect(server.seen.map((r) => [r.url, r.headers.authorization ?? null])).toEqual([
      ['http://a.test/api/channels', 'Bearer realm-a'],
      ['http://a.test/api/channels', 'Bearer realm-a'],
      ['http://b.test/api/channels', 'Bearer realm-b'],
      ['http://b.test/api/server', 'Bearer central'],
    ]);
  });

  it('a local session uses its realm and token; api answers the body', async () => {
    const server = serveWith((r) => ({ body: { echo: r.body } }));
    session({ token: () => 'local', serverUrl: () => 'http://r.test' });
    realmClientHooks.install({ activeServer: () => ({ url: 'http://other.test', token: 'never' }) });
    expect(await api.post('/api/messages', { text: 'hi' })).toEqual({ echo: { text: 'hi' } });
    expect(await api.get('/api/users')).toEqual({ echo: undefined });
    expect(server.seen.map((r) => [r.method, r.url, r.headers.authorization])).toEqual([
      ['POST', 'http://r.test/api/messages', 'Bearer local'],
      ['GET', 'http://r.test/api/users', 'Bearer local'],
    ]);
  });

  it('hands x-app-version to the session (the version store) for central users only, on success and failure', async () => {
    const setServerVersion = vi.fn();
    let status = 200;
    serveWith(() => ({ status, headers: { 'x-app-version': '1.9.0' } }));
    const access = { central: false };
    session({ isCentralUser: () => access.central, serverUrl: () => 'http://r.test', noteServerVersion: setServerVersion });
    await api.get('/api/server');
    expect(setServerVersion).not.toHaveBeenCalled();
    access.central = true;
    await api.get('/api/server');
    status = 500;
    await api.get('/api/server').catch(() => {});
    expect(setServerVersion.mock.calls).toEqual([['1.9.0'], ['1.9.0']]);
  });
});

beforeEach(() => {
  sessionHooks.reset();
});
