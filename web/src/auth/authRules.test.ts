import * as v from 'valibot';
import { describe, expect, it, vi } from 'vitest';
import { centralToken, httpFailure, makeToken } from '../api/testing/fakeHttp';
import {
  canSubmitCentralLogin,
  createSessionKeeper,
  decodeJwtClaims,
  filterAuthCode,
  localRegistrationError,
  applyRealmUserFields,
  CentralLoginReply,
  ClaimAdminReply,
  mergeProfile,
  needsAdminOf,
  needsRefresh,
  readProfileActivity,
  realmIdentityOf,
  refreshedTokenOf,
  RegisterStartReply,
  parseStoredSession,
  storedSessionOf,
  userFromClaims,
  type SessionUser,
} from './authRules';
import { AUTH_TEXTS } from './texts';

const alice: SessionUser = { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0 };

describe('token claims', () => {
  it('decodes base64url payloads without padding, in UTF-8', () => {
    // "?>" and "~" encode to "-" and "_" in base64url; the name is not ASCII.
    const claims = { sub: 'c-1', username: 'Zoë ?>~', exp: 1 };
    expect(decodeJwtClaims(makeToken(claims))).toEqual(claims);
  });

  it.each([
    ['no dots', 'abc'],
    ['empty payload', 'a..c'],
    ['impossible base64 length', 'a.abcde.c'],
    ['not JSON', `a.${Buffer.from('not json').toString('base64url')}.c`],
    ['a JSON array', `a.${Buffer.from('[1,2]').toString('base64url')}.c`],
    ['JSON null', `a.${Buffer.from('null').toString('base64url')}.c`],
    ['a number', 42],
    ['undefined', undefined],
  ])('answers no claims for %s', (_name, token) => {
    expect(decodeJwtClaims(token)).toBeNull();
  });

  it.each([
    ['central token', { type: 'central', sub: 'c-9', username: 'al' }, { id: 'c-9', username: 'al', accountType: 'central', permissions: 0 }],
    [
      'realm token of a central member',
      { account_type: 'central', id: 7, username: 'al', role: 'admin', is_owner: true, permissions: 12 },
      { id: 7, username: 'al', accountType: 'central', role: 'admin', isOwner: true, permissions: 12 },
    ],
    [
      'realm token of a local account, permissions not a number',
      { account_type: 'local', id: 2, username: 'bob', role: 'member', is_owner: false, permissions: '99' },
      { id: 2, username: 'bob', accountType: 'local', role: 'member', isOwner: false, permissions: 0 },
    ],
  ])('builds the user of a %s', (_name, claims, user) => {
    expect(userFromClaims(claims)).toEqual(user);
  });
});

describe('refresh window', () => {
  it.each([
    [49, false],
    [48.01, false],
    [47, true],
    [-1, true],
  ])('a token with %s hours left needs refresh: %s', (hours, expected) => {
    expect(needsRefresh(centralToken(hours), Date.now())).toBe(expected);
  });

  it('never refreshes a token without exp or without claims', () => {
    expect(needsRefresh(makeToken({ type: 'central', sub: 'x' }), Date.now())).toBe(false);
    expect(needsRefresh('garbage', Date.now())).toBe(false);
  });
});

