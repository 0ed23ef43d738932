// Local and session storage that never throws: storage can be missing (a
// sandboxed page), full, or refuse access, and none of that may stop the client.

type StorageKind = 'local' | 'session';

function storageOf(kind: StorageKind): Storage | null {
  try {
    const s = kind === 'local' ? globalThis.localStorage : globalThis.sessionStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent or unreadable. */
export function readItem(key: string, kind: StorageKind = 'local'): string | null {
  try {
    return storageOf(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; answers whether it was stored. */
export function writeItem(key: string, value: string, kind: StorageKind = 'local'): boolean {
  try {
    const s = storageOf(kind);
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(key: string, kind: StorageKind = 'local'): boolean {
  try {
    const s = storageOf(kind);
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** The parsed JSON value under `key`, or `fallback` when absent, unreadable or not JSON. */
export function readJson(key: string, fallback: unknown = null, kind: StorageKind = 'local'): unknown {
  const raw = readItem(key, kind);
  if (raw === null) return fallback;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return fallback;
  }
}

/** Writes `value` as JSON; answers whether it was stored. */
export function writeJson(key: string, value: unknown, kind: StorageKind = 'local'): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeItem(key, text, kind);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
