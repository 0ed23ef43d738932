import { AxiosError, AxiosHeaders } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../auth/store';
import { retryAfterMs } from './pacing';

// The central server is stood in for by a table of replies per method and path.
type Reply = { status?: number; body?: unknown; headers?: Record<string, string> };
const replies = new Map<string, (body?: unknown) => Reply>();
const calls: string[] = [];
let pending: Array<() => void> = [];
let holdReplies = false;

function httpError(status: number, body: unknown, headers: Record<string, string> = {}) {
  const h = new AxiosHeaders(headers);
  return new AxiosError('failed', 'ERR_BAD_RESPONSE', undefined, undefined, { status, statusText: '', headers: h, config: { headers: h }, data: body });
}

vi.mock('../api/central', () => ({
  createAuthenticatedApi: () => {
    const run = (method: string) => async (path: string, body?: unknown) => {
      calls.push(`${method} ${path}`);
      if (holdReplies) await new Promise<void>((r) => pending.push(r));
      const reply = replies.get(`${method} ${path}`)?.(body) ?? { status: 404, body: { error: 'Not found' } };
      if ((reply.status ?? 200) >= 400) throw httpError(reply.status!, reply.body, reply.headers);
      return { data: reply.body };
    };
    return { get: run('GET'), post: run('POST'), put: run('PUT'), delete: run('DELETE') };
  },
}));

const { useFriendsStore } = await import('./store');
const store = () => useFriendsStore.getState();
const count = (call: string) => calls.filter((c) => c === call).length;

const START = Date.parse('2026-12-15T02:00:00Z');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  replies.clear();
  calls.length = 0;
  pending = [];
  holdReplies = false;
  store().reset();
  useAuthStore.setState({ token: 't', isAuthenticated: true, user: { id: 'me', username: 'me', accountType: 'central', permissions: 0 } });
  replies.set('GET /api/friends', () => ({ body: [{ id: 'f1', username: 'bob' }] }));
  replies.set('GET /api/friends/requests', () => ({ body: { incoming: [{ id: 'r1', from_username: 'carol' }], outgoing: [] } }));
});
afterEach(() => vi.useRealTimers());

describe('retry-after', () => {
  const now = START;
  it.each([
    ['seconds', '120', 120_000],
    ['seconds with blanks', ' 5 ', 5_000],
    ['a future HTTP date', new Date(now + 90_000).toUTCString(), 90_000],
    ['a past HTTP date', new Date(now - 90_000).toUTCString(), 60_000],
    ['zero seconds', '0', 60_000],
    ['garbage', 'garbage', 60_000],
    ['empty', '', 60_000],
    ['missing', null, 60_000],
  ])('%s → the wait', (_name, header, wait) => {
    expect(retryAfterMs(header, now)).toBe(wait);
  });
});

describe('paced loads', () => {
  it('two unforced loads within 60 s make one request; after 60 s, or forced, another', async () => {
    await store().fetchFriends();
    await store().fetchFriends();
    expect(count('GET /api/friends')).toBe(1);
    expect(store().friends.map((f) => f.username)).toEqual(['bob']);
    await store().fetchFriends({ force: true });
    expect(count('GET /api/friends')).toBe(2);
    vi.setSystemTime(START + 59_000);
    await store().fetchFriends();
    expect(count('GET /api/friends')).toBe(2);
    vi.setSystemTime(START + 60_000);
    await store().fetchFriends();
    expect(count('GET /api/friends')).toBe(3);
  });

  it('a load while one runs joins it, forced or not', async () => {
    holdReplies = true;
    const first = store().fetchRequests();
    const second = store().fetchRequests({ force: true });
    const third = store().fetchRequests();
    expect(count('GET /api/friends/requests')).toBe(1);
    pending.forEach((r) => r());
    await Promise.all([first, second, third]);
    expect(store().incoming.map((r) => r.from_username)).toEqual(['carol']);
  });

  // After a 429 carrying `header`, loads at `blockedMs` are refused and a load just after it goes out; forced loads
  // wait out the back-off too (the hub asks every 5 s, forced).
  it.each([
    ['"120"', '120', 120_000],
    ['a future date', new Date(START + 150_000).toUTCString(), 150_000],
    ['a past date', new Date(START - 150_000).toUTCString(), 60_000],
    ['"garbage"', 'garbage', 60_000],
    ['no header', undefined, 60_000],
  ])('429 with %s holds every load for its wait', async (_name, header, wait) => {
    replies.set('GET /api/friends', () => ({ status: 429, body: { error: 'Too many requests' }, headers: header === undefined ? {} : ({ 'retry-after': header } as Record<string, string>) }));
    await store().fetchFriends();
    expect(count('GET /api/friends')).toBe(1);
    for (const force of [false, true]) {
      vi.setSystemTime(START + wait - 1_000);
      await store().fetchFriends({ force });
      expect(count('GET /api/friends')).toBe(1);
    }
    replies.set('GET /api/friends', () => ({ body: [] }));
    vi.setSystemTime(START + wait);
    await store().fetchFriends({ force: true });
    expect(count('GET /api/friends')).toBe(2);
    // the success cleared the back-off, and now paces unforced loads again
    await store().fetchFriends();
    expect(count('GET /api/friends')).toBe(2);
  });

  it('a failure other than 429 changes nothing: the next load goes out at once', async () => {
    replies.set('GET /api/friends/requests', () => ({ status: 500, body: {} }));
    await store().fetchRequests();
    await store().fetchRequests();
    expect(count('GET /api/friends/requests')).toBe(2);
    expect(store().error).toBeNull();
  });

  it('the friends and requests lists are paced apart', async () => {
    replies.set('GET /api/friends', () => ({ status: 429, body: {}, headers: { 'retry-after': '120' } }));
    await store().fetchFriends();
    await store().fetchRequests();
    expect(count('GET /api/friends/requests')).toBe(1);
  });

  it('reset forgets pacing and back-off, and a reply arriving after it is dropped', async () => {
    replies.set('GET /api/friends', () => ({ status: 429, body: {}, headers: { 'retry-after': '120' } }));
    await store().fetchFriends();
    store().reset();
    replies.set('GET /api/friends', () => ({ body: [{ id: 'f1', username: 'bob' }] }));
    holdReplies = true;
    const late = store().fetchFriends();
    expect(count('GET /api/friends')).toBe(2);
    store().reset();
    pending.forEach((r) => r());
    await late;
    expect(store().friends).toEqual([]);
  });

  it('a local account or a signed-out page asks nothing', async () => {
    useAuthStore.setState({ user: { id: 2, username: 'bob', accountType: 'local', permissions: 0 } });
    await store().fetchFriends({ force: true });
    useAuthStore.setState({ user: null, token: null });
    await store().fetchRequests({ force: true });
    await store().loadPersonalRoles();
    expect(calls).toEqual([]);
  });
});

