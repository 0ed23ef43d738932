// The message search's query language: free text with inline operators
// (from:, has:, mentions:, before:, after:, on:), the filters of the filter
// panel, the realm request they make, and the snippets of the results.

export type ContentKind = 'image' | 'video' | 'file' | 'link' | 'embed' | 'sticker' | 'forward';

export const CONTENT_KINDS: ReadonlyArray<readonly [ContentKind, string]> = [
  ['image', '🖼️'],
  ['video', '🎬'],
  ['file', '📎'],
  ['link', '🔗'],
  ['embed', '🪆'],
  ['sticker', '🎭'],
  ['forward', '↪️'],
];

const KIND_NAMES = new Set<string>(CONTENT_KINDS.map(([k]) => k));
export const isContentKind = (value: string): value is ContentKind => KIND_NAMES.has(value);

export type DateOp = 'before' | 'after' | 'on';

export interface DateFilter {
  op: DateOp;
  /** year-month-day as typed ("" while a panel row has no value yet) */
  date: string;
}

export interface SearchFilters {
  from: string[];
  has: ContentKind[];
  mentions: string[];
  dates: DateFilter[];
}

export const NO_FILTERS: SearchFilters = Object.freeze({ from: [], has: [], mentions: [], dates: [] }) as SearchFilters;

export const SEARCH_PAGE = 25;
export const SEARCH_DEBOUNCE_MS = 350;

const addOnce = <T,>(list: T[], value: T) => {
  if (!list.includes(value)) list.push(value);
};

const stripAt = (value: string) => value.replace(/^@/, '');

// An operator starts at a word boundary; its value is a quoted text or a run without white space.
const OPERATOR = /\b(from|has|mentions|mention|before|after|on):(?:"([^"]*)"|(\S+))/giu;

/** Takes the inline operators out of `input`: the remaining text (white space collapsed) and the filters they name. */
export function parseQuery(input: string): { text: string; filters: SearchFilters } {
  const filters: SearchFilters = { from: [], has: [], mentions: [], dates: [] };
  const rest = input.replace(OPERATOR, (_all, name: string, quoted: string | undefined, bare: string | undefined) => {
    const value = quoted ?? bare ?? '';
    const op = name.toLowerCase();
    if (op === 'from') {
      if (value) addOnce(filters.from, value);
    } else if (op === 'has') {
      const kind = value.toLowerCase();
      if (isContentKind(kind)) addOnce(filters.has, kind);
    } else if (op === 'mention' || op === 'mentions') {
      const who = stripAt(value);
      if (who) addOnce(filters.mentions, who);
    } else if (isDate(value)) {
      filters.dates.push({ op: op as DateOp, date: value });
    }
    return ' ';
  });
  return { text: rest.replace(/\s{2,}/g, ' ').trim(), filters };
}

/** True for a real calendar day written year-month-day (four, two and two digits). */
export function isDate(value: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const day = new Date(y, mo - 1, d);
  return day.getFullYear() === y && day.getMonth() === mo - 1 && day.getDate() === d;
}

/** The panel's filters with the inline ones: duplicates dropped, dates one after the other. */
export function mergeFilters(panel: SearchFilters, inline: SearchFilters): SearchFilters {
  const union = <T,>(a: T[], b: T[]) => [...new Set([...a, ...b])];
  return { from: union(panel.from, inline.from), has: union(panel.has, inline.has), mentions: union(panel.mentions, inline.mentions), dates: [...panel.dates, ...inline.dates] };
}

/** How many panel filters are set (dates only with a value). */
export function filterCount(f: SearchFilters): number {
  return f.from.length + f.has.length + f.mentions.length + f.dates.filter((d) => d.date).length;
}

export const hasFilters = (f: SearchFilters): boolean => filterCount(f) > 0;

/** Local midnight of the day, and of the day after (a day of 23 or 25 hours where the clock changes), in seconds. */
function dayBounds(date: string): [number, number] {
  const [y, m, d] = date.split('-').map(Number);
  return [new Date(y, m - 1, d).getTime() / 1000, new Date(y, m - 1, d + 1).getTime() / 1000];
}

