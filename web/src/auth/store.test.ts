import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAuthenticatedApi } from '../api/central';
import { sessionAccess } from '../api/session';
import { MemoryStorage, centralToken, makeToken, type Handler } from '../api/testing/fakeHttp';
import { serveWith, stopServing } from '../api/testing/serve';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { PROBE_INTERVAL_MS } from './authRules';
import { AUTH_TEXTS } from './texts';
import { authHooks, installSessionAccess, useAuthStore, type SessionUser } from './store';
import { useVersionStore } from '../version/store';

const initial = useAuthStore.getState();
let undoSessionAccess = () => {};
beforeAll(() => void (undoSessionAccess = installSessionAccess()));
afterAll(() => undoSessionAccess());
let storage: MemoryStorage;

/** Answers of the test central server and realm, by path. */
function routes(table: Record<string, Parameters<Handler>[0] extends infer R ? (req: R) => ReturnType<Handler> : never>) {
  return serveWith((req) => {
    const key = `${req.method} ${new URL(req.url).pathname}`;
    const route = table[key];
    return route ? route(req) : { status: 404, body: { error: 'Not found' } };
  });
}

const alice: SessionUser = { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0 };
const stored = () => JSON.parse(storage.getItem(STORAGE_KEYS.session) ?? 'null') as Record<string, unknown> | null;
const flush = () => new Promise((r) => setTimeout(r, 0));
/** The tests' own clock: starts at the time of loading (tables of tokens are made then) and only moves forward. */
let testClock = Date.now();

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  useAuthStore.setState(initial, true);
  // The probe is rate limited per page: each test starts a full probe interval after the one before.
  testClock += PROBE_INTERVAL_MS + 1;
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(testClock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete (globalThis as { electron?: unknown }).electron;
  stopServing();
  authHooks.reset();
});

describe('central sign-in', () => {
  it('signs in, stores the session without a realm address and merges the profile', async () => {
    const token = centralToken(100);
    const server = routes({
      'POST /api/login': () => ({ body: { token, user: { id: 'c-1', username: 'alice' }, syncKey: 'sk' } }),
      'GET /api/profile/me': () => ({ body: { display_name: 'Alice', status: 'idle' } }),
    });
    useAuthStore.setState({ serverUrl: 'http://realm.test' });
    expect(await useAuthStore.getState().centralLogin('alice', '123456')).toBe(true);
    await flush();
    const s = useAuthStore.getState();
    expect(s).toMatchObject({ isAuthenticated: true, token, syncKey: 'sk', loading: false, error: null });
    expect(s.user).toMatchObject({ id: 'c-1', accountType: 'central', permissions: 0, displayName: 'Alice', status: 'idle' });
    expect(server.seen[0].body).toEqual({ username: 'alice', totpCode: '123456' });
    expect(server.seen[1].headers.authorization).toBe(`Bearer ${token}`);
    expect(stored()).toEqual({ token, user: s.user, syncKey: 'sk' });
  });

  it.each([
    ['a 401 without text', { status: 401, body: {} }, AUTH_TEXTS.invalidCentralLogin],
    ['a 401 with its own text', { status: 401, body: { error: 'Locked' } }, 'Locked'],
    ['no answer', { network: true }, AUTH_TEXTS.loginFailed],
  ])('shows the right text for %s', async (_name, reply, text) => {
    routes({ 'POST /api/login': () => reply });
    expect(await useAuthStore.getState().centralLogin('alice', '000000')).toBe(false);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, error: text, loading: false });
    expect(stored()).toBeNull();
  });

  it('registers in two steps, sending the captcha token', async () => {
    const server = routes({
      'POST /api/register/start': () => ({ body: { pendingId: 'p1', qrCode: 'data:image/png;base64,AA==', manualCode: 'JBSW' } }),
      'POST /api/register/confirm': (req) =>
        (req.body as { totpCode: string }).totpCode === '123456' ? { status: 201, body: { ok: true } } : { status: 400, body: {} },
    });
    const store = useAuthStore.getState();
    expect(await store.centralRegisterStart('zoe', 'captcha-1')).toBe(true);
    expect(useAuthStore.getState().centralRegPending).toEqual({ pendingId: 'p1', qrCode: 'data:image/png;base64,AA==', manualCode: 'JBSW' });
    expect(await store.centralRegisterConfirm('111111')).toBe(false);
    expect(useAuthStore.getState().error).toBe(AUTH_TEXTS.invalidTotp);
    expect(await store.centralRegisterConfirm('123456')).toBe(true);
    expect(useAuthStore.getState().centralRegPending).toBeNull();
    expect(server.seen.map((r) => r.body)).toEqual([
      { username: 'zoe', captchaToken: 'captcha-1' },
      { pendingId: 'p1', totpCode: '111111' },
      { pendingId: 'p1', totpCode: '123456' },
    ]);
  });
});

