import { create } from 'zustand';
import type { Socket } from 'socket.io-client';
import { createAuthenticatedApi, resolveCentralMediaUrl } from '../api/central';
import { readFailure } from '../api/errors';
import { createRealmClient, currentPageProtocol, normalizeServerUrl, realmClientHooks } from '../api/realm';
import {
  createListUploader,
  decryptList,
  hasWebCrypto,
  readEncryptedList,
  readSyncRecord,
  type EncryptedList,
  type SyncRecord,
} from '../lib/realmSync';
import { isPlainObject, readItem, readJson, removeItem, writeItem, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { CLIENT_TYPE, socketRegistry } from '../realtime/socketRegistry';
import { authHooks, useAuthStore, type ServerInfo } from './authStore';
import {
  activeRealmHooks,
  resetBoundStores,
  restoreBoundStores,
  runLogoutResets,
  saveBoundStores,
  type RealmSnapshot,
} from './serverHooks';
import {
  addServerToFolderIn,
  createFolderIn,
  deleteFolderIn,
  iconOf,
  layoutForEntries,
  normalizeServerPrefs,
  readEntries,
  readFolders,
  readIdentity,
  readLayout,
  removeServerFromFolderIn,
  sameIdentity,
  sanitizeLayout,
  serverItem,
  unverifiedTrust,
  withoutServerInFolders,
  type LayoutItem,
  type RealmTrust,
  type ServerEntry,
  type ServerFolder,
  type ServerPrefs,
  type ServerStatus,
} from './serverRules';
import { SERVER_TEXTS } from './serverTexts';
import { useUIStore } from './uiStore';

// The realm registry of a central user: the realms with their tokens,
// statuses, preferences and trust, the rail's layout and folders, the saved
// view of each realm while another is shown, and the list's encrypted copy on
// the central server.

export interface ServerFields {
  servers: ServerEntry[];
  activeServerUrl: string | null;
  snapshots: Record<string, RealmSnapshot>;
  serverStatus: Record<string, ServerStatus>;
  serverLayout: LayoutItem[];
  serverFolders: ServerFolder[];
}

export interface ServerActions {
  addServer: (url: string, options?: { inviteCode?: string | null }) => Promise<void>;
  removeServer: (url: string) => void;
  switchServer: (url: string) => Promise<void>;
  goHome: () => void;
  saveSnapshot: (url: string) => void;
  restoreSnapshot: (url: string) => boolean;
  persistServers: () => void;
  loadPersistedServers: () => Promise<void>;
  setServerStatus: (url: string, status: ServerStatus) => void;
  updateServerToken: (url: string, token: string) => void;
  setServerPrefs: (url: string, prefs: Partial<ServerPrefs>) => void;
  getServerPrefs: (url: string) => ServerPrefs;
  markServerAsRead: (url: string) => Promise<void>;
  verifyRealmTrust: (url: string, force?: boolean) => Promise<void>;
  applyCentralMentionSummary: (summary: Record<string, number>) => void;
  /** Merges a "server:info" update into the entry (and the session's `serverInfo` when it is active). */
  applyServerInfo: (url: string, update: Record<string, unknown>) => void;
  reset: () => void;
  logoutCleanup: (keepServers: boolean) => void;
  reorderLayout: (layout: LayoutItem[]) => void;
  createFolder: (urls: string[], name?: string) => string;
  deleteFolder: (folderId: string) => void;
  updateFolder: (folderId: string, changes: Partial<Omit<ServerFolder, 'id'>>) => void;
  addServerToFolder: (url: string, folderId: string) => void;
  removeServerFromFolder: (url: string, folderId: string) => void;
  toggleFolder: (folderId: string) => void;
  collapseAllFolders: () => void;
  markFolderAsRead: (folderId: string) => Promise<void>;
  /** Connects every realm of the registry (at load, and again after a sign-in). */
  connectAllServers: () => void;
}

export type ServerState = ServerFields & ServerActions;

const LEAVE_TIMEOUT_MS = 5_000;

function readLocalFields(): Pick<ServerFields, 'servers' | 'serverLayout' | 'serverFolders'> {
  const servers = readEntries(readJson(STORAGE_KEYS.servers, []));
  const rawLayout = readJson(STORAGE_KEYS.serverLayout, null);
  const layout = layoutForEntries(servers, Array.isArray(rawLayout) ? readLayout(rawLayout) : null);
  const clean = sanitizeLayout(layout, readFolders(readJson(STORAGE_KEYS.serverFolders, [])));
  return { servers, serverLayout: clean.layout, serverFolders: clean.folders };
}

const emptyFields = (): ServerFields => ({
  servers: [],
  activeServerUrl: null,
  snapshots: {},
  serverStatus: {},
  serverLayout: [],
  serverFolders: [],
});

const session = () => useAuthStore.getState();
const isCentralSession = () => {
  const s = session();
  return s.isAuthenticated && s.user?.accountType === 'central' && !!s.token;
};
const isBlockedBySsl = (url: string) => currentPageProtocol() === 'https:' && url.startsWith('http://');

function failureMessage(err: unknown): string {
  return readFailure(err).error ?? (err instanceof Error ? err.message : '');
}

/** An error that carries its own user-facing text. */
class RealmError extends Error {}

const uploader = createListUploader({
  send: (list: EncryptedList) => createAuthenticatedApi().post('/api/servers/sync', list),
  syncKey: () => {
    const s = session();
    return isCentralSession() && s.syncKey ? s.syncKey : null;
  },
});

/** Exposed for tests and for the rail's drag code. */
export const listUploader = uploader;

export const useServerStore = create<ServerState>()((set, get) => {
  const statusListeners = new Map<string, () => void>();
  let loading: Promise<void> | null = null;

  const entry = (url: string) => get().servers.find((s) => s.url === url) ?? null;

  function patchEntry(url: string, patch: (e: ServerEntry) => ServerEntry): void {
    set((s) => ({ servers: s.servers.map((e) => (e.url === url ? patch(e) : e)) }));
  }

  function setTrust(url: string, trust: Partial<RealmTrust>): void {
    patchEntry(url, (e) => ({ ...e, realmTrust: { ...e.realmTrust, ...trust } }));
  }

  function writeLocal(): void {
    const s = get();
    writeJson(STORAGE_KEYS.servers, s.servers);
    writeJson(STORAGE_KEYS.serverLayout, s.serverLayout);
    writeJson(STORAGE_KEYS.serverFolders, s.serverFolders);
  }

  function record(): SyncRecord {
    const s = get();
    return { servers: s.servers, layout: s.serverLayout, folders: s.serverFolders };
  }

  function setLayout(next: { layout: LayoutItem[]; folders: ServerFolder[] }): void {
    set({ serverLayout: next.layout, serverFolders: next.folders });
    get().persistServers();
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
      const realm = isPlainObject(data) ? data : {};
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
      if (!isPlainObject(data) || !entry(url)) return;
      const info = data as ServerInfo;
      patchEntry(url, (e) => ({ ...e, info, name: typeof info.name === 'string' ? info.name : e.name, icon: iconOf(url, info.serverIcon) }));
      if (get().activeServerUrl === url) useAuthStore.setState({ serverInfo: info });
      get().persistServers();
    } catch {
      // the saved information stays
    }
  }

  async function reauthenticate(e: ServerEntry, centralToken: string): Promise<ServerEntry> {
    try {
      const { data } = await createRealmClient(e.url, null).post('/api/auth/central', { token: centralToken });
      if (isPlainObject(data) && typeof data.token === 'string' && data.token !== '') return { ...e, token: data.token };
    } catch {
      // the stored token is kept
    }
    return e;
  }

  /** Sets the list read from the server (or kept locally), connects and checks every realm. */
  async function adoptList(entries: ServerEntry[], layout: LayoutItem[] | null, folders: ServerFolder[] | null): Promise<void> {
    const centralToken = session().token;
    const fresh = centralToken ? await Promise.all(entries.map((e) => reauthenticate(e, centralToken))) : entries;
    const clean = sanitizeLayout(layoutForEntries(fresh, layout), folders ?? []);
    const urls = new Set(fresh.map((e) => e.url));
    set((s) => ({
      servers: fresh,
      serverLayout: clean.layout,
      serverFolders: clean.folders,
      serverStatus: Object.fromEntries(Object.entries(s.serverStatus).filter(([u]) => urls.has(u))),
    }));
    writeLocal();
    get().connectAllServers();
    for (const e of fresh) void get().verifyRealmTrust(e.url);
    const stored = readItem(STORAGE_KEYS.activeServer);
    if (stored && urls.has(stored) && get().activeServerUrl !== stored) await get().switchServer(stored);
  }

  return {
    ...emptyFields(),
    ...readLocalFields(),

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
        info = (isPlainObject(data) ? data : {}) as ServerInfo;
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
        if (!isPlainObject(data) || typeof data.token !== 'string') throw new RealmError(SERVER_TEXTS.addFailed);
        realmToken = data.token;
        realmUser = data.user;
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

    saveSnapshot: (url) => {
      const snapshot = saveBoundStores();
      set((s) => ({ snapshots: { ...s.snapshots, [url]: snapshot } }));
    },

    restoreSnapshot: (url) => {
      const snapshot = get().snapshots[url];
      if (!snapshot) return false;
      restoreBoundStores(snapshot);
      return true;
    },

    persistServers: () => {
      writeLocal();
      uploader.schedule(record());
    },

    loadPersistedServers: () => {
      loading ??= (async () => {
        const s = session();
        if (!isCentralSession() || !s.syncKey) return;
        const syncKey = s.syncKey;
        // Nothing goes up while the server's copy is being read, nor after a failed read.
        uploader.hold();
        let synced: SyncRecord | null = null;
        let serverHasList = true;
        try {
          const { data } = await createAuthenticatedApi().get('/api/servers');
          const list = readEncryptedList(data);
          if (!list) serverHasList = false;
          else if (!hasWebCrypto()) throw new Error('no Web Crypto');
          else synced = readSyncRecord(await decryptList(list, syncKey));
        } catch {
          synced = null;
        }
        if (serverHasList && !synced) {
          // Keep what this device has; connect it, and keep uploads held until a load succeeds.
          await adoptList(get().servers, get().serverLayout, get().serverFolders);
          return;
        }
        uploader.release();
        if (!synced) {
          // The server holds no list yet: the local one stays and is the first to go up.
          await adoptList(get().servers, get().serverLayout, get().serverFolders);
          return;
        }
        const entries = readEntries(synced.servers);
        for (const url of get().servers.map((e) => e.url)) {
          if (!entries.some((e) => e.url === url)) dropSocket(url);
        }
        if (get().activeServerUrl && !entries.some((e) => e.url === get().activeServerUrl)) get().goHome();
        await adoptList(entries, synced.layout ? readLayout(synced.layout) : null, synced.folders ? readFolders(synced.folders) : null);
      })().finally(() => {
        loading = null;
      });
      return loading;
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

    markServerAsRead: async (url) => {
      const e = entry(url);
      if (!e) return;
      const now = Math.floor(Date.now() / 1000);
      if (get().activeServerUrl === url) {
        try {
          activeRealmHooks().markAllRead?.(now);
        } catch {
          // the channel store reports its own failures
        }
        return;
      }
      const snapshot = get().snapshots[url];
      if (snapshot) {
        const zero = (v: unknown) => (isPlainObject(v) ? Object.fromEntries(Object.keys(v).map((k) => [k, 0])) : v);
        const channels = Array.isArray(snapshot.channels)
          ? snapshot.channels.map((c: unknown) => (isPlainObject(c) ? { ...c, lastReadAt: now } : c))
          : snapshot.channels;
        set((s) => ({
          snapshots: {
            ...s.snapshots,
            [url]: { ...snapshot, channels, unreadByChannel: zero(snapshot.unreadByChannel), mentionByChannel: zero(snapshot.mentionByChannel) },
          },
        }));
      }
      if (!e.token) return;
      try {
        const client = createRealmClient(url, e.token);
        const { data } = await client.get('/api/channels');
        const list = Array.isArray(data) ? data : isPlainObject(data) && Array.isArray(data.channels) ? data.channels : [];
        await Promise.all(
          list
            .filter((c: unknown): c is { id: string | number } => isPlainObject(c) && (typeof c.id === 'string' || typeof c.id === 'number'))
            .map((c) => client.patch(`/api/channels/${encodeURIComponent(String(c.id))}/prefs`, { lastReadAt: now }).catch(() => {})),
        );
      } catch {
        // read marks are retried by the next visit
      }
    },

    verifyRealmTrust: async (url, force = false) => {
      const e = entry(url);
      const s = session();
      if (!e?.token || !isCentralSession() || !s.token) return;
      try {
        const { data } = await createRealmClient(url, null).get('/api/server/identity');
        const seen = readIdentity(data);
        const now = Date.now();
        const trust = entry(url)?.realmTrust ?? e.realmTrust;
        if (trust.approvedIdentity && !sameIdentity(trust.approvedIdentity, seen) && !force) {
          dropSocket(url);
          get().setServerStatus(url, 'idle');
          if (get().activeServerUrl === url) get().goHome();
          setTrust(url, { state: 'changed', seenIdentity: seen, lastSeenAt: now });
          get().persistServers();
          return;
        }
        if (!force && trust.state === 'trusted' && sameIdentity(trust.approvedIdentity, seen)) {
          setTrust(url, { seenIdentity: seen, lastSeenAt: now });
          get().persistServers();
          return;
        }
        const token = entry(url)?.token ?? e.token;
        const { data: attestation } = await createRealmClient(url, token).post('/api/server/identity/attestation', {});
        const { data: grantReply } = await createAuthenticatedApi().post('/api/notifications/realm-grants', { realmUrl: url, attestation });
        const grant = isPlainObject(grantReply) && isPlainObject(grantReply.grant) ? grantReply.grant : grantReply;
        if (!isPlainObject(grant)) throw new Error(SERVER_TEXTS.trustFailed);
        await createRealmClient(url, token).post('/api/server/notification-grants', {
          grantId: grant.id,
          centralUserId: grant.centralUserId,
          grant,
        });
        const at = Date.now();
        setTrust(url, { state: 'trusted', approvedIdentity: seen, seenIdentity: seen, approvedAt: at, lastSeenAt: at, lastError: null });
        get().persistServers();
      } catch (err) {
        if (!entry(url)) return;
        const state = entry(url)?.realmTrust.state === 'changed' ? 'changed' : 'error';
        setTrust(url, { state, lastError: failureMessage(err) || SERVER_TEXTS.trustFailed });
        get().persistServers();
      }
    },

    applyCentralMentionSummary: (summary) => {
      const byRealm = new Map<string, Record<string, number>>();
      for (const [key, count] of Object.entries(summary)) {
        const at = key.lastIndexOf(':');
        if (at <= 0 || typeof count !== 'number') continue;
        const url = key.slice(0, at);
        const counts = byRealm.get(url) ?? {};
        counts[key.slice(at + 1)] = count;
        byRealm.set(url, counts);
      }
      const active = get().activeServerUrl;
      if (active) {
        try {
          activeRealmHooks().setMentionCounts?.(byRealm.get(active) ?? {});
        } catch {
          // the channel store keeps its counts
        }
      }
      set((s) => {
        const snapshots: Record<string, RealmSnapshot> = {};
        for (const [url, snapshot] of Object.entries(s.snapshots)) {
          const counts = byRealm.get(url) ?? {};
          const before = isPlainObject(snapshot.mentionByChannel) ? snapshot.mentionByChannel : {};
          const mentionByChannel: Record<string, number> = Object.fromEntries(Object.keys(before).map((k) => [k, 0]));
          Object.assign(mentionByChannel, counts);
          snapshots[url] = { ...snapshot, mentionByChannel };
        }
        return { snapshots };
      });
    },

    applyServerInfo: (url, update) => {
      const e = entry(url);
      if (!e) return;
      const keys = ['name', 'description', 'registrationOpen', 'mentionAlias', 'serverIcon', 'serverBanner', 'welcomeBoardEnabled'] as const;
      const changes: Record<string, unknown> = {};
      for (const key of keys) {
        if (!(key in update)) continue;
        const value = update[key];
        if (key === 'serverIcon' || key === 'serverBanner') {
          if (value === null || typeof value === 'string') changes[key] = value;
        } else if (key === 'registrationOpen' || key === 'welcomeBoardEnabled') {
          if (typeof value === 'boolean') changes[key] = value;
        } else if (typeof value === 'string') {
          changes[key] = value;
        }
      }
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
      uploader.hold();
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
      uploader.hold();
      set((s) => ({
        activeServerUrl: null,
        snapshots: {},
        serverStatus: Object.fromEntries(s.servers.map((e) => [e.url, 'idle' as ServerStatus])),
      }));
    },

    reorderLayout: (layout) => setLayout({ layout, folders: get().serverFolders }),

    createFolder: (urls, name) => {
      const id = newFolderId();
      const next = createFolderIn(get().serverLayout, get().serverFolders, urls, id, name);
      setLayout(next);
      return id;
    },

    deleteFolder: (folderId) => setLayout(deleteFolderIn(get().serverLayout, get().serverFolders, folderId)),

    updateFolder: (folderId, changes) =>
      setLayout({
        layout: get().serverLayout,
        folders: get().serverFolders.map((f) => (f.id === folderId ? { ...f, ...changes, id: f.id } : f)),
      }),

    addServerToFolder: (url, folderId) => setLayout(addServerToFolderIn(get().serverLayout, get().serverFolders, url, folderId)),

    removeServerFromFolder: (url, folderId) =>
      setLayout(removeServerFromFolderIn(get().serverLayout, get().serverFolders, url, folderId)),

    toggleFolder: (folderId) =>
      setLayout({
        layout: get().serverLayout,
        folders: get().serverFolders.map((f) => (f.id === folderId ? { ...f, isOpen: !f.isOpen } : f)),
      }),

    collapseAllFolders: () =>
      setLayout({ layout: get().serverLayout, folders: get().serverFolders.map((f) => ({ ...f, isOpen: false })) }),

    markFolderAsRead: async (folderId) => {
      const folder = get().serverFolders.find((f) => f.id === folderId);
      if (!folder) return;
      await Promise.all(folder.serverUrls.map((url) => get().markServerAsRead(url)));
    },

    connectAllServers: () => {
      for (const e of get().servers) connectRealm(e.url);
    },
  };
});

function newFolderId(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `folder-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  }
}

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
