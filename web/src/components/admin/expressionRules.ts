import { safeUrl } from '../../lib/safeUrl';

// The expressions tab's rules: the list, upload plans and failure texts, and
// where an image of the realm is read from.

export const EXPRESSION_KINDS = [
  { type: 'emotes', label: 'Emotes', limitKey: 'maxEmotes' },
  { type: 'anim-emotes', label: 'Animated Emotes', limitKey: 'maxAnimatedEmotes' },
  { type: 'stickers', label: 'Stickers', limitKey: 'maxStickers' },
  { type: 'anim-stickers', label: 'Animated Stickers', limitKey: 'maxAnimatedStickers' },
] as const;

export type ExpressionType = (typeof EXPRESSION_KINDS)[number]['type'];
export type ExpressionLimits = Record<(typeof EXPRESSION_KINDS)[number]['limitKey'], number>;
export const DEFAULT_EXPRESSION_LIMITS: ExpressionLimits = { maxEmotes: 100, maxAnimatedEmotes: 50, maxStickers: 100, maxAnimatedStickers: 50 };

export interface Expression {
  id: string;
  name: string;
  type: ExpressionType;
  url: string | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * An image of the realm: `absolute_url`, else an absolute `file_url`, else
 * `file_url` under the realm's address; each only through the safe-URL rule.
 */
export function realmMediaUrl(item: { absolute_url?: unknown; file_url?: unknown }, realmBase: string | null): string | null {
  return safeUrl(item.absolute_url) ?? safeUrl(item.file_url) ?? safeUrl(item.file_url, realmBase);
}

export function readExpressions(list: readonly unknown[], realmBase: string | null): Expression[] {
  const types = new Set<string>(EXPRESSION_KINDS.map((k) => k.type));
  const out: Expression[] = [];
  for (const e of list) {
    if (!isObject(e)) continue;
    const id = typeof e.id === 'number' && Number.isFinite(e.id) ? String(e.id) : typeof e.id === 'string' && e.id ? e.id : null;
    if (id === null || typeof e.type !== 'string' || !types.has(e.type)) continue;
    out.push({ id, name: typeof e.name === 'string' ? e.name : '', type: e.type as ExpressionType, url: realmMediaUrl(e, realmBase) });
  }
  return out;
}

export function readLimits(reply: unknown): ExpressionLimits {
  const r = isObject(reply) ? reply : {};
  const out = { ...DEFAULT_EXPRESSION_LIMITS };
  for (const key of Object.keys(out) as (keyof ExpressionLimits)[]) {
    const v = Object.hasOwn(r, key) ? r[key] : undefined;
    if (typeof v === 'number' && Number.isFinite(v) && v > 0) out[key] = v;
  }
  return out;
}

/** A file's name without its extension (the prefilled name of a multi-file upload). */
export const baseName = (fileName: string) => fileName.replace(/\.[^.]*$/, '');

/** What to upload: one file needs the typed name; several use their own name fields. */
export function uploadPlan(files: readonly File[], name: string, names: readonly string[]): { error: string } | { items: Array<{ file: File; name: string }> } {
  if (files.length === 0) return { error: 'Select one or more files to upload' };
  if (files.length === 1) {
    const n = name.trim().slice(0, 64);
    return n ? { items: [{ file: files[0], name: n }] } : { error: 'Expression name is required for single-file upload' };
  }
  return { items: files.map((file, i) => ({ file, name: (names[i] ?? baseName(file.name)).trim().slice(0, 64) || baseName(file.name) })) };
}

/** The first four failures as "file: error", joined by " | ". */
export const failureSummary = (failures: ReadonlyArray<{ file: string; error: string }>) =>
  failures
    .slice(0, 4)
    .map((f) => `${f.file}: ${f.error}`)
    .join(' | ');
