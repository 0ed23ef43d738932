import { useEffect, useSyncExternalStore } from 'react';
import { authApi } from '../api/central';
import { AUTH_BASE } from '../api/config';
import { loadHttp } from '../api/http';
import { createApi } from '../api/realm';
import { sessionAccess } from '../api/session';
import { safeUrl } from '../lib/safeUrl';
import * as v from 'valibot';
import { EMBED_CONFIG } from './config';
import { isSocialAddress, isTwitchAddress } from './classify';

// Link previews: asked once per address while the page lives, one request per
// address at a time, shared by every message. A preview that could not be had
// is not asked for again for a few minutes, so a list full of dead links does
// not send a request per address on every render.

export type LinkPreviewType = 'link' | 'media' | 'kick';

export interface LinkPreview {
  type: LinkPreviewType;
  url: string;
  siteName?: string;
  title?: string;
  description?: string;
  image?: string;
  images?: string[];
  mime?: string;
  animated?: boolean;
  authorName?: string;
  authorAvatar?: string;
}

/** Where previews come from; replaced in tests. */
export interface PreviewSource {
  oembedProxy: string;
  /** GET of the oEmbed proxy with ?url=; answers the body */
  getOembed: (proxy: string, address: string) => Promise<unknown>;
  /** GET /api/embeds?url= on the realm in use, or the central server for a central account without one */
  getEmbed: (address: string) => Promise<{ body: unknown; base: string } | null>;
  now: () => number;
}

async function getEmbedFromServer(address: string): Promise<{ body: unknown; base: string } | null> {
  const session = sessionAccess();
  const realm = session.serverUrl();
  if (realm) {
    const reply = await createApi().get('/api/embeds', { params: { url: address } });
    return { body: reply.data, base: realm };
  }
  if (!session.isCentralUser()) return null;
  const reply = await authApi.get('/api/embeds', { params: { url: address } });
  return { body: reply.data, base: AUTH_BASE };
}

const defaultSource: PreviewSource = {
  oembedProxy: EMBED_CONFIG.oembedProxy,
  getOembed: async (proxy, address) => (await (await loadHttp()).get(proxy, { params: { url: address } })).data,
  getEmbed: getEmbedFromServer,
  now: () => Date.now(),
};

let source: PreviewSource = defaultSource;

/** Replaces where previews come from (tests); null restores the servers. */
export function setPreviewSource(next: Partial<PreviewSource> | null): void {
  source = next ? { ...defaultSource, ...next } : defaultSource;
}

/** How long an address whose preview could not be had is left alone. */
export const PREVIEW_RETRY_AFTER_MS = 5 * 60_000;

const remembered = new Map<string, LinkPreview>();
const inFlight = new Map<string, Promise<LinkPreview | null>>();
const failedAt = new Map<string, number>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const fn of listeners) fn();
}

/** A text with something in it; anything else is dropped. */
const text = v.fallback(
  v.optional(
    v.pipe(
      v.string(),
      v.check((t) => t.trim() !== ''),
    ),
  ),
  undefined,
);

const OembedSchema = v.looseObject({ title: text, thumbnail_url: text, provider_name: text, author_name: text, description: text });

// Addresses stay unknown here: each passes the safe-URL helper against the server's address.
const ServerEmbedSchema = v.looseObject({
  embed: v.looseObject({
    type: v.fallback(v.picklist(['link', 'media', 'kick']), 'link'),
    images: v.fallback(v.optional(v.array(v.unknown())), undefined),
    siteName: text,
    title: text,
    description: text,
    mime: text,
    authorName: text,
    animated: v.optional(v.pipe(v.unknown(), v.transform((x) => x === true)), false),
  }),
});

