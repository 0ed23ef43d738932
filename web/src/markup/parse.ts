import { safeUrl } from '../lib/safeUrl';
import { parseInviteLink } from './inviteRules';
import { looksForwarded, parseForwardedLink, type ForwardedLink } from './context';
import { splitExpressionTokens, stripExpressionTokens, type ExpressionToken } from './tokens';

// Message text to parsed pieces. The renderer turns pieces into React
// elements; nothing here builds HTML. Link pieces carry addresses that have
// already passed the safe-URL helper.

export type InlineStyle = 'bi' | 'b' | 'i' | 'u' | 's' | 'spoiler';

export type Inline =
  | { t: 'text'; v: string }
  | { t: 'code'; v: string }
  | { t: InlineStyle; c: Inline[] }
  | { t: 'link'; href: string; label: string }
  | { t: 'invite'; code: string; url: string; label: string }
  | { t: 'token'; token: ExpressionToken }
  | { t: 'img'; index: number };

export type Block =
  | { t: 'pre'; v: string }
  | { t: 'heading'; level: 1 | 2 | 3; c: Inline[] }
  | { t: 'quote'; lines: Inline[][] }
  | { t: 'line'; c: Inline[] };

export type ParsedMessage =
  | {
      kind: 'markup';
      blocks: Block[];
      /** attachment indices (from 0) placed in the text */
      placed: number[];
      /** no text besides expression tokens and addresses */
      expressionsOnly: boolean;
      /** the first http(s) address (expression tokens removed), for the embed */
      firstLink: string | null;
      /** the whole text is this one address */
      onlyLink: string | null;
    }
  | { kind: 'forwarded'; link: ForwardedLink }
  /** a forwarded-link body that cannot be shown as one: its text as written */
  | { kind: 'plain'; text: string };

export interface ParseOptions {
  allowLinks: boolean;
  /** how many attachments the message has (for "<?img N>" placements) */
  attachmentCount: number;
}

// Placements become private-use markers; user text cannot carry them.
const OPEN = '\uE000';
const CLOSE = '\uE001';
const MARKERS = /[\uE000\uE001]/g;
const MARKER = /\uE000(\d+)\uE001/g;
const PLACEMENT = /<\?img(\d+)>/gi;

const restorePlacements = (text: string): string => text.replace(MARKER, (_m, i: string) => `<?img${Number(i) + 1}>`);

const DELIMITERS: ReadonlyArray<readonly [string, 'code' | InlineStyle]> = [
  ['`', 'code'],
  ['***', 'bi'],
  ['**', 'b'],
  ['__', 'u'],
  ['~~', 's'],
  ['||', 'spoiler'],
  ['*', 'i'],
];

/** Bare http(s) addresses end at white space or any of < > " ' `. */
const BARE_LINK = 'https?:\\/\\/[^\\s<>"\'`]+';
const LINKS = new RegExp(`\\[([^\\]\\n]+)\\]\\((https?:\\/\\/[^\\s)]+)\\)|(${BARE_LINK})`, 'gi');

interface FoundLink {
  index: number;
  length: number;
  address: string;
  label: string;
}

function findLinks(text: string): FoundLink[] {
  const out: FoundLink[] = [];
  const re = new RegExp(LINKS.source, 'gi');
  for (let m = re.exec(text); m; m = re.exec(text)) {
    out.push(m[3] !== undefined
      ? { index: m.index, length: m[0].length, address: m[3], label: m[3] }
      : { index: m.index, length: m[0].length, address: m[2], label: m[1] });
  }
  return out;
}

function linkPiece(found: FoundLink): Inline {
  const href = safeUrl(found.address);
  if (!href) return { t: 'text', v: found.label === found.address ? found.address : `[${found.label}](${found.address})` };
  const invite = parseInviteLink(href);
  if (invite) return { t: 'invite', code: invite.code, url: invite.canonical, label: found.label };
  return { t: 'link', href, label: found.label };
}

function pushText(out: Inline[], v: string): void {
  if (!v) return;
  const last = out[out.length - 1];
  if (last?.t === 'text') last.v += v;
  else out.push({ t: 'text', v });
}

function textPieces(text: string, allowLinks: boolean, out: Inline[]): void {
  for (const part of splitExpressionTokens(text)) {
    if (typeof part !== 'string') {
      out.push({ t: 'token', token: part });
      continue;
    }
    if (!allowLinks) {
      pushText(out, part);
      continue;
    }
    let last = 0;
    for (const found of findLinks(part)) {
      pushText(out, part.slice(last, found.index));
      const piece = linkPiece(found);
      if (piece.t === 'text') pushText(out, piece.v);
      else out.push(piece);
      last = found.index + found.length;
    }
    pushText(out, part.slice(last));
  }
}

function flush(buffer: string, allowLinks: boolean, out: Inline[]): void {
  if (!buffer) return;
  let last = 0;
  for (const m of buffer.matchAll(MARKER)) {
    textPieces(buffer.slice(last, m.index), allowLinks, out);
    out.push({ t: 'img', index: Number(m[1]) });
    last = m.index + m[0].length;
  }
  textPieces(buffer.slice(last), allowLinks, out);
}

