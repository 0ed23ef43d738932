import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type Key, type ReactElement, type ReactNode, type RefObject } from 'react';

// A message list drawn in a window: only the rows in view (and a few either
// side) are in the document, whatever the length of the list. The list is
// anchored at its end: an older page put in front keeps the rows in view where
// they were, and a view at the end stays there while the last rows grow.
// Something shown above the first row (the history marker, the beginning of
// the channel) sits in the list's head.

export type RowWindow = Virtualizer<HTMLDivElement, HTMLDivElement>;

export interface RowWindowOptions {
  scroller: RefObject<HTMLDivElement | null>;
  count: number;
  keyOf: (index: number) => string;
  /** a first guess at a row's height before it is drawn */
  estimate: (index: number) => number;
  /** a row kept drawn wherever the view is (the one being edited) */
  keep?: number | null;
  /** distance from the end that still counts as at the end */
  endSlack?: number;
}

// a list opens at its end: the first rows drawn are the newest, not the oldest ones
const atTheEnd = (list: RowWindow) => list.getTotalSize();

/**
 * A list of at most this many rows draws all of them, in view or not (a short chat, a channel of a few messages):
 * every row is then in the document for the find bar and the accessibility tree. A page of history (50) is above it,
 * so an opened channel or a busy list still draws only what is in view.
 */
export const SHORT_LIST_ROWS = 40;

/** The rows to draw: all of a short list, else those in view (and the one kept drawn). */
export function rowsToDraw(range: Range, keep: number | null): number[] {
  if (range.count <= SHORT_LIST_ROWS) return Array.from({ length: range.count }, (_, i) => i);
  const shown = defaultRangeExtractor(range);
  if (keep === null || keep < 0 || keep >= range.count || shown.includes(keep)) return shown;
  return [...shown, keep].sort((a, b) => a - b);
}

/** The window over a list's rows and the head above them. */
export function useRowWindow({ scroller, count, keyOf, estimate, keep = null, endSlack = 50 }: RowWindowOptions): { rows: RowWindow; head: (node: HTMLDivElement | null) => void } {
  const [headHeight, setHeadHeight] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const head = useCallback((node: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!node) return;
    setHeadHeight(node.offsetHeight);
    if (typeof ResizeObserver === 'undefined') return;
    observer.current = new ResizeObserver(() => setHeadHeight(node.offsetHeight));
    observer.current.observe(node);
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);
  const rangeExtractor = useCallback((range: Range) => rowsToDraw(range, keep), [keep]);
  const getScrollElement = useCallback(() => scroller.current, [scroller]);
  // eslint-disable-next-line react-hooks/incompatible-library
  const rows = useVirtualizer<HTMLDivElement, HTMLDivElement>({
    count,
    getScrollElement,
    estimateSize: estimate,
    getItemKey: keyOf,
    rangeExtractor,
    overscan: 8,
    paddingStart: headHeight,
    anchorTo: 'end',
    scrollEndThreshold: endSlack,
    initialOffset: atTheEnd,
  });
  return { rows, head };
}

export interface VirtualRowsProps {
  rows: RowWindow;
  /** drawn above the first row */
  head?: ReactNode;
  headRef: (node: HTMLDivElement | null) => void;
  /**
   * A row's content. Handing back the same element for a row that did not
   * change lets the list draw again without touching that row at all.
   */
  renderRow: (index: number) => ReactNode;
}

const HEAD_STYLE: CSSProperties = { position: 'absolute', top: 0, left: 0, width: '100%' };
// each row its own formatting context: its margins stay inside what is measured of it
const ROW_STYLE: CSSProperties = { display: 'flow-root' };

interface PlacedRow {
  index: number;
  content: ReactNode;
  element: ReactElement;
}

/**
 * The rows in view, one after the other in the flow, after a spacer as high as
 * the rows above them (and one before a row kept drawn away from the others).
 * A busy list draws again for every new batch of messages and every scroll
 * step: the rows already drawn keep their boxes and elements (the engine lays
 * out only the new ones, not every row in view again), and a row with the same
 * content keeps the element it had, so React passes over it without comparing
 * its props.
 */
export function VirtualRows({ rows, head, headRef, renderRow }: VirtualRowsProps) {
  const [placed] = useState(() => new Map<Key, PlacedRow>());
  const items = rows.getVirtualItems();
  const elements = items.flatMap((item, i) => {
    // the room above the first row, or before a row away from the one before it
    const above = i === 0 ? 0 : items[i - 1].end;
    const spacer = item.start > above ? <div key={i === 0 ? 'above' : `gap-${item.key}`} aria-hidden style={{ height: item.start - above }} /> : null;
    const content = renderRow(item.index);
    const kept = placed.get(item.key);
    if (kept && kept.index === item.index && kept.content === content) return spacer ? [spacer, kept.element] : kept.element;
    const element = (
      <div key={item.key} data-index={item.index} ref={rows.measureElement} style={ROW_STYLE}>
        {content}
      </div>
    );
    placed.set(item.key, { index: item.index, content, element });
    return spacer ? [spacer, element] : element;
  });
  // rows that left the view are forgotten once they outnumber the ones in it
  if (placed.size > 2 * items.length + 16) {
    const shown = new Set(items.map((item) => item.key));
    for (const key of placed.keys()) if (!shown.has(key)) placed.delete(key);
  }
  const height = rows.getTotalSize();
  const frame = useMemo<CSSProperties>(() => ({ position: 'relative', width: '100%', height, overflowAnchor: 'none' }), [height]);
  return (
    <div style={frame}>
      <div ref={headRef} style={HEAD_STYLE}>
        {head}
      </div>
      {elements}
    </div>
  );
}

// Lists on screen that can bring a message into view when its row is not drawn.
type Revealer = (messageId: string, smooth: boolean) => boolean;
const revealers = new Set<Revealer>();

/** Registers a list's way of centring one of its messages while it is mounted. */
export function useMessageRevealer(reveal: Revealer): void {
  const latest = useRef(reveal);
  useLayoutEffect(() => {
    latest.current = reveal;
  });
  useEffect(() => {
    const entry: Revealer = (id, smooth) => latest.current(id, smooth);
    revealers.add(entry);
    return () => {
      revealers.delete(entry);
    };
  }, []);
}

/** Centres a message of a list on screen, drawn or not; answers whether one was found. */
export function revealMessage(messageId: string, smooth = false): boolean {
  for (const reveal of revealers) if (reveal(messageId, smooth)) return true;
  return false;
}
