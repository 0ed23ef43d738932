import { useSyncExternalStore } from 'react';
import { readItem } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';

// The user's private nicknames as the rows read them: user id → nickname from
// the persisted nicknames store ({state: {nicknames}}). Other tabs' changes
// arrive as storage events.

type Nicknames = Readonly<Record<string, string>>;

const NONE: Nicknames = Object.freeze({});
let lastText: string | null = null;
let lastMap: Nicknames = NONE;

/** The nickname map of the stored text (a persisted store's record, or a bare map). */
export function nicknamesOf(text: string | null): Nicknames {
  if (!text) return NONE;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return NONE;
    const state = (value as { state?: unknown }).state;
    const holder = typeof state === 'object' && state !== null ? state : value;
    const map = (holder as { nicknames?: unknown }).nicknames;
    if (typeof map !== 'object' || map === null || Array.isArray(map)) return NONE;
    const out: Record<string, string> = {};
    for (const [id, nick] of Object.entries(map)) if (typeof nick === 'string' && nick.trim() !== '') out[id] = nick;
    return out;
  } catch {
    return NONE;
  }
}

// One storage listener for all rows; the map is read from storage once and
// again only when a storage event names it.
let loaded = false;
const listeners = new Set<() => void>();

function snapshot(): Nicknames {
  if (!loaded) {
    loaded = true;
    refresh();
  }
  return lastMap;
}

function refresh(): void {
  const text = readItem(STORAGE_KEYS.nicknames);
  if (text === lastText) return;
  lastText = text;
  lastMap = nicknamesOf(text);
}

function onStorage(e: StorageEvent): void {
  if (e.key !== null && e.key !== STORAGE_KEYS.nicknames) return;
  const before = lastMap;
  refresh();
  if (lastMap !== before) for (const fn of listeners) fn();
}

function subscribe(onChange: () => void): () => void {
  if (listeners.size === 0) window.addEventListener('storage', onStorage);
  listeners.add(onChange);
  return () => {
    listeners.delete(onChange);
    if (listeners.size === 0) window.removeEventListener('storage', onStorage);
  };
}

const serverSnapshot = (): Nicknames => NONE;

/** The user's nickname for a user id, or null. */
export function useNickname(userId: string | number | null | undefined): string | null {
  const map = useSyncExternalStore(subscribe, snapshot, serverSnapshot);
  if (userId === null || userId === undefined) return null;
  return Object.prototype.hasOwnProperty.call(map, String(userId)) ? map[String(userId)] : null;
}
