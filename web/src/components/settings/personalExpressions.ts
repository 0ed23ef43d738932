import { createAuthenticatedApi } from '../../api/central';
import { AUTH_BASE } from '../../api/config';
import { safeUrl } from '../../lib/safeUrl';

// The signed-in account's personal emotes and stickers on the central server,
// usable on every realm that allows outside expressions.

export type PersonalKind = 'emotes' | 'stickers';

/** An expression name by the rule: trimmed, lower-case, only a-z, 0-9, "_" and "-", at most 64 characters. */
export const expressionName = (name: string): string =>
  name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, '')
    .slice(0, 64);

export interface PersonalExpression {
  id: string;
  name: string;
  /** The image, made absolute against the central server; null when it has none or it is not http(s). */
  url: string | null;
  ownerId: string | null;
  tokenAlias: string | null;
  animated: boolean;
}

export interface PersonalExpressions {
  emotes: PersonalExpression[];
  stickers: PersonalExpression[];
  animatedEmotes: number;
  animatedStickers: number;
  emoteLimit: number;
  stickerLimit: number;
}

export const EMPTY_PERSONAL: PersonalExpressions = { emotes: [], stickers: [], animatedEmotes: 0, animatedStickers: 0, emoteLimit: 10, stickerLimit: 10 };

const obj = (x: unknown): Record<string, unknown> => (typeof x === 'object' && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : {});
const text = (x: unknown): string | null => (typeof x === 'string' && x !== '' ? x : typeof x === 'number' ? String(x) : null);
const count = (...xs: unknown[]): number => {
  const n = xs.find((x) => typeof x === 'number' && Number.isFinite(x));
  return typeof n === 'number' ? Math.max(0, Math.floor(n)) : 0;
};
const limit = (...xs: unknown[]): number => {
  const n = xs.find((x) => typeof x === 'number' && Number.isFinite(x));
  return typeof n === 'number' ? Math.max(1, Math.floor(n)) : 10;
};

function items(list: unknown, animated: boolean): PersonalExpression[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((raw) => {
    const e = obj(raw);
    const id = text(e.id);
    if (id === null) return [];
    return [
      {
        id,
        name: typeof e.name === 'string' ? e.name : '',
        url: safeUrl(e.absolute_url, null) ?? safeUrl(e.file_url, AUTH_BASE),
        ownerId: text(e.owner_id),
        tokenAlias: text(e.token_alias),
        animated,
      },
    ];
  });
}

/** The lists reply, in either spelling of the animated lists, with counts and limits nested or at the top. */
export function readPersonalExpressions(reply: unknown): PersonalExpressions {
  const r = obj(reply);
  const counts = obj(r.counts);
  const limits = obj(r.limits);
  const animEmotes = items(r['anim-emotes'] ?? r.animEmotes, true);
  const animStickers = items(r['anim-stickers'] ?? r.animStickers, true);
  return {
    // animated first
    emotes: [...animEmotes, ...items(r.emotes, false)],
    stickers: [...animStickers, ...items(r.stickers, false)],
    animatedEmotes: count(counts.animatedEmotes, r.animatedEmotes, animEmotes.length),
    animatedStickers: count(counts.animatedStickers, r.animatedStickers, animStickers.length),
    emoteLimit: limit(limits.emotes, r.emoteLimit),
    stickerLimit: limit(limits.stickers, r.stickerLimit),
  };
}

/** The token that writes an expression: its alias, else ":name:owner:". */
export const expressionToken = (e: PersonalExpression, userId: string): string => e.tokenAlias ?? `:${expressionName(e.name)}:${e.ownerId ?? userId}:`;

/** A new upload's name: the file's name without its extension, by the rule, else "{kind}-{now}". */
export function uploadName(fileName: string, kind: PersonalKind, now: number = Date.now()): string {
  const dot = fileName.lastIndexOf('.');
  return expressionName(dot > 0 ? fileName.slice(0, dot) : fileName) || `${kind}-${now}`;
}

const enc = encodeURIComponent;

export async function loadPersonalExpressions(): Promise<PersonalExpressions> {
  const { data } = await createAuthenticatedApi().get('/api/profile/personal-expressions');
  return readPersonalExpressions(data);
}

export async function uploadPersonalExpression(kind: PersonalKind, name: string, file: File): Promise<void> {
  const form = new FormData();
  form.append('name', name);
  form.append('file', file, file.name);
  await createAuthenticatedApi().post(`/api/profile/personal-expressions/${kind}`, form, { headers: { 'Content-Type': 'multipart/form-data' } });
}

export async function renamePersonalExpression(id: string, name: string): Promise<void> {
  await createAuthenticatedApi().patch(`/api/profile/personal-expressions/${enc(id)}`, { name });
}

export async function removePersonalExpression(id: string): Promise<void> {
  await createAuthenticatedApi().delete(`/api/profile/personal-expressions/${enc(id)}`);
}
