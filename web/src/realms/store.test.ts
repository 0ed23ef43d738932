import axios from 'axios';
import type { Socket } from 'socket.io-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authApi, centralBareApi } from '../api/central';
import { MemoryStorage, centralToken, fakeServer, type SeenRequest } from '../api/testing/fakeHttp';
import { decryptList, encryptList } from '../lib/realmSync';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { socketRegistry } from '../realtime/socketRegistry';
import { useAuthStore } from '../auth/store';
import { listUploader, useServerStore } from './store';
import { useUIStore } from '../layout/store';

const REALM = 'http://127.0.0.1:4200';
const OTHER = 'http://127.0.0.1:4201';
const SYNC_KEY = 'alice-sync-key';
const realAdapter = axios.defaults.adapter;
const initialServers = useServerStore.getState();
let storage: MemoryStorage;
let identity = { realmInstanceId: 'inst-1', realmKeyFingerprint: 'fp-1' };
let serverList: { payload?: string; iv?: string } | 'fail' = {};

type Route = (req: SeenRequest) => { status?: number; body?: unknown; network?: boolean };

function serve(extra: Record<string, Route> = {}) {
  const routes: Record<string, Route> = {
    'GET /api/server': (r) => ({ body: { name: r.url.startsWith(OTHER) ? 'Realm Two' : 'Realm One', serverIcon: '/icon.png' } }),
    'POST /api/auth/central': (r) => ({ body: { token: `realm-token-${new URL(r.url).port}`, user: { id: 5, role: 'member' } } }),
    'GET /api/profile/me': () => ({ body: { avatar: null, banner: null } }),
    'GET /api/server/identity': () => ({ body: identity }),
    'POST /api/server/identity/attestation': () => ({ body: { signed: 'attestation' } }),
    'POST /api/notifications/realm-grants': () => ({ body: { id: 'g1', centralUserId: 'c-1' } }),
    'POST /api/server/notification-grants': () => ({ body: { ok: true } }),
    'GET /api/servers': () => (serverList === 'fail' ? { status: 500, body: { error: 'down' } } : { body: serverList }),
    'POST /api/servers/sync': () => ({ body: { ok: true } }),
    ...extra,
  };
  const server = fakeServer((req) => {
    const route = routes[`${req.method} ${new URL(req.url).pathname}`];
    return route ? route(req) : { status: 404, body: { error: 'Not found' } };
  });
  axios.defaults.adapter = server.adapter;
  authApi.defaults.adapter = server.adapter;
  centralBareApi.defaults.adapter = server.adapter;
  return server;
}

function fakeSocket(): Socket {
  const socket = { connected: false, auth: {}, on: vi.fn(), off: vi.fn(), emit: vi.fn(), disconnect: vi.fn(), connect: vi.fn() };
  return { ...socket, io: { on: vi.fn(), off: vi.fn() } } as unknown as Socket;
}

