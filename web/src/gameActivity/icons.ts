import { centralBareApi } from '../api/central';
import { safeUrl } from '../lib/safeUrl';

// Game icons from the central game library, by process name or title, kept an
// hour per key (failures too, so a missing game is not asked for again and again).

declare global {
  interface ImportMetaEnv {
    /** The game store's public image host, for icons by store app id (a build setting). */
    readonly VITE_VANTORIA_GAME_IMAGE_HOST?: string;
  }
}

const IMAGE_HOST = (import.meta.env.VITE_VANTORIA_GAME_IMAGE_HOST || 'https://cdn.cloudflare.steamstatic.com').replace(/\/+$/, '');
export const ICON_TTL_MS = 3_600_000;

export type LookupBy = 'process' | 'title';

/** The icon of a lookup reply: the store's small capsule by app id, else the 64 or the 128 px variant. */
export function iconUrlOf(reply: unknown): string | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const r = reply as { steamAppId?: unknown; iconVariants?: unknown };
  const appId = typeof r.steamAppId === 'number' || typeof r.steamAppId === 'string' ? String(r.steamAppId).trim() : '';
  if (/^\d+$/.test(appId)) return `${IMAGE_HOST}/steam/apps/${appId}/capsule_sm_120.jpg`;
  const variants = typeof r.iconVariants === 'object' && r.iconVariants !== null ? (r.iconVariants as Record<string, unknown>) : {};
  return safeUrl(Object.hasOwn(variants, '64') ? variants['64'] : undefined, null) ?? safeUrl(Object.hasOwn(variants, '128') ? variants['128'] : undefined, null);
}

const keyOf = (by: LookupBy, value: string): string => `${by === 'process' ? 'proc' : 'title'}:${value.toLowerCase()}`;

const cache = new Map<string, { url: string | null; at: number }>();
const pending = new Map<string, Promise<string | null>>();

export type LookupFetch = (by: LookupBy, value: string) => Promise<unknown>;

const libraryLookup: LookupFetch = async (by, value) => (await centralBareApi.get(`/api/gamelibrary/games/lookup?${by}=${encodeURIComponent(value)}`)).data;

/** The icon of a game by process name or title: from the cache for an hour, else one request (shared while it runs). */
export function lookupGameIcon(by: LookupBy, value: string, fetchLookup: LookupFetch = libraryLookup, now: () => number = Date.now): Promise<string | null> {
  const trimmed = value.trim();
  if (!trimmed) return Promise.resolve(null);
  const key = keyOf(by, trimmed);
  const hit = cache.get(key);
  if (hit && now() - hit.at < ICON_TTL_MS) return Promise.resolve(hit.url);
  const running = pending.get(key);
  if (running) return running;
  const request = fetchLookup(by, trimmed)
    .then(iconUrlOf, () => null)
    .then((url) => {
      cache.set(key, { url, at: now() });
      pending.delete(key);
      return url;
    });
  pending.set(key, request);
  return request;
}

/** Forgets the icons of these process names and this title (the library changed them). */
export function dropGameIcons(processNames: readonly string[], title: string | null): void {
  for (const name of processNames) cache.delete(keyOf('process', name.trim()));
  if (title) cache.delete(keyOf('title', title.trim()));
}

/** For tests: an empty cache. */
export function resetGameIcons(): void {
  cache.clear();
  pending.clear();
}

/**
 * The game library changed a game: its icons are forgotten, the desktop's catalogue refreshed, and the icon of the
 * game being played looked up again (an updated title is asked for at once; a deleted one has no icon).
 */
export function handleGameLibraryChange(
  change: 'updated' | 'deleted',
  payload: unknown,
  links: { invalidateCatalog: () => void; current: () => { processName: string | null; title: string | null }; setIcon: (url: string | null) => void },
  fetchLookup: LookupFetch = libraryLookup,
): void {
  const p = typeof payload === 'object' && payload !== null ? (payload as { processNames?: unknown; title?: unknown }) : {};
  const names = Array.isArray(p.processNames) ? p.processNames.filter((n): n is string => typeof n === 'string' && n.trim() !== '') : [];
  const title = typeof p.title === 'string' && p.title.trim() !== '' ? p.title : null;
  dropGameIcons(names, title);
  try {
    links.invalidateCatalog();
  } catch {
    // the desktop refreshes its catalogue at its next start anyway
  }
  const current = links.current();
  if (current.processName && names.some((n) => n.trim().toLowerCase() === current.processName!.trim().toLowerCase())) {
    void lookupGameIcon('process', current.processName, fetchLookup).then(links.setIcon);
  } else if (title && current.title && current.title.trim().toLowerCase() === title.trim().toLowerCase()) {
    if (change === 'updated') void lookupGameIcon('title', title, fetchLookup).then(links.setIcon);
    else links.setIcon(null);
  }
}
