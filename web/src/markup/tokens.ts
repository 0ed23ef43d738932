import { safeUrl } from '../lib/safeUrl';

// Expression tokens in message text: shortcodes (":name:", ":sticker:name:",
// with an owner id, with a realm origin) and bracket tokens
// ("[[emote:name|url]]"). Building them, rewriting them before a send, and
// finding them in text for rendering.

export type ExpressionKind = 'emote' | 'sticker';

export const NAME_MAX = 64;
export const ID_MAX = 128;

function normalize(value: unknown, max: number): string {
  if (typeof value !== 'string') return '';
  return value
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, '')
    .slice(0, max);
}

/** Trimmed, lower-cased, only a-z 0-9 _ -, at most 64 characters. */
export const normalizeExpressionName = (value: unknown): string => normalize(value, NAME_MAX);
/** As the name, at most 128 characters. */
export const normalizeExpressionId = (value: unknown): string => normalize(value, ID_MAX);

/** "http(s)://host[:port]" where host has no colon, slash or white space. */
const ORIGIN_SOURCE = 'https?:\\/\\/[^\\s:/]+(?::\\d{1,5})?';
const SHORTCODE_SOURCE = `:(?:(${ORIGIN_SOURCE}):)?(sticker:)?([a-z0-9_-]{1,64})(?::([a-z0-9_-]{3,128}))?:`;
const BRACKET_SOURCE = '\\[\\[(emote|sticker):([^|\\]]*)\\|([^\\]]*)\\]\\]';

/** One expression token found in text. */
export type ExpressionToken =
  | { form: 'shortcode'; raw: string; origin: string | null; sticker: boolean; name: string; ownerId: string | null }
  | { form: 'bracket'; raw: string; kind: ExpressionKind; name: string; address: string };

export type TextOrToken = string | ExpressionToken;

/** A fresh global, case-insensitive matcher of both token forms. */
export const expressionTokenPattern = (): RegExp => new RegExp(`${BRACKET_SOURCE}|${SHORTCODE_SOURCE}`, 'gi');

function tokenOf(m: RegExpExecArray): ExpressionToken {
  if (m[1] !== undefined) {
    return { form: 'bracket', raw: m[0], kind: m[1].toLowerCase() as ExpressionKind, name: m[2], address: m[3] };
  }
  return {
    form: 'shortcode',
    raw: m[0],
    origin: m[4] ?? null,
    sticker: m[5] !== undefined,
    name: normalizeExpressionName(m[6]),
    ownerId: m[7] !== undefined ? normalizeExpressionId(m[7]) : null,
  };
}

/** Splits text into plain parts and expression tokens, in order. */
export function splitExpressionTokens(text: string): TextOrToken[] {
  if (!text.includes(':')) return text ? [text] : [];
  const out: TextOrToken[] = [];
  const re = expressionTokenPattern();
  let last = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > last) out.push(text.slice(last, m.index));
    out.push(tokenOf(m));
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

/** Text with every expression token removed. */
export const stripExpressionTokens = (text: string): string => text.replace(expressionTokenPattern(), ' ');

/** The origin of an http(s) address, else null. */
export function originOf(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    const url = new URL(address);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : null;
  } catch {
    return null;
  }
}

const localForm = (sticker: boolean, name: string, id: string | null): string =>
  `:${sticker ? 'sticker:' : ''}${name}${id ? `:${id}` : ''}:`;

/**
 * The token for an expression: no origin when the source is on the current
 * realm (or has none), else the source's origin; the owner id when given.
 */
export function buildExpressionToken(
  kind: ExpressionKind,
  name: string,
  sourceAddress?: string | null,
  currentRealmAddress?: string | null,
  ownerId?: string | null,
): string {
  const n = normalizeExpressionName(name);
  if (!n) return '';
  const id = ownerId ? normalizeExpressionId(ownerId) : '';
  const source = originOf(sourceAddress);
  const current = originOf(currentRealmAddress);
  const origin = source && source !== current ? `${source}:` : '';
  return `:${origin}${kind === 'sticker' ? 'sticker:' : ''}${n}${id ? `:${id}` : ''}:`;
}

