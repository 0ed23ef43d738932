import { afterEach, describe, expect, it, vi } from 'vitest';

// The socket library loads with the session; a realm connect asked for before
// it is here must go out once it arrives, and only for a realm still listed.

const REALM = 'http://127.0.0.1:4200';

async function registryLoadingLate() {
  vi.resetModules();
  let loaded = false;
  let arrive: () => void = () => {};
  const arrival = new Promise<void>((resolve) => (arrive = resolve)).then(() => {
    loaded = true;
  });
  const connect = vi.fn(() => ({ connected: false, on: vi.fn(), off: vi.fn(), io: { on: vi.fn(), off: vi.fn() } }));
  vi.doMock('../realtime/socketRegistry', async (importOriginal) => {
    const real = await importOriginal<typeof import('../realtime/socketRegistry')>();
    return {
      ...real,
      socketsLoaded: () => loaded,
      loadSockets: () => arrival,
      socketRegistry: { ...real.socketRegistry, connect, get: () => null },
    };
  });
  const { useServerStore } = await import('./store');
  const { normalizeServerPrefs } = await import('./serverRules');
  const identity = { realmInstanceId: 'inst-1', realmKeyFingerprint: 'fp-1' };
  useServerStore.setState({
    servers: [
      {
        url: REALM,
        name: 'Realm',
        token: 'realm-token',
        info: { name: 'Realm' },
        prefs: normalizeServerPrefs({}),
        realmTrust: { state: 'trusted', approvedIdentity: identity, seenIdentity: identity, approvedAt: 1, lastSeenAt: 1, lastError: null },
      },
    ],
  });
  return { useServerStore, connect, arrive: () => arrive() };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  vi.doUnmock('../realtime/socketRegistry');
  vi.resetModules();
});

describe('realm connects before the socket library is here', () => {
  it('show the realm reconnecting and connect it once the library arrives', async () => {
    const { useServerStore, connect, arrive } = await registryLoadingLate();
    useServerStore.getState().connectAllServers();
    useServerStore.getState().connectAllServers();
    expect(useServerStore.getState().serverStatus[REALM]).toBe('reconnecting');
    expect(connect).not.toHaveBeenCalled();

    arrive();
    await flush();

    expect(connect).toHaveBeenCalledWith(REALM, 'realm-token');
    expect(new Set(connect.mock.calls.map((c) => (c as unknown[])[0]))).toEqual(new Set([REALM]));
  });

  it('connect nothing for a realm that left the list meanwhile (a sign-out)', async () => {
    const { useServerStore, connect, arrive } = await registryLoadingLate();
    useServerStore.getState().connectAllServers();
    useServerStore.setState({ servers: [] });

    arrive();
    await flush();

    expect(connect).not.toHaveBeenCalled();
  });
});