describe('stored session', () => {
  it('keeps syncKey and no realm address for central, the reverse for local', () => {
    expect(storedSessionOf({ token: 't', user: alice, serverUrl: 'http://r', syncKey: 'k' })).toEqual({ token: 't', user: alice, syncKey: 'k' });
    const bob: SessionUser = { id: 2, username: 'bob', accountType: 'local', permissions: 0 };
    expect(storedSessionOf({ token: 't', user: bob, serverUrl: 'http://r', syncKey: 'k' })).toEqual({ token: 't', user: bob, serverUrl: 'http://r' });
  });

  it.each([null, '', '{', '[]', '{"token":5,"user":{}}', '{"token":"t"}', '{"token":"","user":{}}'])('reads %j as no session', (raw) => {
    expect(parseStoredSession(raw)).toBeNull();
  });

  it.each([
    ['{"token":"t","user":[]}', null],
    ['["t",{}]', null],
    ['{"token":"t","user":{"id":1},"serverUrl":5,"syncKey":["k"],"extra":1}', { token: 't', user: { id: 1 } }],
    ['{"token":"t","user":{"id":1},"serverUrl":"http://r"}', { token: 't', user: { id: 1 }, serverUrl: 'http://r' }],
  ])('reads the stored %s as %j, leaving out fields of the wrong kind', (raw, expected) => {
    const session = parseStoredSession(raw);
    expect(session).toEqual(expected);
    if (session) expect(Object.keys(session)).toEqual(Object.keys(expected!));
  });
});

describe('profile merge', () => {
  it('reads snake case, defaults the status and counts 1 as enabled', () => {
    const merged = mergeProfile(alice, {
      display_name: 'Alice A',
      social_profile_enabled: 1,
      activity_type: 'playing',
      activity_text: 'Chess',
      activity_started_at: 1700000000,
      avatar: '/a.png',
    });
    expect(merged).toMatchObject({
      id: 'c-1',
      displayName: 'Alice A',
      socialProfileEnabled: true,
      status: 'online',
      activityType: 'playing',
      activityText: 'Chess',
      activityStartedAt: 1700000000,
      avatar: '/a.png',
    });
  });
});

describe('profile and realm user fields of the wrong kind', () => {
  it.each([null, 'text', [{ avatar: '/a.png' }]])('leaves the user as it is for a profile %j', (profile) => {
    expect(mergeProfile(alice, profile)).toBe(alice);
    expect(readProfileActivity(profile)).toEqual({ activityType: null, activityText: null, activityStartedAt: null });
  });

  it('reads fields of the wrong kind as empty', () => {
    const merged = mergeProfile(alice, {
      avatar: 5,
      bio: { text: 'x' },
      status: '',
      displayName: 7,
      customStatusText: ['hi'],
      socialProfileEnabled: 'yes',
      activityType: 3,
      activity_started_at: 'soon',
    });
    expect(merged).toMatchObject({
      avatar: null,
      bio: null,
      status: 'online',
      displayName: null,
      customStatusText: null,
      socialProfileEnabled: false,
      activityType: null,
      activityStartedAt: null,
    });
  });

  it.each([
    [null, {}],
    [[{ role: 'admin' }], {}],
    [{ id: 9, role: 'admin', permissions: 8, isOwner: true, verified: false, onboardingCompleted: true, viewAsRole: null }, { serverUserId: 9, role: 'admin', permissions: 8, isOwner: true, verified: false, onboardingCompleted: true, viewAsRole: null }],
    [{ id: { n: 9 }, role: 1, permissions: '8', isOwner: 'yes', verified: 1, onboardingCompleted: 'no' }, {}],
  ])('takes from the realm user %j only %j', (realmUser, taken) => {
    expect(applyRealmUserFields(alice, realmUser)).toEqual({ ...alice, ...taken });
  });
});