/** Rewrites shortcode tokens before a send, by the user's rights to outside expressions. */
export function normalizeOutgoingTokens(
  text: string,
  currentRealmAddress: string | null | undefined,
  mayUseExternalEmotes: boolean,
  mayUseExternalStickers: boolean,
): string {
  if (!text.includes(':')) return text;
  const current = originOf(currentRealmAddress);
  return text.replace(new RegExp(SHORTCODE_SOURCE, 'gi'), (raw, origin: string | undefined, stickerMark: string | undefined, rawName: string, rawId: string | undefined) => {
    const name = normalizeExpressionName(rawName);
    if (!name) return raw;
    const sticker = stickerMark !== undefined;
    const allowed = sticker ? mayUseExternalStickers : mayUseExternalEmotes;
    const fullId = rawId !== undefined ? normalizeExpressionId(rawId) : null;
    const keptId = allowed ? fullId : null;
    if (origin === undefined) return localForm(sticker, name, keptId);
    const parsed = originOf(origin);
    if (!parsed || parsed === current) return localForm(sticker, name, keptId);
    if (!allowed) return localForm(sticker, name, null);
    return `:${parsed}:${sticker ? 'sticker:' : ''}${name}${fullId ? `:${fullId}` : ''}:`;
  });
}

export const EXPRESSION_PATH_MARKERS = ['/ugc/expressions/', '/uploads/expressions/'] as const;
const hasMarker = (path: string): boolean => EXPRESSION_PATH_MARKERS.some((m) => path.includes(m));
const startsWithMarker = (path: string): boolean => EXPRESSION_PATH_MARKERS.some((m) => path.startsWith(m));
const isAbsolute = (text: string): boolean => /^[a-z][a-z0-9+.-]*:/i.test(text);

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The page's own origin when it is served over http(s), else null. */
export function httpPageOrigin(): string | null {
  try {
    const origin = globalThis.location?.origin;
    return typeof origin === 'string' && /^https?:\/\//.test(origin) ? origin : null;
  } catch {
    return null;
  }
}

/**
 * The image address of a bracket token, or null when it may not be shown:
 * only expression paths ("/ugc/expressions/", "/uploads/expressions/"), as an
 * absolute http(s) address or a path on the realm (else the page's http origin).
 */
export function expressionImageUrl(address: string, realmBase: string | null | undefined, pageOrigin: string | null = httpPageOrigin()): string | null {
  for (const candidate of [decoded(address.trim()), address.trim()]) {
    if (isAbsolute(candidate)) {
      const safe = safeUrl(candidate);
      if (safe && hasMarker(new URL(safe).pathname)) return safe;
    } else if (startsWithMarker(candidate)) {
      const safe = safeUrl(candidate, realmBase || pageOrigin);
      if (safe) return safe;
    }
  }
  return null;
}

/** Replaces bracket tokens that point outside expression paths, or to a realm the user may not take from. */
export function sanitizeBracketTokens(
  text: string,
  currentRealmAddress: string | null | undefined,
  mayUseExternalEmotes: boolean,
  mayUseExternalStickers: boolean,
): string {
  if (!text.includes('[[')) return text;
  const current = originOf(currentRealmAddress);
  return text.replace(/\[\[(emote|sticker):([^|\]]*)\|([^\]]*)\]\]/g, (raw, kind: ExpressionKind, name: string, address: string) => {
    const bare = `:${name.trim() || kind}:`;
    const plain = decoded(address.trim());
    const absolute = isAbsolute(plain);
    if (!absolute && !startsWithMarker(plain)) return bare;
    let path = plain;
    let origin: string | null = null;
    if (absolute) {
      try {
        const url = new URL(plain);
        path = url.pathname;
        origin = url.origin;
      } catch {
        return bare;
      }
    }
    if (!hasMarker(path)) return bare;
    const allowed = kind === 'sticker' ? mayUseExternalStickers : mayUseExternalEmotes;
    if (origin && origin !== current && !allowed) return bare;
    return raw;
  });
}