/** Inline content: emphasis, code, spoilers, then tokens and links in the plain parts. */
export function parseInline(text: string, allowLinks: boolean): Inline[] {
  const out: Inline[] = [];
  let buffer = '';
  let i = 0;
  outer: while (i < text.length) {
    for (const [delimiter, style] of DELIMITERS) {
      if (!text.startsWith(delimiter, i)) continue;
      // the same delimiter again later, with at least one character between
      const close = text.indexOf(delimiter, i + delimiter.length + 1);
      if (close < 0) continue;
      flush(buffer, allowLinks, out);
      buffer = '';
      const content = text.slice(i + delimiter.length, close);
      out.push(style === 'code' ? { t: 'code', v: restorePlacements(content) } : { t: style, c: parseInline(content, allowLinks) });
      i = close + delimiter.length;
      continue outer;
    }
    buffer += text[i];
    i++;
  }
  flush(buffer, allowLinks, out);
  return out;
}

const HEADING = /^(#{1,3})\s+(\S.*)$/;
const LONG_QUOTE = /^>>>\s*/;
const SHORT_QUOTE = /^> (.*)$/;

function parseLines(piece: string, allowLinks: boolean, blocks: Block[]): void {
  const lines = piece.split('\n');
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n];
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ t: 'heading', level: heading[1].length as 1 | 2 | 3, c: parseInline(heading[2], allowLinks) });
      continue;
    }
    if (LONG_QUOTE.test(line)) {
      const rest = [line.replace(LONG_QUOTE, ''), ...lines.slice(n + 1)];
      blocks.push({ t: 'quote', lines: rest.map((l) => parseInline(l, allowLinks)) });
      return;
    }
    const short = SHORT_QUOTE.exec(line);
    if (short || line === '>') {
      blocks.push({ t: 'quote', lines: [parseInline(short ? short[1] : '', allowLinks)] });
      continue;
    }
    blocks.push({ t: 'line', c: parseInline(line, allowLinks) });
  }
}

const FENCE = /```([\s\S]*?)```/g;

function parseBlocks(text: string, allowLinks: boolean): Block[] {
  const blocks: Block[] = [];
  let last = 0;
  const pieces: Array<{ code: boolean; v: string }> = [];
  for (const m of text.matchAll(FENCE)) {
    pieces.push({ code: false, v: text.slice(last, m.index) });
    pieces.push({ code: true, v: m[1] });
    last = m.index + m[0].length;
  }
  pieces.push({ code: false, v: text.slice(last) });
  pieces.forEach((piece, n) => {
    if (piece.code) {
      blocks.push({ t: 'pre', v: restorePlacements(piece.v).replace(/^\n/, '').replace(/\n$/, '') });
      return;
    }
    // the line breaks that touch a fence belong to the fence
    let v = piece.v;
    if (n > 0) v = v.replace(/^\n/, '');
    if (n < pieces.length - 1) v = v.replace(/\n$/, '');
    if (v === '' && pieces.length > 1) return;
    parseLines(v, allowLinks, blocks);
  });
  return blocks;
}

function collectPlaced(blocks: Block[]): number[] {
  const placed = new Set<number>();
  const walk = (pieces: Inline[]) => {
    for (const p of pieces) {
      if (p.t === 'img') placed.add(p.index);
      else if ('c' in p) walk(p.c);
    }
  };
  for (const b of blocks) {
    if (b.t === 'heading' || b.t === 'line') walk(b.c);
    else if (b.t === 'quote') b.lines.forEach(walk);
  }
  return [...placed].sort((a, b) => a - b);
}

const ONLY_LINK = new RegExp(`^${BARE_LINK}$`, 'i');

function parseUncached(text: string, options: ParseOptions): ParsedMessage {
  const forwarded = parseForwardedLink(text);
  if (forwarded) return { kind: 'forwarded', link: forwarded };
  if (looksForwarded(text)) return { kind: 'plain', text };

  const clean = text.replace(MARKERS, '');
  const placedText = clean.replace(PLACEMENT, (_m, n: string) => {
    const index = Number(n) - 1;
    return options.attachmentCount > 0 && index >= 0 && index < options.attachmentCount ? `${OPEN}${index}${CLOSE}` : '';
  });
  const blocks = parseBlocks(placedText, options.allowLinks);

  const withoutTokens = stripExpressionTokens(clean);
  const links = findLinks(withoutTokens);
  const firstLink = links.length > 0 ? safeUrl(links[0].address) : null;
  const trimmed = clean.trim();
  const onlyLink = ONLY_LINK.test(trimmed) ? safeUrl(trimmed) : null;
  const expressionsOnly = withoutTokens.replace(new RegExp(BARE_LINK, 'gi'), ' ').replace(PLACEMENT, ' ').trim() === '';
  return { kind: 'markup', blocks, placed: collectPlaced(blocks), expressionsOnly, firstLink, onlyLink };
}

const CACHE_LIMIT = 1000;
const cache = new Map<string, ParsedMessage>();

/** Parses message text; results are remembered per text and options. */
export function parseMessage(text: string, options: ParseOptions): ParsedMessage {
  const key = `${options.allowLinks ? 1 : 0}|${options.attachmentCount}|${text}`;
  const hit = cache.get(key);
  if (hit) {
    // keep recently used entries at the end
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  const parsed = parseUncached(typeof text === 'string' ? text : '', options);
  cache.set(key, parsed);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  return parsed;
}

/** Forgets remembered parses (tests). */
export const clearParseCache = (): void => cache.clear();