describe('central and realm replies', () => {
  const ok = (schema: Parameters<typeof v.safeParse>[0], reply: unknown) => v.safeParse(schema, reply).success;

  it.each([
    [{ token: 't', user: { id: 'c-1', username: 'alice' } }, true],
    [{ token: 't', user: { id: 7 } }, true],
    [{ token: 't', user: { username: 'alice' } }, false],
    [{ token: 't', user: { id: '' } }, false],
    [{ token: 't', user: [{ id: 1 }] }, false],
    [{ token: 5, user: { id: 1 } }, false],
    [[{ token: 't', user: { id: 1 } }], false],
    [null, false],
  ])('a central sign-in reply %j fits: %s', (reply, fits) => {
    expect(ok(CentralLoginReply, reply)).toBe(fits);
  });

  it('reads a central sign-in reply with the id as text and a missing or odd syncKey as none', () => {
    expect(v.parse(CentralLoginReply, { token: 't', user: { id: 7, username: 3 }, syncKey: 1 })).toMatchObject({ token: 't', user: { id: '7', username: '3' }, syncKey: null });
    expect(v.parse(CentralLoginReply, { token: 't', user: { id: 'a' }, syncKey: 'k' }).syncKey).toBe('k');
  });

  it.each([
    [{ pendingId: 'p', qrCode: 'q', manualCode: 'm' }, { pendingId: 'p', qrCode: 'q', manualCode: 'm' }],
    [{ pendingId: 'p', qrCode: 5, manualCode: null }, { pendingId: 'p', qrCode: '', manualCode: '' }],
    [{ pendingId: 3 }, null],
    [['p'], null],
  ])('reads the registration start %j as %j', (reply, expected) => {
    const r = v.safeParse(RegisterStartReply, reply);
    expect(r.success ? r.output : null).toEqual(expected);
  });

  it.each([
    [{ token: 't', user: { id: 1 } }, { token: 't', user: { id: 1 } }],
    [{ token: 't', user: ['x'] }, { token: 't', user: undefined }],
    [{ token: 't', user: 'x' }, { token: 't', user: undefined }],
    [{ user: { id: 1 } }, null],
    [[], null],
  ])('reads the claim-admin reply %j as %j', (reply, expected) => {
    const r = v.safeParse(ClaimAdminReply, reply);
    expect(r.success ? r.output : null).toEqual(expected);
  });

  it.each([
    [{ token: 'n' }, 'n'],
    [{ token: '' }, null],
    [{ token: 5 }, null],
    [['n'], null],
    [null, null],
  ])('takes from the refresh reply %j the token %j', (reply, token) => {
    expect(refreshedTokenOf(reply)).toBe(token);
  });

  it.each([
    [{ token: 't', user: { id: 1 } }, { token: 't', user: { id: 1 } }],
    [{ token: 5, user: 'x' }, { token: null, user: 'x' }],
    [{}, { token: null, user: undefined }],
    [[{ token: 't' }], null],
    ['t', null],
  ])('reads the realm identity reply %j as %j', (reply, expected) => {
    expect(realmIdentityOf(reply)).toEqual(expected);
  });

  it.each([
    [{ needsAdmin: true }, true],
    [{ needsAdmin: 'true' }, false],
    [[true], false],
    [null, false],
  ])('reads needs-admin %j as %s', (reply, needs) => {
    expect(needsAdminOf(reply)).toBe(needs);
  });
});

describe('form rules', () => {
  it('keeps only hexadecimal characters, at most 64', () => {
    expect(filterAuthCode('12 34-56')).toBe('123456');
    expect(filterAuthCode('xyzABCdef0')).toBe('ABCdef0');
    expect(filterAuthCode('a'.repeat(70))).toHaveLength(64);
  });

  it.each([
    ['alice', '123456', true],
    ['alice', '1234567', false],
    ['alice', 'ab'.repeat(32), true],
    ['alice', 'ab'.repeat(32).slice(1), false],
    ['  ', '123456', false],
  ])('user %j with code %j may submit: %s', (user, code, ok) => {
    expect(canSubmitCentralLogin(user, code)).toBe(ok);
  });

  it.each([
    ['ab', 'secret1', 'secret1', AUTH_TEXTS.usernameLength],
    ['a'.repeat(33), 'secret1', 'secret1', AUTH_TEXTS.usernameLength],
    ['a-b-c', 'secret1', 'secret1', AUTH_TEXTS.usernameChars],
    ['abc', '12345', '12345', AUTH_TEXTS.passwordLength],
    ['abc', 'secret1', 'secret2', AUTH_TEXTS.passwordsDiffer],
    ['a_b_9', 'secret1', 'secret1', null],
  ])('local registration %j / %j / %j → %j', (u, p, c, expected) => {
    expect(localRegistrationError(u, p, c)).toBe(expected);
  });
});