describe('requests and roles', () => {
  it('accept appends the returned friend and drops the request; reject drops it from both lists', async () => {
    replies.set('GET /api/friends/requests', () => ({ body: { incoming: [{ id: 'r1', from_username: 'carol' }], outgoing: [{ id: 'r2', to_username: 'dave' }] } }));
    await store().fetchRequests();
    replies.set('POST /api/friends/accept', () => ({ body: { friend: { id: 'f9', username: 'carol' } } }));
    await store().acceptRequest('r1');
    replies.set('POST /api/friends/reject', () => ({ body: {} }));
    await store().rejectRequest('r2');
    expect([store().friends.map((f) => f.username), store().incoming, store().outgoing]).toEqual([['carol'], [], []]);
  });

  it.each([
    ['sendRequest', () => store().sendRequest('bob'), 'POST /api/friends/request', 'Failed to send request'],
    ['acceptRequest', () => store().acceptRequest('r1'), 'POST /api/friends/accept', 'Failed to accept request'],
    ['rejectRequest', () => store().rejectRequest('r1'), 'POST /api/friends/reject', 'Failed'],
    ['removeFriend', () => store().removeFriend('f1'), 'DELETE /api/friends/f1', 'Failed to remove friend'],
    ['createPersonalRole', () => store().createPersonalRole('Close', null), 'POST /api/friends/personal-roles', 'Failed to create personal role'],
  ])('%s: the reply\'s error, else its own text', async (_name, act, route, fallback) => {
    replies.set(route, () => ({ status: 400, body: { error: 'User not found' } }));
    await act();
    expect(store().error).toBe('User not found');
    store().clearError();
    replies.set(route, () => ({ status: 500, body: {} }));
    await act();
    expect(store().error).toBe(fallback);
  });

  it('ids enter the paths encoded', async () => {
    for (const route of ['DELETE /api/friends/a%2F..%2Fb', 'PUT /api/friends/personal-roles/r%3F1/friends/a%2F..%2Fb']) replies.set(route, () => ({ body: {} }));
    await store().removeFriend('a/../b');
    await store().setFriendRoleAssigned('a/../b', 'r?1', true);
    expect(calls).toEqual(['DELETE /api/friends/a%2F..%2Fb', 'PUT /api/friends/personal-roles/r%3F1/friends/a%2F..%2Fb']);
    expect(store().error).toBeNull();
  });

  it('assigning adds and removes the role in that friend\'s list; removing the friend drops its assignments', async () => {
    replies.set('GET /api/friends/personal-roles', () => ({ body: { roles: [{ id: 'r1', name: 'Close', color: '#ff0000' }], assignments: JSON.parse('{"f1":["r2"],"__proto__":["x"]}') } }));
    await store().loadPersonalRoles();
    expect(Object.getPrototypeOf(store().roleAssignments)).toBeNull();
    replies.set('PUT /api/friends/personal-roles/r1/friends/f1', () => ({ body: {} }));
    await store().setFriendRoleAssigned('f1', 'r1', true);
    expect(store().roleAssignments.f1).toEqual(['r2', 'r1']);
    await store().setFriendRoleAssigned('f1', 'r1', false);
    expect(store().roleAssignments.f1).toEqual(['r2']);
    replies.set('DELETE /api/friends/f1', () => ({ body: {} }));
    await store().removeFriend('f1');
    expect(Object.hasOwn(store().roleAssignments, 'f1')).toBe(false);
  });

  it('role changes reload the roles; a failing roles load keeps what is shown', async () => {
    replies.set('GET /api/friends/personal-roles', () => ({ body: { roles: [{ id: 'r1', name: 'Close', color: null }], assignments: {} } }));
    replies.set('POST /api/friends/personal-roles', () => ({ body: {} }));
    await store().createPersonalRole('Close', null);
    expect(store().personalRoles.map((r) => r.name)).toEqual(['Close']);
    replies.set('GET /api/friends/personal-roles', () => ({ status: 500, body: {} }));
    await store().loadPersonalRoles();
    expect([store().personalRoles.length, store().error]).toEqual([1, null]);
  });
});