/** The time range of the date filters, in seconds: `after` inclusive, `before` exclusive; absent bounds stay absent. */
export function dateRange(dates: DateFilter[]): { after?: number; before?: number } {
  let after: number | undefined;
  let before: number | undefined;
  const lower = (v: number) => (after = Math.max(after ?? 0, v));
  const upper = (v: number) => (before = Math.min(before ?? Infinity, v));
  for (const { op, date } of dates) {
    if (!isDate(date)) continue;
    const [start, end] = dayBounds(date);
    if (op === 'after') lower(end);
    else if (op === 'before') upper(start);
    else {
      lower(start);
      upper(end);
    }
  }
  return { ...(after !== undefined ? { after } : {}), ...(before !== undefined ? { before } : {}) };
}

/** The query of a realm search request; `cursor` for further pages. */
export function searchParams(text: string, filters: SearchFilters, cursor?: number): Record<string, string | number> {
  const params: Record<string, string | number> = { limit: SEARCH_PAGE };
  if (text) params.q = text;
  if (cursor !== undefined) params.before = cursor;
  if (filters.from.length) params.from = filters.from.join(',');
  if (filters.has.length) params.has = filters.has.join(',');
  if (filters.mentions.length) params.mentions = filters.mentions.join(',');
  const range = dateRange(filters.dates);
  if (range.after !== undefined) params.date_after = range.after;
  if (range.before !== undefined) params.date_before = range.before;
  return params;
}

export interface SearchResult {
  messageId: string;
  content: string;
  /** seconds */
  timestamp: number;
  authorName: string;
  authorAvatar: string | null;
  roleColor: string | null;
}

/** The cursor of the page after `results`: the realm's `nextBefore`, else one second past the last result (pages overlap by that second). */
export function nextCursor(results: SearchResult[], nextBefore: unknown): number | undefined {
  if (typeof nextBefore === 'number' && Number.isFinite(nextBefore)) return nextBefore;
  const last = results.at(-1);
  return last ? last.timestamp + 1 : undefined;
}

/** `page` after `shown`, leaving out results already shown. */
export function appendPage(shown: SearchResult[], page: SearchResult[]): SearchResult[] {
  const seen = new Set(shown.map((r) => r.messageId));
  const out = [...shown];
  for (const r of page) {
    if (seen.has(r.messageId)) continue;
    seen.add(r.messageId);
    out.push(r);
  }
  return out;
}

export interface Snippet {
  lead: boolean;
  before: string;
  match: string;
  after: string;
  trail: boolean;
}

export const SNIPPET_PLAIN = 160;
export const SNIPPET_BEFORE = 45;
export const SNIPPET_AFTER = 90;

/** The part of a result shown: around the first match of the query (marked), else its start. */
export function snippetOf(content: string, query: string): Snippet {
  const at = query ? content.toLowerCase().indexOf(query.toLowerCase()) : -1;
  if (at < 0) {
    return { lead: false, before: content.slice(0, SNIPPET_PLAIN), match: '', after: '', trail: content.length > SNIPPET_PLAIN };
  }
  const start = Math.max(0, at - SNIPPET_BEFORE);
  const end = Math.min(content.length, at + query.length + SNIPPET_AFTER);
  return {
    lead: start > 0,
    before: content.slice(start, at),
    match: content.slice(at, at + query.length),
    after: content.slice(at + query.length, end),
    trail: end < content.length,
  };
}

export type CompletionOp = 'from' | 'in' | 'has' | 'mention' | 'mentions';

/** The operator being typed before the caret and its partial value, with where the partial starts. */
export function completionAt(beforeCaret: string): { op: CompletionOp; partial: string; start: number } | null {
  const m = /(^|\s)(from|in|has|mentions|mention):(#?[^\s,]*)$/i.exec(beforeCaret);
  if (!m) return null;
  return { op: m[2].toLowerCase() as CompletionOp, partial: m[3], start: beforeCaret.length - m[3].length };
}
