import { useSyncExternalStore } from 'react';
import { readItem } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';

// The user's private nicknames as the rows read them: user id → nickname from
// the persisted nicknames store ({state: {nicknames}}). Parsed again only when
// the stored text changes; other tabs' changes arrive as storage events.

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

function snapshot(): Nicknames {
  const text = readItem(STORAGE_KEYS.nicknames);
  if (text !== lastText) {
    lastText = text;
    lastMap = nicknamesOf(text);
  }
  return lastMap;
}

function subscribe(onChange: () => void): () => void {
  const listener = (e: StorageEvent) => {
    if (e.key === null || e.key === STORAGE_KEYS.nicknames) onChange();
  };
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

const serverSnapshot = (): Nicknames => NONE;

/** The user's nickname for a user id, or null. */
export function useNickname(userId: string | number | null | undefined): string | null {
  const map = useSyncExternalStore(subscribe, snapshot, serverSnapshot);
  if (userId === null || userId === undefined) return null;
  return Object.prototype.hasOwnProperty.call(map, String(userId)) ? map[String(userId)] : null;
}