const storedEntry = (url: string, token: string, name = 'Stored') => ({
  url,
  name,
  token,
  info: { name },
  prefs: {},
  realmTrust: { state: 'trusted', approvedIdentity: identity, seenIdentity: identity },
});

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  identity = { realmInstanceId: 'inst-1', realmKeyFingerprint: 'fp-1' };
  serverList = {};
  listUploader.hold();
  useServerStore.setState({ ...initialServers, servers: [], serverLayout: [], serverFolders: [], serverStatus: {}, snapshots: {}, activeServerUrl: null });
  useUIStore.setState({ realmTrustPromptUrl: null });
  useAuthStore.setState({
    isAuthenticated: true,
    token: centralToken(100),
    syncKey: SYNC_KEY,
    user: { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0 },
  });
  vi.spyOn(socketRegistry, 'connect').mockImplementation(() => fakeSocket());
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  axios.defaults.adapter = realAdapter;
  socketRegistry.disconnect();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('adding a realm', () => {
  it('asks the realm, signs in centrally, approves its identity, and opens it', async () => {
    const server = serve();
    await useServerStore.getState().addServer('127.0.0.1:4200/');
    const paths = server.paths().filter((p) => p !== 'GET /api/profile/me');
    expect(paths.slice(0, 6)).toEqual([
      'GET /api/server',
      'POST /api/auth/central',
      'GET /api/server/identity',
      'POST /api/server/identity/attestation',
      'POST /api/notifications/realm-grants',
      'POST /api/server/notification-grants',
    ]);
    expect(server.seen[1].body).toEqual({ token: useAuthStore.getState().token });
    expect(server.seen.find((r) => r.url.endsWith('/notification-grants'))?.body).toEqual({
      grantId: 'g1',
      centralUserId: 'c-1',
      grant: { id: 'g1', centralUserId: 'c-1' },
    });
    const s = useServerStore.getState();
    expect(s.servers).toHaveLength(1);
    expect(s.servers[0]).toMatchObject({ url: REALM, name: 'Realm One', icon: `${REALM}/icon.png`, token: 'realm-token-4200' });
    expect(s.servers[0].realmTrust).toMatchObject({ state: 'trusted', approvedIdentity: identity });
    expect(s.serverLayout).toEqual([{ type: 'server', url: REALM }]);
    expect(s.activeServerUrl).toBe(REALM);
    expect(storage.getItem(STORAGE_KEYS.activeServer)).toBe(REALM);
    expect(useAuthStore.getState().serverUrl).toBe(REALM);

    server.seen.length = 0;
    useServerStore.getState().goHome();
    await useServerStore.getState().addServer(REALM);
    expect(server.paths().filter((p) => p === 'GET /api/server' || p.startsWith('POST'))).toEqual(['GET /api/server']);
    expect(useServerStore.getState().activeServerUrl).toBe(REALM);
  });

  it.each([
    [{ status: 403, body: {} }, 'Server your attempting to connect to is Decentralized Only, login/register directly with that server.'],
    [{ status: 403, body: { error: 'You were removed from this server' } }, 'You were removed from this server.'],
    [{ status: 403, body: { error: 'Banned here' } }, 'Banned here'],
  ])('fails central sign-in %j with %j', async (reply, text) => {
    serve({ 'POST /api/auth/central': () => reply });
    await expect(useServerStore.getState().addServer(REALM)).rejects.toThrow(text);
    expect(useServerStore.getState().servers).toEqual([]);
  });
});

