import * as v from 'valibot';
import { createAuthenticatedApi } from '../api/central';
import { createRealmClient } from '../api/realm';
import { createListUploader, decryptList, hasWebCrypto, readEncryptedList, readSyncRecord, type EncryptedList, type SyncRecord } from '../lib/realmSync';
import { readItem, readJson, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { isCentralSession, session, type ServerActions, type ServerFields, type ServerStoreContext } from './context';
import { CentralAuthReply } from './replies';
import { layoutForEntries, readEntries, readFolders, readLayout, sanitizeLayout, type LayoutItem, type ServerEntry, type ServerFolder } from './serverRules';

// The realm list's copies: the one in local storage (read at start, written
// on every change) and the encrypted one on the central server (uploaded a
// moment after changes; read at sign-in, when it wins over the local one).

const StoredLayout = v.array(v.unknown());

/** The list, layout and folders as stored on this device. */
export function readLocalFields(): Pick<ServerFields, 'servers' | 'serverLayout' | 'serverFolders'> {
  const servers = readEntries(readJson(STORAGE_KEYS.servers, []));
  const rawLayout = readJson(STORAGE_KEYS.serverLayout, null);
  const layout = layoutForEntries(servers, v.is(StoredLayout, rawLayout) ? readLayout(rawLayout) : null);
  const clean = sanitizeLayout(layout, readFolders(readJson(STORAGE_KEYS.serverFolders, [])));
  return { servers, serverLayout: clean.layout, serverFolders: clean.folders };
}

/** Uploads the encrypted list; exposed for tests and for the rail's drag code. */
export const listUploader = createListUploader({
  send: (list: EncryptedList) => createAuthenticatedApi().post('/api/servers/sync', list),
  syncKey: () => {
    const s = session();
    return isCentralSession() && s.syncKey ? s.syncKey : null;
  },
});

export function syncActions({ set, get, dropSocket }: ServerStoreContext): Pick<ServerActions, 'persistServers' | 'loadPersistedServers'> {
  let loading: Promise<void> | null = null;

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

  async function reauthenticate(e: ServerEntry, centralToken: string): Promise<ServerEntry> {
    try {
      const { data } = await createRealmClient(e.url, null).post('/api/auth/central', { token: centralToken });
      const reply = v.safeParse(CentralAuthReply, data);
      if (reply.success && reply.output.token !== '') return { ...e, token: reply.output.token };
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
    persistServers: () => {
      writeLocal();
      listUploader.schedule(record());
    },

    loadPersistedServers: () => {
      loading ??= (async () => {
        const s = session();
        if (!isCentralSession() || !s.syncKey) return;
        const syncKey = s.syncKey;
        // Nothing goes up while the server's copy is being read, nor after a failed read.
        listUploader.hold();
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
        listUploader.release();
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
  };
}
