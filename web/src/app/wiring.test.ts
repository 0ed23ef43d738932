import { afterEach, describe, expect, it, vi } from 'vitest';
import { realmClientHooks } from '../api/realm';
import { sessionAccess } from '../api/session';
import { roomHooks } from '../realtime/rooms';
import { authHooks, useAuthStore } from '../stores/authStore';
import { useBotStore } from '../stores/botStore';
import { useServerStore } from '../stores/serverStore';
import { wireApp } from './wiring';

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