describe('hooked requests and the refresh', () => {
  it('the server clients hand a realm\'s app version to the version store', () => {
    const setServerVersion = vi.spyOn(useVersionStore.getState(), 'setServerVersion').mockImplementation(() => {});
    sessionAccess().noteServerVersion('1.9.0');
    expect(setServerVersion.mock.calls).toEqual([['1.9.0']]);
    setServerVersion.mockRestore();
  });

  it('ten hooked requests with 47 hours left make one refresh, and none of them hangs', async () => {
    const old = centralToken(47);
    const fresh = centralToken(24 * 7);
    const server = routes({
      'POST /api/login/refresh': (req) => ({ delayMs: 5, body: req.headers.authorization === `Bearer ${old}` ? { token: fresh } : {} }),
      'GET /api/friends': () => ({ body: [] }),
    });
    useAuthStore.setState({ token: old, user: alice, syncKey: 'sk', isAuthenticated: true });
    await Promise.all(Array.from({ length: 10 }, () => createAuthenticatedApi().get('/api/friends')));
    const refreshes = server.seen.filter((r) => r.url.endsWith('/api/login/refresh'));
    expect(refreshes).toHaveLength(1);
    expect(server.seen.filter((r) => r.url.endsWith('/api/friends')).map((r) => r.headers.authorization)).toEqual(
      Array(10).fill(`Bearer ${fresh}`),
    );
    expect(useAuthStore.getState().token).toBe(fresh);
    expect(stored()).toMatchObject({ token: fresh, syncKey: 'sk' });
  });

  it('a failed refresh lets the request go on with its own token and keeps the user signed in', async () => {
    const old = centralToken(1);
    const server = routes({
      'POST /api/login/refresh': () => ({ status: 401, body: { error: 'invalid token' } }),
      'GET /api/friends': () => ({ body: [] }),
    });
    useAuthStore.setState({ token: old, user: alice, isAuthenticated: true });
    await createAuthenticatedApi().get('/api/friends');
    expect(server.paths()).toEqual(['POST /api/login/refresh', 'GET /api/friends']);
    expect(server.seen[1].headers.authorization).toBe(`Bearer ${old}`);
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
  });

  it('a rejected session ends after the probe agrees, and the probe passes through no hook', async () => {
    const token = centralToken(100);
    const servers: boolean[] = [];
    const onLogout = vi.fn();
    authHooks.install({ onLogout });
    storage.setItem(STORAGE_KEYS.servers, '[]');
    const server = routes({
      'GET /api/friends': () => ({ status: 401, body: { error: ' Invalid Token ' } }),
      'GET /api/profile/me': () => ({ status: 401, body: { error: 'invalid token', code: 'AUTH_KEY_ROTATED' } }),
    });
    useAuthStore.setState({ token, user: alice, isAuthenticated: true });
    await expect(createAuthenticatedApi().get('/api/friends')).rejects.toThrow();
    servers.push(storage.getItem(STORAGE_KEYS.servers) !== null);
    expect(server.paths()).toEqual(['GET /api/friends', 'GET /api/profile/me']);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, token: null, user: null, error: AUTH_TEXTS.keyRotated });
    expect(onLogout).toHaveBeenCalledWith(true);
    expect(servers).toEqual([true]); // expiry keeps the realm list
  });
});