// ---------------------------------------------------------------- refresh and probe

function keeperWith(opts: { token: string; refresh?: () => Promise<unknown>; probe?: () => Promise<unknown> }) {
  const state = { user: alice as SessionUser | null, token: opts.token as string | null };
  let now = Date.now();
  const deps = {
    session: () => ({ ...state }),
    requestRefresh: vi.fn(opts.refresh ?? (async () => ({ token: 'fresh' }))),
    probe: vi.fn(opts.probe ?? (async () => ({}))),
    applyToken: vi.fn((t: string) => void (state.token = t)),
    expire: vi.fn(() => {
      state.user = null;
      state.token = null;
    }),
    now: () => now,
  };
  return { keeper: createSessionKeeper(deps), deps, state, advance: (ms: number) => void (now += ms) };
}

describe('central refresh', () => {
  it('uses a token with 49 hours left as it is', async () => {
    const token = centralToken(49);
    const { keeper, deps } = keeperWith({ token });
    expect(await keeper.refresh()).toBe(token);
    expect(deps.requestRefresh).not.toHaveBeenCalled();
  });

  it('refreshes a token with 47 hours left once for ten callers at a time', async () => {
    const token = centralToken(47);
    let answer!: (v: unknown) => void;
    const { keeper, deps, state } = keeperWith({ token, refresh: () => new Promise((r) => (answer = r)) });
    const calls = Array.from({ length: 10 }, () => keeper.refresh());
    answer({ token: 'fresh' });
    expect(await Promise.all(calls)).toEqual(Array(10).fill('fresh'));
    expect(deps.requestRefresh).toHaveBeenCalledTimes(1);
    expect(deps.requestRefresh).toHaveBeenCalledWith(token);
    expect(deps.applyToken).toHaveBeenCalledTimes(1);
    expect(state.token).toBe('fresh');
  });

  it('answers null on failure, keeps the session and lets the next caller try again', async () => {
    const token = centralToken(1);
    const { keeper, deps, state } = keeperWith({ token, refresh: async () => Promise.reject(httpFailure(500, {})) });
    expect(await keeper.refresh()).toBeNull();
    expect(state.token).toBe(token);
    expect(await keeper.refresh()).toBeNull();
    expect(deps.requestRefresh).toHaveBeenCalledTimes(2);
  });

  it.each([[{}], [{ token: 5 }], [null]])('answers null for a reply without a text token: %j', async (reply) => {
    const { keeper, deps } = keeperWith({ token: centralToken(1), refresh: async () => reply });
    expect(await keeper.refresh()).toBeNull();
    expect(deps.applyToken).not.toHaveBeenCalled();
  });

  it('forces a refresh of a fresh token, and refreshes nothing without a central session', async () => {
    const { keeper, deps, state } = keeperWith({ token: centralToken(100) });
    expect(await keeper.refresh({ force: true })).toBe('fresh');
    state.user = { ...alice, accountType: 'local' };
    expect(await keeper.refresh({ force: true })).toBeNull();
    expect(deps.requestRefresh).toHaveBeenCalledTimes(1);
  });

  it('does not bring back a session that ended while the refresh ran', async () => {
    let answer!: (v: unknown) => void;
    const { keeper, deps, state } = keeperWith({ token: centralToken(1), refresh: () => new Promise((r) => (answer = r)) });
    const pending = keeper.refresh();
    state.user = null;
    state.token = null;
    answer({ token: 'fresh' });
    expect(await pending).toBeNull();
    expect(deps.applyToken).not.toHaveBeenCalled();
  });
});

