import { normalizeExpressionName } from './tokens';

// The Unicode shortcode table: built once, on first need, from the emoji data
// and three shortcode sets in this order (iamcal, github, emojibase); the first
// set to name a shortcode keeps it.

export type ShortcodeTable = ReadonlyMap<string, string>;

interface EmojiRecord {
  hexcode: string;
  unicode?: string;
  skins?: EmojiRecord[];
}

type ShortcodeSet = Record<string, string | string[]>;

/** Builds the table from emoji records and the shortcode sets, first set first. */
export function buildShortcodeTable(emojis: readonly EmojiRecord[], sets: readonly ShortcodeSet[]): Map<string, string> {
  const byHex = new Map<string, string>();
  const visit = (e: EmojiRecord) => {
    if (e.unicode) byHex.set(e.hexcode, e.unicode);
    e.skins?.forEach(visit);
  };
  emojis.forEach(visit);
  const table = new Map<string, string>();
  for (const set of sets) {
    for (const [hex, codes] of Object.entries(set)) {
      const emoji = byHex.get(hex);
      if (!emoji) continue;
      for (const code of Array.isArray(codes) ? codes : [codes]) {
        const name = normalizeExpressionName(code.replace(/:/g, ''));
        if (name && !table.has(name)) table.set(name, emoji);
      }
    }
  }
  if (!table.has('skull')) table.set('skull', '💀');
  if (!table.has('skull_crossbones')) table.set('skull_crossbones', '☠️');
  return table;
}

let table: ShortcodeTable | null = null;
let loading: Promise<ShortcodeTable> | null = null;
const listeners = new Set<() => void>();

/** The table when loaded, else null (see `loadEmojiShortcodes`). */
export const emojiShortcodes = (): ShortcodeTable | null => table;

/** Loads the table once per page; views re-render through `subscribeEmojiShortcodes`. */
export function loadEmojiShortcodes(): Promise<ShortcodeTable> {
  if (table) return Promise.resolve(table);
  loading ??= Promise.all([
    import('emojibase-data/en/compact.json'),
    import('emojibase-data/en/shortcodes/iamcal.json'),
    import('emojibase-data/en/shortcodes/github.json'),
    import('emojibase-data/en/shortcodes/emojibase.json'),
  ]).then(
    ([emojis, iamcal, github, emojibase]) => {
      table = buildShortcodeTable(emojis.default as EmojiRecord[], [iamcal.default, github.default, emojibase.default] as ShortcodeSet[]);
      for (const fn of listeners) fn();
      return table;
    },
    (err: unknown) => {
      // a failed load may be tried again by the next view that needs it
      loading = null;
      throw err;
    },
  );
  return loading;
}

export function subscribeEmojiShortcodes(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}
