import { createHookSlots } from '../lib/hookSlots';

// What the realm registry needs from stores that come with later features
// (channels, messages, members, threads, direct chats, friends). Each of
// those is plugged in here (see app/wiring/); until then the registry works
// without them.

/** A realm's saved view: the fields each realm-bound store keeps per realm. */
export type RealmSnapshot = Record<string, unknown>;

export interface RealmBoundStore {
  /** The store's share of the active realm's snapshot. */
  save: () => RealmSnapshot;
  reset: () => void;
  restore: (snapshot: RealmSnapshot) => void;
}

export interface ActiveRealmHooks {
  /** Sets every channel's `lastReadAt` (seconds) and clears the counts of the active realm. */
  markAllRead?: (nowSeconds: number) => void;
  /** The active realm's mention counts by channel id (channels not named have none). */
  setMentionCounts?: (counts: Record<string, number>) => void;
  /** Refreshes the channel and category lists when they are stale. */
  refreshListsIfStale?: () => void;
  /** Fetches the channel list again (permissions changed, onboarding done). */
  reloadChannels?: () => void;
  /** Reloads the member list of the active realm. */
  reloadMembers?: () => void;
}

// Bound stores and logout resets are slots named by their store.
const boundStores = createHookSlots<Record<string, RealmBoundStore>>({});
const activeHooks = createHookSlots<ActiveRealmHooks>({});
const logoutResets = createHookSlots<Record<string, () => void>>({});

export function registerRealmBoundStore(name: string, store: RealmBoundStore): () => void {
  return boundStores.install({ [name]: store });
}

/** Plugs in (part of) the active realm's hooks; answers the undo. */
export function setActiveRealmHooks(hooks: ActiveRealmHooks): () => void {
  return activeHooks.install(hooks);
}

export const activeRealmHooks = (): ActiveRealmHooks => activeHooks.current();

/** A store reset that runs when the user signs out or the session expires; answers the undo. */
export function registerLogoutReset(name: string, reset: () => void): () => void {
  return logoutResets.install({ [name]: reset });
}

function safely(fn: () => void): void {
  try {
    fn();
  } catch {
    // one store's failure never stops the others
  }
}

export function saveBoundStores(): RealmSnapshot {
  const snapshot: RealmSnapshot = {};
  for (const store of Object.values(boundStores.current())) safely(() => Object.assign(snapshot, store.save()));
  return snapshot;
}

export function resetBoundStores(): void {
  for (const store of Object.values(boundStores.current())) safely(store.reset);
}

export function restoreBoundStores(snapshot: RealmSnapshot): void {
  for (const store of Object.values(boundStores.current())) safely(() => store.restore(snapshot));
}

export function runLogoutResets(): void {
  for (const reset of Object.values(logoutResets.current())) safely(reset);
}
