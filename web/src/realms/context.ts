import type { StoreApi } from 'zustand';
import { readFailure } from '../api/errors';
import { currentPageProtocol } from '../api/realm';
import { useAuthStore } from '../auth/store';
import type { RealmSnapshot } from './hooks';
import type { LayoutItem, ServerEntry, ServerFolder, ServerPrefs, ServerStatus } from './serverRules';

// What the realm registry's parts share: the store's shape, the handle each
// part gets to the store and its common steps, and the session questions
// they all ask. The parts: store.ts (the registry), folders.ts (the rail's
// folders), snapshots.ts (each realm's saved view and read marks), trust.ts
// (realm identity) and sync.ts (stored and encrypted copies of the list).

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

/** The store and the registry's common steps, as each part of it sees them. */
export interface ServerStoreContext {
  set: StoreApi<ServerState>['setState'];
  get: () => ServerState;
  entry: (url: string) => ServerEntry | null;
  patchEntry: (url: string, patch: (e: ServerEntry) => ServerEntry) => void;
  /** Stops following the realm's socket status and disconnects it. */
  dropSocket: (url: string) => void;
}

export const session = () => useAuthStore.getState();

export const isCentralSession = (): boolean => {
  const s = session();
  return s.isAuthenticated && s.user?.accountType === 'central' && !!s.token;
};

export const isBlockedBySsl = (url: string): boolean => currentPageProtocol() === 'https:' && url.startsWith('http://');

export function failureMessage(err: unknown): string {
  return readFailure(err).error ?? (err instanceof Error ? err.message : '');
}