/** The oEmbed proxy's answer as a preview, or null when it has none of title, thumbnail and provider. */
export function previewFromOembed(address: string, body: unknown): LinkPreview | null {
  const read = v.safeParse(OembedSchema, body);
  if (!read.success) return null;
  const o = read.output;
  if (!o.title && !o.thumbnail_url && !o.provider_name) return null;
  const twitch = isTwitchAddress(address);
  const author = o.author_name;
  const thumb = safeUrl(o.thumbnail_url) ?? undefined;
  return {
    type: 'link',
    url: address,
    siteName: o.provider_name,
    title: o.title,
    description: o.description ?? (author ? `By ${author}` : undefined),
    image: twitch ? undefined : thumb,
    authorName: author,
    authorAvatar: twitch ? thumb : undefined,
  };
}

/**
 * A server's `embed` as a preview. Every address in it passes the safe-URL
 * helper against the server's address; a link target that does not falls
 * back to the address the message holds.
 */
export function previewFromServer(address: string, body: unknown, base: string): LinkPreview | null {
  const read = v.safeParse(ServerEmbedSchema, body);
  if (!read.success) return null;
  const embed = read.output.embed;
  return {
    type: embed.type,
    url: safeUrl(embed.url, base) ?? address,
    siteName: embed.siteName,
    title: embed.title,
    description: embed.description,
    image: safeUrl(embed.image, base) ?? undefined,
    images: embed.images?.map((i) => safeUrl(i, base)).filter((i): i is string => i !== null),
    mime: embed.mime,
    animated: embed.animated,
    authorName: embed.authorName,
    authorAvatar: safeUrl(embed.authorAvatar, base) ?? undefined,
  };
}

async function load(address: string): Promise<LinkPreview | null> {
  const from = source;
  const social = isSocialAddress(address);
  if (!social.x && !social.instagram && from.oembedProxy) {
    try {
      const preview = previewFromOembed(address, await from.getOembed(from.oembedProxy, address));
      if (preview) return preview;
    } catch {
      // the realm or central server is asked next
    }
  }
  try {
    const reply = await from.getEmbed(address);
    return reply ? previewFromServer(address, reply.body, reply.base) : null;
  } catch {
    return null;
  }
}

const stale = (address: string, preview: LinkPreview): boolean =>
  preview.type === 'link' && !preview.image && isSocialAddress(address).instagram;

/** The remembered preview, without asking (null while unknown). */
export function knownLinkPreview(address: string): LinkPreview | null {
  const preview = remembered.get(address);
  return preview && !stale(address, preview) ? preview : null;
}

/** The preview of an address, or null when none can be had. */
export function fetchLinkPreview(address: string): Promise<LinkPreview | null> {
  const known = remembered.get(address);
  if (known) {
    if (!stale(address, known)) return Promise.resolve(known);
    // an Instagram preview without its picture is asked for again
    remembered.delete(address);
  }
  const failed = failedAt.get(address);
  if (failed !== undefined && source.now() - failed < PREVIEW_RETRY_AFTER_MS) return Promise.resolve(null);
  const running = inFlight.get(address);
  if (running) return running;
  const request = load(address).then((preview) => {
    inFlight.delete(address);
    if (preview) {
      remembered.set(address, preview);
      failedAt.delete(address);
    } else {
      failedAt.set(address, source.now());
    }
    changed();
    return preview;
  });
  inFlight.set(address, request);
  return request;
}

/** Forgets every preview and failure (tests, sign-out). */
export function clearLinkPreviews(): void {
  remembered.clear();
  inFlight.clear();
  failedAt.clear();
  changed();
}

const subscribe = (fn: () => void) => {
  listeners.add(fn);
  return () => listeners.delete(fn);
};

/** The preview of `address` once known; asks for it when `wanted`. Re-renders only when that address's preview changes. */
export function useLinkPreview(address: string | null, wanted: boolean): LinkPreview | null {
  const read = () => (address && wanted ? knownLinkPreview(address) : null);
  const preview = useSyncExternalStore(subscribe, read, read);
  useEffect(() => {
    if (address && wanted) void fetchLinkPreview(address);
  }, [address, wanted]);
  return preview;
}
