import type { MentionItem } from './mentionRules';

// Completion of Unicode emoji: ":" at the start or after white space and at
// least 2 characters without blank, line break or ":" up to the caret.

export interface CompletionItem extends Omit<MentionItem, 'section'> {
  section: MentionItem['section'] | 'Emoji';
}

/** The ":" being typed before the caret: its offset and the query, or null. */
export function emojiQuery(value: string, caret: number): { start: number; query: string } | null {
  const before = value.slice(0, caret);
  const at = before.lastIndexOf(':');
  if (at < 0 || (at > 0 && !/\s/.test(before[at - 1]))) return null;
  const query = before.slice(at + 1);
  return query.length >= 2 && !/[\s:]/.test(query) ? { start: at, query } : null;
}

/** Up to 10 emoji whose shortcode contains the query, one item per emoji, labelled ":" name ":". */
export function emojiItems(query: string, table: ReadonlyMap<string, string> | null): CompletionItem[] {
  if (!table) return [];
  const q = query.toLowerCase();
  const seen = new Set<string>();
  const items: CompletionItem[] = [];
  for (const [name, emoji] of table) {
    if (!name.includes(q) || seen.has(emoji)) continue;
    seen.add(emoji);
    items.push({ section: 'Emoji', label: `:${name}:`, description: emoji, insert: emoji });
    if (items.length === 10) break;
  }
  return items;
}