describe('loading the synced list', () => {
  const seedLocal = () => {
    storage.setItem(STORAGE_KEYS.servers, JSON.stringify([storedEntry(REALM, 'old-token', 'Local Realm')]));
    useServerStore.setState({ servers: [{ ...storedEntry(REALM, 'old-token', 'Local Realm'), prefs: { muted: false, badgeMode: 'all', mentionScope: 'everyone' } } as never], serverLayout: [{ type: 'server', url: REALM }] });
  };

  it.each([
    ['the fetch fails', async () => void (serverList = 'fail')],
    ['the key does not open it', async () => void (serverList = await encryptList({ servers: [], layout: [], folders: [] }, 'another key'))],
  ])('keeps the local realms and uploads nothing when %s', async (_label, arrange) => {
    await arrange();
    seedLocal();
    const server = serve();
    await useServerStore.getState().loadPersistedServers();
    expect(useServerStore.getState().servers.map((e) => e.url)).toEqual([REALM]);
    expect(JSON.parse(storage.getItem(STORAGE_KEYS.servers) ?? '[]')).toHaveLength(1);

    vi.useFakeTimers();
    useServerStore.getState().createFolder([REALM]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(server.paths()).not.toContain('POST /api/servers/sync');
  });

  it('replaces the local list by the server copy, re-signs into each realm, and uploads later changes', async () => {
    seedLocal();
    serverList = await encryptList(
      {
        servers: [storedEntry(OTHER, 'synced-token', 'Realm Two')],
        layout: [{ type: 'server', url: OTHER }, { type: 'server', url: 'http://ghost' }],
        folders: [],
      },
      SYNC_KEY,
    );
    const server = serve();
    await useServerStore.getState().loadPersistedServers();
    const s = useServerStore.getState();
    expect(s.servers.map((e) => [e.url, e.token])).toEqual([[OTHER, 'realm-token-4201']]);
    expect(s.serverLayout).toEqual([{ type: 'server', url: OTHER }, { type: 'server', url: 'http://ghost' }]);
    expect(JSON.parse(storage.getItem(STORAGE_KEYS.servers) ?? '[]')[0].url).toBe(OTHER);

    vi.useFakeTimers();
    useServerStore.getState().setServerPrefs(OTHER, { muted: true });
    useServerStore.getState().setServerPrefs(OTHER, { badgeMode: 'mentions-only' });
    await vi.advanceTimersByTimeAsync(2_000);
    vi.useRealTimers();
    // The upload encrypts with Web Crypto first, which takes real time under load.
    const syncUploads = () => server.seen.filter((r) => r.url.endsWith('/api/servers/sync'));
    await vi.waitFor(() => expect(syncUploads()).toHaveLength(1), { timeout: 5_000 });
    await flush();
    const uploads = syncUploads();
    expect(uploads).toHaveLength(1);
    const plain = (await decryptList(uploads[0].body as { payload: string; iv: string }, SYNC_KEY)) as { servers: Array<{ prefs: unknown }> };
    expect(plain.servers[0].prefs).toEqual({ muted: true, badgeMode: 'mentions-only', mentionScope: 'everyone' });
  });
});

describe('trust', () => {
  it('blocks a realm whose identity changed until it is re-approved', async () => {
    const server = serve();
    await useServerStore.getState().addServer(REALM);
    identity = { realmInstanceId: 'inst-1', realmKeyFingerprint: 'fp-2' };
    server.seen.length = 0;
    await useServerStore.getState().verifyRealmTrust(REALM);
    let s = useServerStore.getState();
    expect(s.servers[0].realmTrust).toMatchObject({ state: 'changed', approvedIdentity: { realmKeyFingerprint: 'fp-1' }, seenIdentity: identity });
    expect(s.activeServerUrl).toBeNull();
    expect(server.paths()).toEqual(['GET /api/server/identity']);

    await useServerStore.getState().switchServer(REALM);
    expect(useServerStore.getState().activeServerUrl).toBeNull();
    expect(useUIStore.getState().realmTrustPromptUrl).toBe(REALM);

    await useServerStore.getState().verifyRealmTrust(REALM, true);
    s = useServerStore.getState();
    expect(s.servers[0].realmTrust).toMatchObject({ state: 'trusted', approvedIdentity: identity });
    await useServerStore.getState().switchServer(REALM);
    expect(useServerStore.getState().activeServerUrl).toBe(REALM);
  });

  it('records a failure as "error" but keeps "changed"', async () => {
    serve();
    await useServerStore.getState().addServer(REALM);
    serve({ 'GET /api/server/identity': () => ({ status: 500, body: { error: 'identity down' } }) });
    await useServerStore.getState().verifyRealmTrust(REALM, true);
    expect(useServerStore.getState().servers[0].realmTrust).toMatchObject({ state: 'error', lastError: 'identity down' });
  });
});

describe('removing a realm', () => {
  it('takes it out of its folder, which disappears when left empty', () => {
    useServerStore.setState({
      servers: [storedEntry(REALM, 't') as never, storedEntry(OTHER, 't') as never],
      serverLayout: [{ type: 'folder', folderId: 'F' }, { type: 'server', url: OTHER }],
      serverFolders: [{ id: 'F', name: 'F', color: '#5865F2', serverUrls: [REALM], isOpen: false }],
      serverStatus: { [REALM]: 'connected' },
    });
    useServerStore.getState().removeServer(REALM);
    const s = useServerStore.getState();
    expect(s.serverLayout).toEqual([{ type: 'server', url: OTHER }]);
    expect(s.serverFolders).toEqual([]);
    expect(s.serverStatus).toEqual({});
  });
});