describe('confirm or expire', () => {
  const token = centralToken(100);

  it.each(['  Invalid Token ', 'no token', 'ACCOUNT NOT FOUND'])('probes after a 401 %j and expires when the probe agrees', async (text) => {
    const { keeper, deps } = keeperWith({ token, probe: async () => Promise.reject(httpFailure(401, { error: 'invalid token' })) });
    await keeper.confirmOrExpire(httpFailure(401, { error: text }, token));
    expect(deps.probe).toHaveBeenCalledWith(token);
    expect(deps.expire).toHaveBeenCalledWith(AUTH_TEXTS.sessionExpired);
  });

  it.each([
    ['a 401 with another text', httpFailure(401, { error: 'forbidden' }, token)],
    ['a 500', httpFailure(500, { error: 'invalid token' }, token)],
    ['a 401 of a request made with an older token', httpFailure(401, { error: 'invalid token' }, 'older')],
    ['a network failure', new Error('Network Error')],
  ])('does not probe after %s', async (_name, failure) => {
    const { keeper, deps } = keeperWith({ token });
    await keeper.confirmOrExpire(failure);
    expect(deps.probe).not.toHaveBeenCalled();
    expect(deps.expire).not.toHaveBeenCalled();
  });

  it.each([
    ['the probe succeeds', async () => ({})],
    ['the probe fails with a 500', async () => Promise.reject(httpFailure(500, {}))],
    ['the probe gets no answer', async () => Promise.reject(new Error('timeout of 10000ms exceeded'))],
  ])('keeps the session when %s', async (_name, probe) => {
    const { keeper, deps } = keeperWith({ token, probe });
    await keeper.confirmOrExpire(httpFailure(401, { error: 'invalid token' }, token));
    expect(deps.probe).toHaveBeenCalledTimes(1);
    expect(deps.expire).not.toHaveBeenCalled();
  });

  it.each([
    ['the probe', { error: 'no token' }, { error: 'invalid token', code: 'AUTH_KEY_ROTATED' }],
    ['the triggering failure', { error: 'no token', code: 'AUTH_KEY_ROTATED' }, { error: 'invalid token' }],
  ])('uses the key-rotation text when %s says so', async (_name, trigger, probeBody) => {
    const { keeper, deps } = keeperWith({ token, probe: async () => Promise.reject(httpFailure(401, probeBody)) });
    await keeper.confirmOrExpire(httpFailure(401, trigger, token));
    expect(deps.expire).toHaveBeenCalledWith(AUTH_TEXTS.keyRotated);
  });

  it('starts at most one probe per 5 s; callers meanwhile join the running one', async () => {
    let answer!: () => void;
    const { keeper, deps, advance } = keeperWith({ token, probe: () => new Promise<unknown>((r) => (answer = () => r({}))) });
    const failure = () => httpFailure(401, { error: 'invalid token' }, token);
    let joinedDone = false;
    const first = keeper.confirmOrExpire(failure());
    const joined = keeper.confirmOrExpire(failure()).then(() => void (joinedDone = true));
    await Promise.resolve();
    expect(joinedDone).toBe(false); // waits for the running probe
    answer();
    await Promise.all([first, joined]);
    expect(deps.probe).toHaveBeenCalledTimes(1);

    advance(4000);
    await keeper.confirmOrExpire(failure()); // none running, last one 4 s ago: nothing
    expect(deps.probe).toHaveBeenCalledTimes(1);

    advance(1500);
    const later = keeper.confirmOrExpire(failure());
    answer();
    await later;
    expect(deps.probe).toHaveBeenCalledTimes(2);
  });

  it('does not expire a session whose token changed while the probe ran', async () => {
    let fail!: () => void;
    const { keeper, deps, state } = keeperWith({
      token,
      probe: () => new Promise((_r, reject) => (fail = () => reject(httpFailure(401, { error: 'invalid token' })))),
    });
    const pending = keeper.confirmOrExpire();
    state.token = 'refreshed meanwhile';
    fail();
    await pending;
    expect(deps.expire).not.toHaveBeenCalled();
  });

  it('does nothing without a central session', async () => {
    const { keeper, deps, state } = keeperWith({ token });
    state.user = { ...alice, accountType: 'local' };
    await keeper.confirmOrExpire(httpFailure(401, { error: 'invalid token' }, token));
    expect(deps.probe).not.toHaveBeenCalled();
  });
});
