import type { EmoteChoice } from '../../expressions/manifest';
import type { EmojiEntry } from '../../expressions/emojiCatalogue';
import { buildExpressionToken } from '../../markup/tokens';
import type { MentionItem } from './mentionRules';

// Completion of Unicode emoji: ":" at the start or after white space and at
// least 2 characters without blank, line break or ":" up to the caret.

export interface CompletionItem extends Omit<MentionItem, 'section'> {
  section: MentionItem['section'] | 'Emoji' | 'Commands';
  /** Shown after the label (a command's options). */
  hint?: string;
  /** Shown last (the bot a command belongs to). */
  source?: string;
  /** An emote item: picking it inserts this image with its token. */
  image?: { token: string; src: string; name: string };
}

/** The ":" being typed before the caret: its offset and the query, or null. */
export function emojiQuery(value: string, caret: number): { start: number; query: string } | null {
  const before = value.slice(0, caret);
  const at = before.lastIndexOf(':');
  if (at < 0 || (at > 0 && !/\s/.test(before[at - 1]))) return null;
  const query = before.slice(at + 1);
  return query.length >= 2 && !/[\s:]/.test(query) ? { start: at, query } : null;
}

/**
 * Up to 10 Unicode emoji of the picker's catalogue whose alias or search
 * index contains the query, one item per emoji, labelled ":" alias ":".
 * Nothing until the emoji labels are loaded (the aliases come from them).
 */
export function emojiItems(query: string, entries: readonly EmojiEntry[] | null): CompletionItem[] {
  if (!entries) return [];
  const q = query.toLowerCase();
  const seen = new Set<string>();
  const items: CompletionItem[] = [];
  for (const e of entries) {
    if (seen.has(e.emoji) || !(e.alias.includes(q) || e.searchIndex.includes(q))) continue;
    seen.add(e.emoji);
    items.push({ section: 'Emoji', label: `:${e.alias}:`, description: e.emoji, insert: e.emoji });
    if (items.length === 10) break;
  }
  return items;
}

export interface EmoteSources {
  /** The current realm's emotes. */
  realm: readonly EmoteChoice[];
  /** The user's personal emotes; null when they may not be used (not a central account, or no external emotes). */
  personal: readonly EmoteChoice[] | null;
  /** The current realm's address. */
  realmUrl: string | null;
  /** The central server's address (the origin of personal tokens). */
  centralUrl: string | null;
}

const MAX_EMOTES = 8;
const MAX_ITEMS = 12;

/**
 * The emoji list: up to 8 personal emotes (token with the central origin and
 * the owner id), up to 8 of the realm's (local token), then the Unicode
 * emoji; names containing the query, one item per label, at most 12.
 */
export function expressionItems(query: string, sources: EmoteSources, entries: readonly EmojiEntry[] | null): CompletionItem[] {
  const q = query.toLowerCase();
  const items: CompletionItem[] = [];
  const labels = new Set<string>();
  const add = (item: CompletionItem) => {
    if (labels.has(item.label) || items.length >= MAX_ITEMS) return;
    labels.add(item.label);
    items.push(item);
  };
  const emotes = (list: readonly EmoteChoice[], token: (e: EmoteChoice) => string) => {
    let taken = 0;
    for (const e of list) {
      if (taken === MAX_EMOTES) break;
      if (!e.name.toLowerCase().includes(q)) continue;
      const t = token(e);
      if (!t) continue;
      taken++;
      add({ section: 'Emoji', label: `:${e.name}:`, insert: t, image: { token: t, src: e.src, name: e.name } });
    }
  };
  if (sources.personal) emotes(sources.personal, (e) => buildExpressionToken('emote', e.name, sources.centralUrl, sources.realmUrl, e.ownerId));
  emotes(sources.realm, (e) => buildExpressionToken('emote', e.name, sources.realmUrl, sources.realmUrl));
  for (const item of emojiItems(query, entries)) add(item);
  return items;
}
