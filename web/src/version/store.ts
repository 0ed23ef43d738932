import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { safeStateStorage } from '../lib/persistStorage';
import { clearCachesAndReload } from '../lib/reload';
import { STORAGE_KEYS } from '../lib/storageKeys';

// The client's own version against the version the central server recommends.

export const CLIENT_VERSION = '1.8.1';

function versionNumbers(version: string): number[] {
  const core = version.split('-', 1)[0];
  return core.split('.').map((part) => {
    const n = Number.parseInt(part, 10);
    return Number.isFinite(n) ? n : 0;
  });
}

/** True when `server` is newer than `client`; the part after the first "-" is ignored, a missing part counts as 0. */
export function isServerNewer(server: string, client: string): boolean {
  const s = versionNumbers(server);
  const c = versionNumbers(client);
  for (let i = 0; i < Math.max(s.length, c.length); i++) {
    const a = s[i] ?? 0;
    const b = c[i] ?? 0;
    if (a !== b) return a > b;
  }
  return false;
}

export interface VersionState {
  clientVersion: string;
  serverVersion: string | null;
  showUpdateBanner: boolean;
  lastChecked: number | null;
  setClientVersion: (version: string) => void;
  setServerVersion: (version: string) => void;
  checkVersion: (serverVersion: string) => void;
  dismissBanner: () => void;
  forceReload: () => Promise<void>;
}

export function createVersionStore() {
  return create<VersionState>()(
    persist(
      (set, get) => ({
        clientVersion: CLIENT_VERSION,
        serverVersion: null,
        showUpdateBanner: false,
        lastChecked: null,
        setClientVersion: (version) => {
          if (!version) return;
          set({ clientVersion: version });
          const server = get().serverVersion;
          if (server) get().checkVersion(server);
        },
        setServerVersion: (version) => {
          set({ serverVersion: version, lastChecked: Date.now() });
          get().checkVersion(version);
        },
        checkVersion: (serverVersion) =>
          set({ showUpdateBanner: isServerNewer(serverVersion, get().clientVersion) }),
        dismissBanner: () => set({ showUpdateBanner: false }),
        forceReload: () => clearCachesAndReload(),
      }),
      {
        name: STORAGE_KEYS.version,
        storage: createJSONStorage(() => safeStateStorage),
        partialize: (s) => ({ serverVersion: s.serverVersion, lastChecked: s.lastChecked }),
        merge: (persisted, current) => {
          const p = (typeof persisted === 'object' && persisted !== null ? persisted : {}) as Record<string, unknown>;
          return {
            ...current,
            serverVersion: typeof p.serverVersion === 'string' ? p.serverVersion : null,
            lastChecked: typeof p.lastChecked === 'number' && Number.isFinite(p.lastChecked) ? p.lastChecked : null,
          };
        },
      },
    ),
  );
}

export const useVersionStore = createVersionStore();
