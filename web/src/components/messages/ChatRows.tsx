import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type ReactNode, type RefObject } from 'react';
import { sameProps } from './rowProps';
import { VirtualRows, useMessageRevealer, useRowWindow } from './VirtualRows';

// The message list of a direct conversation or a group, drawn by the same window as a channel's (VirtualRows): only
// the rows in view are in the document. A row is the chat's own component; its element is kept from draw to draw
// while its message, the message before it, its marks and what every row shares stay the same.

/** Two copies of one message that draw the same row (by default: the same record). */
export type SameMessage<T> = (a: T | undefined, b: T | undefined) => boolean;

export interface ChatRowProps<T, S> {
  message: T;
  /** the message before it in the list (whether its row joins it) */
  previous: T | undefined;
  /** the list's marks (the edited row, the highlighted one…): the message id when it is this row's, else null */
  marks: Readonly<Record<string, string | null>>;
  /** what every row shares (names, handlers) */
  shared: S;
}

export interface ChatRowsProps<T extends { id: string }, S extends object> {
  /** the scrolling element the list is drawn in */
  scroller: RefObject<HTMLDivElement | null>;
  list: readonly T[];
  marks: Readonly<Record<string, string | null>>;
  shared: S;
  Row: ComponentType<ChatRowProps<T, S>>;
  sameMessage?: SameMessage<T>;
  /** drawn above the first row (the older history's button, the empty list's text) */
  head?: ReactNode;
  /**
   * Called while the view is at the end of the list (after the list changed, after a scroll): lets the oldest
   * messages of a long list go (they page in again when scrolled up to); answers whether it did.
   */
  trimAtEnd?: () => boolean;
}

/** Distance from the end (px) that still counts as following it. */
export const AT_END_PX = 50;

/** A row's first guessed height (px), before it is drawn and measured. */
export const ESTIMATED_ROW_PX = 56;
const estimate = () => ESTIMATED_ROW_PX;
/** The most row elements kept for drawing again. */
const DRAWN_KEPT = 400;

interface DrawnRow {
  message: unknown;
  previous: unknown;
  marks: Record<string, string | null>;
  shared: object;
  element: ReactNode;
}

const sameRecord = sameProps<Record<string, unknown>>({});
const sameFields = (a: object, b: object) => a === b || sameRecord(a as Record<string, unknown>, b as Record<string, unknown>);
// the marks of a row that carries none, one object per set of mark names
const unmarkedByNames = new Map<string, Record<string, null>>();
function unmarked(names: string[]): Record<string, null> {
  const key = names.join('\u0000');
  let none = unmarkedByNames.get(key);
  if (!none) unmarkedByNames.set(key, (none = Object.fromEntries(names.map((n) => [n, null]))));
  return none;
}
const byIdentity = Object.is;

/**
 * The rows of a chat in a window over its scroller, at the end when opened and whenever a newer message comes last.
 * A message of the list can be brought to the centre (revealMessage) whether its row is drawn or not.
 */
export function ChatRows<T extends { id: string }, S extends object>({ scroller, list, marks, shared, Row, sameMessage = byIdentity, head, trimAtEnd }: ChatRowsProps<T, S>) {
  const [drawn] = useState(() => new Map<string, DrawnRow>());
  // an earlier draw's shared fields → the latest draw's found equal to them
  const [sameAs] = useState(() => new Map<object, object>());

  const keyOf = useCallback((index: number) => list[index]?.id ?? `gone-${index}`, [list]);
  const editingId = marks.editing ?? null;
  const keep = useMemo(() => (editingId === null ? null : list.findIndex((m) => m.id === editingId)), [list, editingId]);
  const { rows, head: headRef } = useRowWindow({ scroller, count: list.length, keyOf, estimate, keep });

  // worked out once a draw, not for each row: the rows the marks name, and what every other row carries
  const markNames = Object.keys(marks);
  const marked = new Set(Object.values(marks));
  const none = unmarked(markNames);
  const sameShared = (earlier: object): boolean => {
    if (earlier === shared || sameAs.get(earlier) === shared) return true;
    if (!sameFields(earlier, shared)) return false;
    if (sameAs.size > 64) sameAs.clear();
    sameAs.set(earlier, shared);
    return true;
  };
  const renderRow = (index: number): ReactNode => {
    const message = list[index];
    const previous = list[index - 1];
    let own: Record<string, string | null> = none;
    if (marked.has(message.id)) {
      own = {};
      for (const name of markNames) own[name] = marks[name] === message.id ? message.id : null;
    }
    const kept = drawn.get(message.id);
    // what every row shares is made anew by the view at every draw: compared field by field (once for each earlier
    // draw's object: most kept rows hold the same one)
    if (kept && sameShared(kept.shared) && sameMessage(kept.message as T, message) && sameMessage(kept.previous as T | undefined, previous) && sameFields(kept.marks, own)) {
      return kept.element;
    }
    const element = <Row message={message} previous={previous} marks={own} shared={shared} />;
    drawn.set(message.id, { message, previous, marks: own, shared, element });
    return element;
  };
  // a list that follows a busy chat draws each new row once: the kept elements are let go now and then (the rows
  // in view make theirs again once)
  if (drawn.size > DRAWN_KEPT) drawn.clear();

  // the newest message stays in view as messages arrive (and the list opens at its end)
  const lastId = list.at(-1)?.id;
  useLayoutEffect(() => {
    if (rows.options.count > 0) rows.scrollToEnd();
  }, [lastId, rows]);

  // Following the end, the oldest rows of a long list are let go; the view stays at the end of the shorter list.
  const trimmed = useRef(false);
  useLayoutEffect(() => {
    if (!trimmed.current) return;
    trimmed.current = false;
    if (rows.options.count > 0) rows.scrollToEnd();
  }, [list, rows]);
  // asked after every change of the list and at every scroll
  useEffect(() => {
    const el = scroller.current;
    if (!trimAtEnd || !el) return;
    const trimIfAtEnd = () => {
      if (el.scrollHeight - el.scrollTop - el.clientHeight >= AT_END_PX) return;
      trimmed.current = true;
      if (!trimAtEnd()) trimmed.current = false;
    };
    trimIfAtEnd();
    el.addEventListener('scroll', trimIfAtEnd, { passive: true });
    return () => el.removeEventListener('scroll', trimIfAtEnd);
  }, [list, scroller, trimAtEnd]);

  const reveal = useCallback(
    (messageId: string, smooth: boolean) => {
      const index = list.findIndex((m) => m.id === messageId);
      if (index < 0) return false;
      rows.scrollToIndex(index, { align: 'center', behavior: smooth ? 'smooth' : 'auto' });
      return true;
    },
    [list, rows],
  );
  useMessageRevealer(reveal);

  return <VirtualRows rows={rows} head={head} headRef={headRef} renderRow={renderRow} />;
}