describe('restore at start', () => {
  const put = (value: unknown) => storage.setItem(STORAGE_KEYS.session, JSON.stringify(value));

  it('restores a central session and merges the profile', async () => {
    const token = centralToken(100, 'c-1', 'alice');
    routes({ 'GET /api/profile/me': () => ({ body: { bio: 'hi' } }) });
    put({ token, user: alice, syncKey: 'sk' });
    await useAuthStore.getState().restoreSession();
    await flush();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, token, syncKey: 'sk', user: { id: 'c-1', bio: 'hi' } });
  });

  it('restores a local session with its realm, its information and the stored onboarding flag', async () => {
    const token = makeToken({ account_type: 'local', id: 2, username: 'bob', role: 'member', permissions: 5, exp: Date.now() / 1000 + 3600 });
    routes({ 'GET /api/server': () => ({ body: { name: 'Test Realm', mode: 'mixed' } }) });
    put({ token, user: { id: 2, username: 'bob', accountType: 'local', onboardingCompleted: false }, serverUrl: 'http://r.test' });
    await useAuthStore.getState().restoreSession();
    expect(useAuthStore.getState()).toMatchObject({
      isAuthenticated: true,
      serverUrl: 'http://r.test',
      serverInfo: { name: 'Test Realm' },
      user: { id: 2, accountType: 'local', permissions: 5, onboardingCompleted: false },
    });
  });

  it.each([
    ['a token without claims', { token: 'garbage', user: alice }],
    ['an expired central token in a browser', { token: centralToken(-1), user: alice }],
  ])('removes %s', async (_name, value) => {
    const server = routes({});
    put(value);
    await useAuthStore.getState().restoreSession();
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(stored()).toBeNull();
    expect(server.seen).toHaveLength(0);
  });

  it('ends a central user stored with a realm token', async () => {
    put({ token: makeToken({ account_type: 'central', id: 3, username: 'al', exp: Date.now() / 1000 + 3600 }), user: alice });
    await useAuthStore.getState().restoreSession();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, error: AUTH_TEXTS.sessionInvalid });
    expect(stored()).toBeNull();
  });

  it.each([
    ['stays signed in when the forced refresh succeeds', { status: 200 }, true, null],
    ['expires with the default text when it fails', { status: 401 }, false, AUTH_TEXTS.sessionExpired],
  ])('an expired central token in the desktop shell %s', async (_name, refresh, signedIn, error) => {
    (globalThis as { electron?: unknown }).electron = {};
    const expired = centralToken(-1);
    const fresh = centralToken(100);
    routes({
      'POST /api/login/refresh': () => (refresh.status === 200 ? { body: { token: fresh } } : { status: 401, body: { error: 'invalid token' } }),
      'GET /api/profile/me': () => ({ body: {} }),
    });
    put({ token: expired, user: alice, syncKey: 'sk' });
    await useAuthStore.getState().restoreSession();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: signedIn, error });
    expect(stored()?.token ?? null).toBe(signedIn ? fresh : null);
  });
});

