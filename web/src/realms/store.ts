import * as v from 'valibot';
import type { Socket } from 'socket.io-client';
import { create } from 'zustand';
import { resolveCentralMediaUrl } from '../api/central';
import { readFailure } from '../api/errors';
import { createRealmClient, currentPageProtocol, normalizeServerUrl, realmClientHooks } from '../api/realm';
import { parseReply, readStored } from '../lib/schema';
import { removeItem, writeItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { CLIENT_TYPE, loadSockets, socketRegistry, socketsLoaded } from '../realtime/socketRegistry';
import { authHooks, useAuthStore, type ServerInfo } from '../auth/store';
import { isBlockedBySsl, isCentralSession, session, type ServerFields, type ServerState, type ServerStoreContext } from './context';
import { folderActions } from './folders';
import { activeRealmHooks, resetBoundStores, runLogoutResets } from './hooks';
import { CentralAuthReply, infoChangesOf, RealmProfileReply, ServerInfoReply } from './replies';
import { iconOf, normalizeServerPrefs, serverItem, unverifiedTrust, withoutServerInFolders, type ServerEntry, type ServerStatus } from './serverRules';
import { snapshotActions } from './snapshots';
import { listUploader, readLocalFields, syncActions } from './sync';
import { SERVER_TEXTS } from './texts';
import { trustActions } from './trust';
import { useUIStore } from '../layout/store';

// The realm registry of a central user: the realms with their tokens,
// statuses and preferences, and their sockets. Its other parts: the rail's
// folders (serverFolders.ts), each realm's saved view (serverSnapshots.ts),
// realm trust (serverTrust.ts) and the list's copies (serverSync.ts); what
// they share is in serverContext.ts.

export type { ServerFields, ServerState } from './context';
export { listUploader } from './sync';

const LEAVE_TIMEOUT_MS = 5_000;

const emptyFields = (): ServerFields => ({
  servers: [],
  activeServerUrl: null,
  snapshots: {},
  serverStatus: {},
  serverLayout: [],
  serverFolders: [],
});

/** An error that carries its own user-facing text. */
class RealmError extends Error {}

export const useServerStore = create<ServerState>()((set, get) => {
  const statusListeners = new Map<string, () => void>();

  const entry = (url: string) => get().servers.find((s) => s.url === url) ?? null;

  function patchEntry(url: string, patch: (e: ServerEntry) => ServerEntry): void {
    set((s) => ({ servers: s.servers.map((e) => (e.url === url ? patch(e) : e)) }));
  }

  /** Status listeners of one realm's socket, replacing earlier ones. */
  function watchStatus(url: string, socket: Socket): void {
    statusListeners.get(url)?.();
    const setStatus = (status: ServerStatus) => get().setServerStatus(url, status);
    const onConnect = () => setStatus('connected');
    const onDisconnect = (reason: string) => setStatus(reason === 'io client disconnect' ? 'idle' : 'disconnected');
    const onAttempt = () => setStatus('reconnecting');
    const onError = () => setStatus('disconnected');
    socket.on('connect', onConnect);
    socket.on('disconnect', onDisconnect);
    socket.on('connect_error', onError);
    socket.io.on('reconnect_attempt', onAttempt);
    statusListeners.set(url, () => {
      socket.off('connect', onConnect);
      socket.off('disconnect', onDisconnect);
      socket.off('connect_error', onError);
      socket.io.off('reconnect_attempt', onAttempt);
    });
  }

  function connectRealm(url: string): void {
    const e = entry(url);
    if (!e?.token) return;
    if (isBlockedBySsl(url)) {
      get().setServerStatus(url, 'disconnected');
      return;
    }
    const existing = socketRegistry.get(url);
    if (existing?.connected) {
      watchStatus(url, existing);
      get().setServerStatus(url, 'connected');
      return;
    }
    get().setServerStatus(url, 'reconnecting');
    if (!socketsLoaded()) {
      // the socket library loads with the session; a connect asked for sooner waits for it
      void loadSockets().then(
        () => connectRealm(url),
        () => {},
      );
      return;
    }
    const socket = socketRegistry.connect(url, e.token);
    watchStatus(url, socket);
  }

  function dropSocket(url: string): void {
    statusListeners.get(url)?.();
    statusListeners.delete(url);
    socketRegistry.disconnect(url);
  }

  /** Copies the central avatar and banner to the realm profile when the realm has none of its own. */
  async function mirrorProfile(url: string): Promise<void> {
    const e = entry(url);
    const user = session().user;
    if (!e?.token || !isCentralSession() || !user) return;
    try {
      const client = createRealmClient(url, e.token);
      const { data } = await client.get('/api/profile/me');
      const realm = readStored(RealmProfileReply, data, {});
      const pairs: Array<[unknown, unknown, string, string]> = [
        [user.avatar, realm.avatar, '/uploads/avatars/', '/api/profile/me/avatar-url'],
        [user.banner, realm.banner, '/uploads/banners/', '/api/profile/me/banner-url'],
      ];
      for (const [central, own, prefix, path] of pairs) {
        const address = resolveCentralMediaUrl(central);
        if (!address || (typeof own === 'string' && own.startsWith(prefix))) continue;
        await client.post(path, { url: address }).catch(() => {});
      }
    } catch {
      // the profile copy is a courtesy
    }
  }

  async function refreshInfo(url: string): Promise<void> {
    try {
      const { data } = await createRealmClient(url, null).get('/api/server');
      const info = parseReply(ServerInfoReply, data, 'realm information');
      if (!entry(url)) return;
      patchEntry(url, (e) => ({ ...e, info, name: typeof info.name === 'string' ? info.name : e.name, icon: iconOf(url, info.serverIcon) }));
      if (get().activeServerUrl === url) useAuthStore.setState({ serverInfo: info });
      get().persistServers();
    } catch {
      // the saved information stays
    }
  }

  const context: ServerStoreContext = { set, get, entry, patchEntry, dropSocket };

  return {
    ...emptyFields(),
    ...readLocalFields(),
    ...folderActions(context),
    ...snapshotActions(context),
    ...trustActions(context),
    ...syncActions(context),

    addServer: async (rawUrl, options = {}) => {
      const url = normalizeServerUrl(rawUrl);
      if (entry(url)) {
        await get().switchServer(url);
        return;
      }
      const https = currentPageProtocol() === 'https:';
      let info: ServerInfo;
      try {
        const { data } = await createRealmClient(url, null).get('/api/server');
        info = readStored(ServerInfoReply, data, {});
      } catch (err) {
        if (https && !readFailure(err).isHttp) {
          throw new RealmError(url.startsWith('http://') ? SERVER_TEXTS.httpsOnlyUnreachable : SERVER_TEXTS.httpsUnreachable);
        }
        throw err;
      }

      let realmToken: string;
      let realmUser: unknown;
      try {
        const body: Record<string, unknown> = { token: session().token };
        if (options.inviteCode) body.inviteCode = options.inviteCode;
        const { data } = await createRealmClient(url, null).post('/api/auth/central', body);
        const reply = v.safeParse(CentralAuthReply, data);
        if (!reply.success) throw new RealmError(SERVER_TEXTS.addFailed);
        realmToken = reply.output.token;
        realmUser = reply.output.user;
      } catch (err) {
        const f = readFailure(err);
        if (f.status === 403) {
          if (f.error && /removed from (this )?server/i.test(f.error)) throw new RealmError(SERVER_TEXTS.removedFromServer);
          throw new RealmError(f.error ?? SERVER_TEXTS.decentralizedOnly);
        }
        if (https && !f.isHttp && !(err instanceof RealmError)) {
          throw new RealmError(url.startsWith('http://') ? SERVER_TEXTS.centralAuthHttpOnly : SERVER_TEXTS.centralAuthHttpsFailed);
        }
        throw err;
      }

      if (entry(url)) {
        // added meanwhile (a second click): just open it
        await get().switchServer(url);
        return;
      }
      const added: ServerEntry = {
        url,
        name: typeof info.name === 'string' && info.name !== '' ? info.name : url,
        token: realmToken,
        info,
        prefs: normalizeServerPrefs(undefined),
        realmTrust: unverifiedTrust(),
      };
      const icon = iconOf(url, info.serverIcon);
      if (icon) added.icon = icon;
      set((s) => ({
        servers: [...s.servers, added],
        serverStatus: { ...s.serverStatus, [url]: 'reconnecting' },
        serverLayout: [...s.serverLayout, serverItem(url)],
      }));
      session().applyServerAuthRefresh({ serverUrl: url, token: realmToken, user: realmUser });

      void mirrorProfile(url);
      await get().verifyRealmTrust(url);
      get().persistServers();
      await get().switchServer(url);
    },

    removeServer: (url) => {
      if (get().activeServerUrl === url) get().goHome();
      dropSocket(url);
      const folded = withoutServerInFolders(get().serverLayout, get().serverFolders, url);
      set((s) => {
        const serverStatus = { ...s.serverStatus };
        delete serverStatus[url];
        const snapshots = { ...s.snapshots };
        delete snapshots[url];
        return {
          servers: s.servers.filter((e) => e.url !== url),
          serverLayout: folded.layout.filter((i) => !(i.type === 'server' && i.url === url)),
          serverFolders: folded.folders,
          serverStatus,
          snapshots,
        };
      });
      if (useUIStore.getState().realmTrustPromptUrl === url) useUIStore.getState().setRealmTrustPromptUrl(null);
      get().persistServers();
    },

    switchServer: async (url) => {
      const target = entry(url);
      if (!target) return;
      if (target.realmTrust.state === 'changed') {
        useUIStore.getState().setRealmTrustPromptUrl(url);
        return;
      }
      if (isBlockedBySsl(url)) {
        useUIStore.getState().setSslBlockedServerUrl(url);
        get().setServerStatus(url, 'disconnected');
        return;
      }
      const current = get().activeServerUrl;
      if (current === url) return;
      if (current) get().saveSnapshot(current);
      resetBoundStores();
      get().restoreSnapshot(url);

      set({ activeServerUrl: url });
      socketRegistry.setActiveUrl(url);
      writeItem(STORAGE_KEYS.activeServer, url);
      useAuthStore.setState({ serverUrl: url, serverInfo: target.info });

      void refreshInfo(url);
      void mirrorProfile(url);
      if (!socketRegistry.get(url)?.connected) connectRealm(url);
      try {
        activeRealmHooks().refreshListsIfStale?.();
      } catch {
        // the lists load later
      }
    },

    goHome: () => {
      const current = get().activeServerUrl;
      if (current) get().saveSnapshot(current);
      resetBoundStores();
      set({ activeServerUrl: null });
      socketRegistry.setActiveUrl(null);
      removeItem(STORAGE_KEYS.activeServer);
      useAuthStore.setState({ serverUrl: null, serverInfo: null });
    },

    setServerStatus: (url, status) => {
      if (!entry(url) || get().serverStatus[url] === status) return;
      set((s) => ({ serverStatus: { ...s.serverStatus, [url]: status } }));
    },

    updateServerToken: (url, token) => {
      if (!entry(url) || entry(url)?.token === token) return;
      patchEntry(url, (e) => ({ ...e, token }));
      // the socket's next handshake carries the new token
      const socket = socketRegistry.get(url);
      if (socket) socket.auth = { token, clientType: CLIENT_TYPE };
      get().persistServers();
    },

    setServerPrefs: (url, prefs) => {
      if (!entry(url)) return;
      patchEntry(url, (e) => ({ ...e, prefs: normalizeServerPrefs({ ...e.prefs, ...prefs }) }));
      get().persistServers();
    },

    getServerPrefs: (url) => normalizeServerPrefs(entry(url)?.prefs),

    applyServerInfo: (url, update) => {
      const e = entry(url);
      if (!e) return;
      const changes = infoChangesOf(update);
      if (Object.keys(changes).length === 0) return;
      const info = { ...(e.info ?? {}), ...changes } as ServerInfo;
      patchEntry(url, (x) => {
        const next: ServerEntry = { ...x, info };
        if (typeof changes.name === 'string') next.name = changes.name;
        if ('serverIcon' in changes) {
          const icon = iconOf(url, changes.serverIcon);
          if (icon) next.icon = icon;
          else delete next.icon;
        }
        return next;
      });
      const auth = session();
      if (auth.serverInfo && auth.serverUrl === url) useAuthStore.setState({ serverInfo: { ...auth.serverInfo, ...changes } });
      get().persistServers();
    },

    reset: () => {
      for (const url of [...statusListeners.keys()]) dropSocket(url);
      socketRegistry.setActiveUrl(null);
      removeItem(STORAGE_KEYS.activeServer);
      removeItem(STORAGE_KEYS.serverLayout);
      removeItem(STORAGE_KEYS.serverFolders);
      listUploader.hold();
      set(emptyFields());
    },

    logoutCleanup: (keepServers) => {
      if (!keepServers) {
        get().reset();
        return;
      }
      for (const url of [...statusListeners.keys()]) {
        statusListeners.get(url)?.();
        statusListeners.delete(url);
      }
      socketRegistry.disconnect();
      socketRegistry.setActiveUrl(null);
      removeItem(STORAGE_KEYS.activeServer);
      listUploader.hold();
      set((s) => ({
        activeServerUrl: null,
        snapshots: {},
        serverStatus: Object.fromEntries(s.servers.map((e) => [e.url, 'idle' as ServerStatus])),
      }));
    },

    connectAllServers: () => {
      for (const e of get().servers) connectRealm(e.url);
    },
  };
});

/** Realm POST "/api/auth/leave" with the realm's token (5 s, outcome ignored); then the realm leaves the list. */
export async function leaveServer(url: string, token: string | null): Promise<void> {
  if (token && isCentralSession()) {
    await createRealmClient(url, token)
      .post('/api/auth/leave', undefined, { timeout: LEAVE_TIMEOUT_MS })
      .catch(() => {});
  }
  useServerStore.getState().removeServer(url);
}

/** Connects the registry to the session store and the realm clients; answers the undo. */
export function installServerRegistry(): () => void {
  const undoClients = realmClientHooks.install({
    activeServer: () => {
      const s = useServerStore.getState();
      const e = s.servers.find((x) => x.url === s.activeServerUrl);
      return e ? { url: e.url, token: e.token } : null;
    },
  });
  const undoSession = authHooks.install({
    onLogout: (keepServers) => {
      useServerStore.getState().logoutCleanup(keepServers);
      runLogoutResets();
    },
    updateServerToken: (url, token) => useServerStore.getState().updateServerToken(url, token),
    disconnectAllSockets: () => socketRegistry.disconnect(),
  });
  return () => {
    undoClients();
    undoSession();
  };
}
