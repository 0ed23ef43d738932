import * as v from 'valibot';
import { listOf, plainObject, recordOf } from '../api/schemas';
import { normalizeExpressionName } from '../markup/tokens';
import { safeUrl } from '../lib/safeUrl';

// Expression manifests as realms and the central server list them, the image
// address of one expression, and the name table used to draw tokens.

export interface Expression {
  id?: string | number;
  name: string;
  file_url?: string;
  absolute_url?: string;
  variants?: Record<string, string>;
  absolute_variants?: Record<string, string>;
  owner_id?: string | number;
}

export const MANIFEST_LISTS = ['emotes', 'anim-emotes', 'stickers', 'anim-stickers'] as const;
export type ManifestList = (typeof MANIFEST_LISTS)[number];
export type ExpressionManifest = Record<ManifestList, Expression[]>;

export const EMOTE_TARGET_PX = 64;
export const STICKER_TARGET_PX = 320;

/** A field whose value of the wrong kind reads as absent. */
const kept = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);
const idLike = v.union([v.string(), v.number()]);

/** An expression as listed; one without a text name does not fit, other fields of the wrong kind are left out. */
const ExpressionSchema = plainObject({
  id: kept(idLike),
  name: v.string(),
  file_url: kept(v.string()),
  absolute_url: kept(v.string()),
  variants: v.optional(recordOf(v.string())),
  absolute_variants: v.optional(recordOf(v.string())),
  owner_id: kept(idLike),
});

const entries = listOf(ExpressionSchema);
const ManifestSchema = v.fallback(
  plainObject({ emotes: entries, 'anim-emotes': entries, stickers: entries, 'anim-stickers': entries }),
  () => ({ emotes: [], 'anim-emotes': [], stickers: [], 'anim-stickers': [] }),
);

/** A manifest from a reply; a missing or non-list key counts as empty, entries without a text name are left out. */
export function readManifest(data: unknown): ExpressionManifest {
  const read = v.parse(ManifestSchema, data);
  const out = {} as ExpressionManifest;
  for (const key of MANIFEST_LISTS) out[key] = read[key];
  return out;
}

const withBase = (address: string | undefined, base: string | null): string | null => (address ? safeUrl(address, base) : null);

/**
 * The image address of an expression at a target size: the target size when
 * a variant has it, else the largest below it, else the smallest; without
 * variants its absolute address, else its file address.
 */
export function pickVariantAddress(expression: Expression, base: string | null, target: number): string | null {
  const sizes = new Set<number>();
  for (const map of [expression.absolute_variants, expression.variants]) {
    for (const key of Object.keys(map ?? {})) {
      const n = Number(key);
      if (Number.isFinite(n) && n > 0) sizes.add(n);
    }
  }
  const sorted = [...sizes].sort((a, b) => a - b);
  if (sorted.length > 0) {
    const below = sorted.filter((n) => n <= target);
    const size = below.length > 0 ? below[below.length - 1] : sorted[0];
    const key = Object.keys(expression.absolute_variants ?? {}).find((k) => Number(k) === size);
    const absolute = key !== undefined ? withBase(expression.absolute_variants![key], null) : null;
    if (absolute) return absolute;
    const rel = Object.keys(expression.variants ?? {}).find((k) => Number(k) === size);
    const variant = rel !== undefined ? withBase(expression.variants![rel], base) : null;
    if (variant) return variant;
  }
  return withBase(expression.absolute_url, null) ?? withBase(expression.file_url, base);
}

export interface LookupEntry {
  emote: string | null;
  sticker: string | null;
}
/** Normalised name to its emote and sticker image addresses. */
export type LookupTable = Map<string, LookupEntry>;

/** The name table of a manifest: animated before static, the first of a name wins its slot. */
export function lookupTable(manifest: ExpressionManifest, base: string | null): LookupTable {
  const table: LookupTable = new Map();
  const fill = (lists: ManifestList[], slot: keyof LookupEntry, target: number) => {
    for (const list of lists) {
      for (const e of manifest[list]) {
        const name = normalizeExpressionName(e.name);
        if (!name) continue;
        const entry = table.get(name) ?? { emote: null, sticker: null };
        if (entry[slot] !== null) continue;
        const src = pickVariantAddress(e, base, target);
        if (!src) continue;
        entry[slot] = src;
        table.set(name, entry);
      }
    }
  };
  fill(['anim-emotes', 'emotes'], 'emote', EMOTE_TARGET_PX);
  fill(['anim-stickers', 'stickers'], 'sticker', STICKER_TARGET_PX);
  return table;
}

/** An emote offered for completion. */
export interface EmoteChoice {
  name: string;
  src: string;
  ownerId: string | null;
}

/** The emotes of a manifest (animated first), each with its image at the insertion size. */
export function emoteChoices(manifest: ExpressionManifest, base: string | null): EmoteChoice[] {
  const out: EmoteChoice[] = [];
  for (const e of [...manifest['anim-emotes'], ...manifest.emotes]) {
    const src = pickVariantAddress(e, base, EMOTE_TARGET_PX);
    if (!src || !normalizeExpressionName(e.name)) continue;
    out.push({ name: e.name, src, ownerId: e.owner_id !== undefined && e.owner_id !== null ? String(e.owner_id) : null });
  }
  return out;
}
