import { MAX_MESSAGE_LENGTH } from './composerRules';
import { fitPaste } from './pasteRules';

// The rich text field's content as data. A value is a list of segments: runs
// of text (line feeds included) and inline emote images that stand for their
// token. The field draws the segments as a flat row of nodes (text, <img>,
// <br>), plus one trailing <br> when the value ends in a line feed so the
// empty last line shows. Offsets are UTF-16 offsets into the plain value;
// the length limit counts code points.

export type Segment = { kind: 'text'; text: string } | { kind: 'emote'; token: string; src: string; name: string };
/** One node of the drawn field. */
export type Item = Segment | { kind: 'br' };
/** A caret place among the drawn items: inside text item `index` at `offset`, or before item `index` (offset null). */
export interface ItemPosition {
  index: number;
  offset: number | null;
}

export const charCount = (s: string): number => [...s].length;

const lengthOf = (s: Segment): number => (s.kind === 'text' ? s.text.length : s.token.length);

/** The plain value: text as written, each emote as its token. */
export const plainOf = (segments: readonly Segment[]): string => segments.map((s) => (s.kind === 'text' ? s.text : s.token)).join('');

/** Adjacent text runs merged, empty ones dropped. */
export function normalizeSegments(segments: readonly Segment[]): Segment[] {
  const out: Segment[] = [];
  for (const s of segments) {
    if (s.kind === 'text') {
      if (!s.text) continue;
      const last = out[out.length - 1];
      if (last?.kind === 'text') out[out.length - 1] = { kind: 'text', text: last.text + s.text };
      else out.push(s);
    } else out.push(s);
  }
  return out;
}

/** The nodes that draw the segments: line feeds become line breaks, plus a trailing break after a final line feed. */
export function itemsOf(segments: readonly Segment[]): Item[] {
  const items: Item[] = [];
  for (const s of normalizeSegments(segments)) {
    if (s.kind === 'emote') {
      items.push(s);
      continue;
    }
    s.text.split('\n').forEach((part, i) => {
      if (i > 0) items.push({ kind: 'br' });
      if (part) items.push({ kind: 'text', text: part });
    });
  }
  if (items[items.length - 1]?.kind === 'br') items.push({ kind: 'br' });
  return items;
}

/**
 * The segments that drawn items stand for. For a whole field the last break,
 * when it ends the field, only keeps the empty line open and stands for nothing.
 */
export function segmentsOf(items: readonly Item[], wholeField: boolean): Segment[] {
  const list = wholeField && items[items.length - 1]?.kind === 'br' ? items.slice(0, -1) : items;
  return normalizeSegments(list.map((i): Segment => (i.kind === 'br' ? { kind: 'text', text: '\n' } : i)));
}

/** Where plain offset `offset` lies among the drawn items; an offset inside a token moves past the image. */
export function positionOf(items: readonly Item[], offset: number): ItemPosition {
  let at = 0;
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    const len = item.kind === 'br' ? 1 : lengthOf(item);
    if (item.kind === 'text') {
      if (offset <= at + len) return { index: i, offset: Math.max(0, offset - at) };
    } else {
      if (offset <= at) return { index: i, offset: null };
      if (offset < at + len) return { index: i + 1, offset: null };
    }
    at += len;
  }
  return { index: items.length, offset: null };
}

/** The segments between plain offsets [from, to); an emote is kept whole when it starts inside the range. */
function slice(segments: readonly Segment[], from: number, to: number): Segment[] {
  const out: Segment[] = [];
  let at = 0;
  for (const s of segments) {
    const len = lengthOf(s);
    const start = at;
    at += len;
    if (s.kind === 'emote') {
      if (start >= from && start < to) out.push(s);
    } else {
      const a = Math.max(from, start);
      const b = Math.min(to, at);
      if (a < b) out.push({ kind: 'text', text: s.text.slice(a - start, b - start) });
    }
  }
  return out;
}

/** [start, end) widened so that no emote is cut. */
export function snapRange(segments: readonly Segment[], start: number, end: number): [number, number] {
  let at = 0;
  let a = Math.min(start, end);
  let b = Math.max(start, end);
  for (const s of segments) {
    const len = lengthOf(s);
    if (s.kind === 'emote') {
      if (a > at && a < at + len) a = at;
      if (b > at && b < at + len) b = at + len;
    }
    at += len;
  }
  return [Math.max(0, Math.min(a, at)), Math.max(0, Math.min(b, at))];
}

/** The segments with [start, end) replaced; the caret lands after the inserted part. */
export function replaceRange(segments: readonly Segment[], start: number, end: number, insert: readonly Segment[]): { segments: Segment[]; caret: number } {
  const [a, b] = snapRange(segments, start, end);
  const total = plainOf(segments).length;
  const next = normalizeSegments([...slice(segments, 0, a), ...insert, ...slice(segments, b, total)]);
  return { segments: next, caret: a + plainOf(insert).length };
}

/** The emote image that ends right at the caret, as its plain range, or null. */
export function emoteBefore(segments: readonly Segment[], caret: number): [number, number] | null {
  let at = 0;
  for (const s of segments) {
    const len = lengthOf(s);
    if (s.kind === 'emote' && at + len === caret) return [at, caret];
    at += len;
    if (at >= caret) break;
  }
  return null;
}

/** Text to put in place of [start, end): with pad, a blank before and after unless white space already separates it. */
export function paddedText(plain: string, start: number, end: number, text: string, pad: boolean): string {
  if (!pad || !text) return text;
  const before = start > 0 && !/\s/.test(plain[start - 1]) && !/^\s/.test(text) ? ' ' : '';
  const after = !/\s$/.test(text) && !(end < plain.length && /\s/.test(plain[end])) ? ' ' : '';
  return before + text + after;
}

/** Text in place of [start, end), cut to what still fits the limit. */
export function insertText(segments: readonly Segment[], start: number, end: number, text: string, max = MAX_MESSAGE_LENGTH): { segments: Segment[]; caret: number } {
  const [a, b] = snapRange(segments, start, end);
  const plain = plainOf(segments);
  const fitted = fitPaste(plain, a, b, text, max);
  return replaceRange(segments, a, b, [{ kind: 'text', text: fitted.value.slice(a, fitted.caret) }]);
}

/** An emote in place of [start, end), or null when its token no longer fits the limit. */
export function insertEmote(
  segments: readonly Segment[],
  start: number,
  end: number,
  emote: { token: string; src: string; name: string },
  max = MAX_MESSAGE_LENGTH,
): { segments: Segment[]; caret: number } | null {
  const [a, b] = snapRange(segments, start, end);
  const plain = plainOf(segments);
  if (charCount(plain) - charCount(plain.slice(a, b)) + charCount(emote.token) > max) return null;
  return replaceRange(segments, a, b, [{ kind: 'emote', ...emote }]);
}

/** True when the value keeps to the limit. */
export const withinLimit = (segments: readonly Segment[], max = MAX_MESSAGE_LENGTH): boolean => charCount(plainOf(segments)) <= max;