describe('local accounts and the owner claim', () => {
  it('connects to a realm, signs in and stores the realm address', async () => {
    const token = makeToken({ account_type: 'local', id: 2, username: 'bob' });
    routes({
      'GET /api/server': () => ({ body: { name: 'Test Realm', mode: 'mixed', registrationOpen: true } }),
      'POST /api/auth/login': () => ({ body: { token, user: { id: 2, username: 'bob', role: 'member' } } }),
    });
    const store = useAuthStore.getState();
    expect(await store.setServerUrl('r.test/')).toBe(true);
    expect(useAuthStore.getState()).toMatchObject({ serverUrl: 'http://r.test', serverInfo: { mode: 'mixed' } });
    expect(await store.localLogin('bob', 'bob-pass1')).toBe(true);
    expect(stored()).toEqual({ token, user: { accountType: 'local', permissions: 0, id: 2, username: 'bob', role: 'member' }, serverUrl: 'http://r.test' });
  });

  it.each([
    ['no answer', { network: true }],
    ['a page that is not a realm', { body: '<html></html>' }],
  ])('cannot connect with %s', async (_name, reply) => {
    routes({ 'GET /api/server': () => reply });
    expect(await useAuthStore.getState().setServerUrl('r.test')).toBe(false);
    expect(useAuthStore.getState()).toMatchObject({ serverUrl: null, error: AUTH_TEXTS.couldNotConnect, loading: false });
  });

  it.each([
    ['a 503 without text', { status: 503, body: {} }, AUTH_TEXTS.authServerUnreachable],
    ['a 403 without text', { status: 403, body: {} }, AUTH_TEXTS.invalidAdminToken],
    ['a 403 with text', { status: 403, body: { error: 'Wrong token' } }, 'Wrong token'],
    ['no answer', { network: true }, AUTH_TEXTS.claimAdminFailed],
  ])('an owner claim answered with %s shows the right text', async (_name, reply, text) => {
    routes({ 'POST /api/auth/claim-admin': () => reply });
    useAuthStore.setState({ serverUrl: 'http://r.test', token: 't', user: { id: 2, username: 'bob', accountType: 'local', permissions: 0 }, isAuthenticated: true });
    expect(await useAuthStore.getState().claimAdmin('setup')).toBe(false);
    expect(useAuthStore.getState().error).toBe(text);
  });
});

describe('sign-out', () => {
  it('logout runs every step, removes the session and the realm list, and tells the registry', async () => {
    const order: string[] = [];
    authHooks.install({
      onLogoutVoice: () => void order.push('voice'),
      onLogoutNotes: () => {
        order.push('notes');
        throw new Error('a failing step never stops the sign-out');
      },
      disconnectAllSockets: () => void order.push('sockets'),
      deleteAllDmDatabases: () => void order.push('dms'),
      clearPinnedItems: () => void order.push('pins'),
      onLogout: (keep) => void order.push(`registry:${keep}`),
    });
    storage.setItem(STORAGE_KEYS.session, '{}');
    storage.setItem(STORAGE_KEYS.servers, '[]');
    useAuthStore.setState({ token: 't', user: alice, isAuthenticated: true, syncKey: 'k' });
    useAuthStore.getState().logout();
    expect(order).toEqual(['voice', 'notes', 'sockets', 'dms', 'pins', 'registry:false']);
    expect(storage.length).toBe(0);
    expect(useAuthStore.getState()).toMatchObject({ token: null, user: null, syncKey: null, isAuthenticated: false, error: null });
  });

  it('expiry keeps the pins and the realm list and shows its text', () => {
    const order: string[] = [];
    authHooks.install({ clearPinnedItems: () => void order.push('pins'), onLogout: (keep) => void order.push(`registry:${keep}`) });
    storage.setItem(STORAGE_KEYS.servers, '[]');
    useAuthStore.setState({ token: 't', user: alice, isAuthenticated: true });
    useAuthStore.getState().expireCentralSession();
    expect(order).toEqual(['registry:true']);
    expect(storage.getItem(STORAGE_KEYS.servers)).toBe('[]');
    expect(useAuthStore.getState().error).toBe(AUTH_TEXTS.sessionExpired);
  });
});

describe('realm updates of the session user', () => {
  it('a central user takes only the realm fields; its token goes to the registry', async () => {
    const tokens: [string, string][] = [];
    authHooks.install({ updateServerToken: (url, token) => void tokens.push([url, token]) });
    useAuthStore.setState({ token: 'central', user: alice, serverUrl: 'http://r.test', isAuthenticated: true });
    useAuthStore.getState().applyServerAuthRefresh({
      token: 'realm-2',
      user: { id: 9, username: 'x', role: 'admin', permissions: 'all', isOwner: true, viewAsRole: null },
    });
    expect(tokens).toEqual([['http://r.test', 'realm-2']]);
    expect(useAuthStore.getState().token).toBe('central');
    expect(useAuthStore.getState().user).toEqual({ ...alice, serverUserId: 9, role: 'admin', isOwner: true, viewAsRole: null });
  });
});
