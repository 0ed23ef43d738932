import { EMOJI_LIST } from './emojiList';

// The picker's Unicode emoji: eight fixed categories, each emoji with an
// alias and a search index made from its category and, once the emoji data
// has arrived, its label and tags.

export const EMOJI_CATEGORIES = [
  { name: 'People', keywords: ['person', 'face', 'reaction', 'gesture'] },
  { name: 'Nature', keywords: ['animal', 'plant', 'weather', 'outdoors'] },
  { name: 'Food', keywords: ['food', 'drink', 'meal', 'fruit'] },
  { name: 'Activities', keywords: ['sports', 'games', 'events'] },
  { name: 'Travel', keywords: ['travel', 'map', 'vehicle', 'location'] },
  { name: 'Objects', keywords: ['objects', 'tools', 'items', 'tech'] },
  { name: 'Symbols', keywords: ['symbol', 'sign', 'heart', 'arrows'] },
  { name: 'Flags', keywords: ['flag', 'country', 'nation'] },
] as const;

export type EmojiCategory = (typeof EMOJI_CATEGORIES)[number]['name'];

export interface EmojiEntry {
  key: string;
  emoji: string;
  alias: string;
  category: EmojiCategory;
  searchIndex: string;
}

export interface EmojiMeta {
  label: string;
  tags: readonly string[];
}

export type EmojiMetadata = ReadonlyMap<string, EmojiMeta>;

/** Lower case; anything but a-z, 0-9 and white space becomes a blank; blanks collapsed; trimmed. */
export const normalizeSearchText = (text: string): string =>
  text
    .toLowerCase()
    .replace(/[^a-z0-9\s]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();

/** The alias of a label: its words joined by "_", or "emoji_" + the index in its category when none are left. */
export function emojiAlias(label: string, index: number): string {
  const alias = label
    .toLowerCase()
    .replace(/[^a-z0-9\s]/g, ' ')
    .trim()
    .replace(/\s+/g, '_')
    .replace(/^_+|_+$/g, '');
  return alias || `emoji_${index}`;
}

const withoutSelectors = (emoji: string): string => emoji.replace(/[\uFE0E\uFE0F]/g, '');

/** The label and tags of an emoji, also when only one side carries variation selectors. */
export function metaOf(metadata: EmojiMetadata | null, emoji: string): EmojiMeta | null {
  if (!metadata) return null;
  return metadata.get(emoji) ?? metadata.get(withoutSelectors(emoji)) ?? null;
}

/** Every catalogue entry, category by category, with labels and tags when known. */
export function buildEmojiEntries(metadata: EmojiMetadata | null, list: Record<EmojiCategory, string> = EMOJI_LIST): EmojiEntry[] {
  const out: EmojiEntry[] = [];
  for (const { name, keywords } of EMOJI_CATEGORIES) {
    list[name]
      .split(' ')
      .filter(Boolean)
      .forEach((emoji, index) => {
        const meta = metaOf(metadata, emoji);
        const label = meta?.label ?? '';
        out.push({
          key: `${name}:${index}`,
          emoji,
          alias: emojiAlias(label, index),
          category: name,
          searchIndex: normalizeSearchText([name.toLowerCase(), ...keywords, label, ...(meta?.tags ?? [])].join(' ')),
        });
      });
  }
  return out;
}

/**
 * The entries a query finds: those whose emoji contains the trimmed query,
 * or, when the query has words, whose search index holds every word.
 */
export function searchEmoji(entries: readonly EmojiEntry[], query: string): EmojiEntry[] {
  const q = query.trim();
  if (!q) return [...entries];
  const words = normalizeSearchText(q).split(' ').filter(Boolean);
  return entries.filter((e) => e.emoji.includes(q) || (words.length > 0 && words.every((w) => e.searchIndex.includes(w))));
}

interface EmojiRecord {
  unicode?: string;
  label?: string;
  tags?: string[];
}

/** Emoji (and the same without variation selectors) to label and tags. */
export function metadataFrom(records: readonly EmojiRecord[]): Map<string, EmojiMeta> {
  const map = new Map<string, EmojiMeta>();
  for (const r of records) {
    if (!r.unicode || typeof r.label !== 'string') continue;
    const meta = { label: r.label, tags: Array.isArray(r.tags) ? r.tags : [] };
    if (!map.has(r.unicode)) map.set(r.unicode, meta);
    const bare = withoutSelectors(r.unicode);
    if (!map.has(bare)) map.set(bare, meta);
  }
  return map;
}

let metadata: EmojiMetadata | null = null;
let loading: Promise<EmojiMetadata> | null = null;
const listeners = new Set<() => void>();

/** The labels and tags when loaded, else null. */
export const emojiMetadata = (): EmojiMetadata | null => metadata;

export function subscribeEmojiMetadata(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Loads the emoji data once per page (its own chunk); a failed load may be tried again. */
export function loadEmojiMetadata(): Promise<EmojiMetadata> {
  if (metadata) return Promise.resolve(metadata);
  loading ??= import('emojibase-data/en/compact.json').then(
    (data) => {
      metadata = metadataFrom(data.default as EmojiRecord[]);
      for (const fn of listeners) fn();
      return metadata;
    },
    (err: unknown) => {
      loading = null;
      throw err;
    },
  );
  return loading;
}
