import { safeUrl } from '../../lib/safeUrl';

// The developer panel's image-cache view: which images this session holds,
// by category, and refetching them all past the browser cache.

export type CacheShape = 'circle' | 'banner' | 'square';

export interface CacheEntry {
  url: string;
  label: string;
  shape: CacheShape;
}

export interface CacheCategory {
  id: 'avatars' | 'banners' | 'ugc' | 'system';
  title: string;
  description: string;
  entries: CacheEntry[];
}

interface Attachment {
  url?: unknown;
  type?: unknown;
  mime?: unknown;
  name?: unknown;
}

export interface CacheInput {
  /** The signed-in user's own pictures and the base their paths are relative to. */
  own: { avatar: unknown; banner: unknown; base: string | null };
  centralBase: string;
  realms: ReadonlyArray<{ url: string; name: string; icon?: unknown; banner?: unknown }>;
  dmPartners: ReadonlyArray<{ name: string; avatar?: unknown }>;
  dmAttachments: readonly Attachment[];
  channelAttachments: readonly Attachment[];
  /** The document's base address (the application's own files). */
  documentBase: string;
}

const SYSTEM_IMAGES: Array<[string, string, CacheShape]> = [
  ['favicon-96x96.png', 'App favicon', 'square'],
  ['apple-touch-icon.png', 'iOS icon', 'square'],
  ['web-app-manifest-192x192.png', 'PWA icon (192)', 'square'],
  ['web-app-manifest-512x512.png', 'PWA icon (512)', 'square'],
  ['Vantoria.png', 'Loading screen', 'square'],
];

const isImage = (a: Attachment): boolean => [a.type, a.mime].some((t) => typeof t === 'string' && t.startsWith('image/'));
const isAbsolute = (x: unknown): boolean => typeof x === 'string' && /^https?:\/\//i.test(x.trim());

/** Adds an entry once per address; addresses that are not plain http(s) are left out. */
function collector() {
  const seen = new Set<string>();
  const entries: CacheEntry[] = [];
  return {
    entries,
    add(raw: unknown, base: string | null, label: string, shape: CacheShape, trusted = false) {
      const url = trusted && typeof raw === 'string' ? raw : safeUrl(raw, base);
      if (url === null || seen.has(url)) return;
      seen.add(url);
      entries.push({ url, label, shape });
    },
  };
}

export function cacheCategories(input: CacheInput): CacheCategory[] {
  const avatars = collector();
  avatars.add(input.own.avatar, input.own.base, 'Your avatar', 'circle');
  for (const realm of input.realms) avatars.add(realm.icon, realm.url, realm.name, 'circle');
  for (const partner of input.dmPartners) avatars.add(partner.avatar, input.centralBase, partner.name, 'circle');

  const banners = collector();
  banners.add(input.own.banner, input.own.base, 'Your banner', 'banner');
  for (const realm of input.realms) banners.add(realm.banner, realm.url, realm.name, 'banner');

  const ugc = collector();
  for (const a of input.dmAttachments) if (isImage(a)) ugc.add(a.url, input.centralBase, typeof a.name === 'string' && a.name ? a.name : 'Image', 'square');
  for (const a of input.channelAttachments) if (isImage(a) && isAbsolute(a.url)) ugc.add(a.url, null, 'Image', 'square');

  const system = collector();
  // the application's own files, in the program under its own scheme
  for (const [file, label, shape] of SYSTEM_IMAGES) system.add(new URL(file, input.documentBase).href, null, label, shape, true);

  return [
    { id: 'avatars', title: 'Avatars', description: 'Your profile picture, server icons, and DM contact avatars.', entries: avatars.entries },
    { id: 'banners', title: 'Banners', description: 'Your profile banner and server banners.', entries: banners.entries },
    { id: 'ugc', title: 'User Generated Content', description: 'Image attachments from chat messages loaded in your current session.', entries: ugc.entries },
    { id: 'system', title: 'System Images', description: 'Vantoria app icons and the loading screen. These rarely change.', entries: system.entries },
  ];
}

/** The distinct addresses to refetch: each without its query. */
export function purgeTargets(categories: readonly CacheCategory[]): string[] {
  const urls = new Set<string>();
  for (const c of categories) {
    for (const e of c.entries) {
      const u = new URL(e.url);
      u.search = '';
      u.hash = '';
      urls.add(u.href);
    }
  }
  return [...urls];
}

/**
 * Fetches every address again past the browser cache, all at once; answers the addresses that failed. Images of
 * other origins come back opaque (nothing to read but a refreshed cache): only a network failure counts for them.
 */
export async function purgeAll(urls: readonly string[], fetchFn: typeof fetch = fetch): Promise<string[]> {
  const results = await Promise.allSettled(urls.map((url) => fetchFn(url, { cache: 'reload', mode: 'no-cors', credentials: 'omit' })));
  return urls.filter((_, i) => {
    const r = results[i];
    return r.status === 'rejected' || (r.value.type !== 'opaque' && !r.value.ok);
  });
}
