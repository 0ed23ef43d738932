import { afterEach, describe, expect, it, vi } from 'vitest';
import { realmClientHooks } from '../../api/realm';
import { sessionAccess } from '../../api/session';
import { roomHooks } from '../../realtime/rooms';
import { authHooks, useAuthStore } from '../../auth/store';
import { useBotStore } from '../../bots/store';
import { useServerStore } from '../../realms/store';
import { usePinnedItemsStore } from '../../pins';
import { loadFeatures, wireApp } from './root';

// Importing the stores plugs nothing in; the wiring root plugs everything, and its undo takes it all out again.

const REALM = 'http://realm.test';

function signedInWithRealm() {
  useAuthStore.setState({ token: 'central', serverUrl: REALM, user: { id: 'c-1', username: 'alice', accountType: 'central', permissions: 0 } });
  useServerStore.setState({ activeServerUrl: REALM, servers: [{ url: REALM, name: 'R', token: 'realm-token' }] as never });
}

function plugged() {
  return {
    token: sessionAccess().token(),
    activeServer: realmClientHooks.current().activeServer(),
    onLogout: authHooks.current().onLogout !== null,
    updateServerToken: authHooks.current().updateServerToken !== null,
  };
}

const NOTHING = { token: null, activeServer: null, onLogout: false, updateServerToken: false };

afterEach(() => {
  useAuthStore.setState({ token: null, serverUrl: null, user: null });
  useServerStore.setState({ activeServerUrl: null, servers: [] });
  vi.restoreAllMocks();
});

describe('the wiring root', () => {
  it('plugs the session, the realm registry and the bots in, and takes them out again', () => {
    signedInWithRealm();
    expect(plugged()).toEqual(NOTHING);
    const fetchCommands = vi.spyOn(useBotStore.getState(), 'fetchCommands').mockResolvedValue();
    roomHooks.current().reloadBots(REALM);
    expect(fetchCommands).not.toHaveBeenCalled();

    const unwire = wireApp();
    expect(plugged()).toEqual({ token: 'central', activeServer: { url: REALM, token: 'realm-token' }, onLogout: true, updateServerToken: true });
    roomHooks.current().reloadBots(REALM);
    expect(fetchCommands).toHaveBeenCalledWith(true);

    unwire();
    expect(plugged()).toEqual(NOTHING);
  });
});

describe('the session features', () => {
  const featureHooks = () => ({ clearPinnedItems: authHooks.current().clearPinnedItems !== null, onLogoutVoice: authHooks.current().onLogoutVoice !== null });

  afterEach(() => {
    useAuthStore.setState({ isAuthenticated: false });
    usePinnedItemsStore.setState({ pinnedItems: [] });
  });

  it('load when a session starts, not before, and come out with the root', async () => {
    const unwire = wireApp();
    expect(featureHooks()).toEqual({ clearPinnedItems: false, onLogoutVoice: false });

    useAuthStore.setState({ isAuthenticated: true });
    await loadFeatures();
    expect(featureHooks()).toEqual({ clearPinnedItems: true, onLogoutVoice: true });

    unwire();
    expect(featureHooks()).toEqual({ clearPinnedItems: false, onLogoutVoice: false });
    await expect(loadFeatures()).rejects.toThrow();
  }, 30_000); // the first load imports every feature's modules: seconds on a busy machine

  it('start with a stored session already in place, and a sign-out before they arrive reaches them', async () => {
    signedInWithRealm();
    usePinnedItemsStore.setState({ pinnedItems: [{ type: 'dm', otherUserId: '7', name: 'bob' }] as never });
    useAuthStore.setState({ isAuthenticated: true });
    const unwire = wireApp();
    useAuthStore.getState().logout();
    await loadFeatures();
    expect(usePinnedItemsStore.getState().pinnedItems).toEqual([]);
    unwire();
  });
});
