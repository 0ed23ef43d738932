import { useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { ForumPost } from '../../messages/threads';
import { galleryColumns, postRows, TILE_GAP, TILE_MIN, type ForumLayout } from './forumRules';

// A forum's posts drawn in a window: only the rows near the view are in the
// document, so a forum of thousands of posts filters and sorts without
// drawing them all. A gallery's row holds as many tiles as fit its width.
// The open posts come first, then the collapsed section of archived ones;
// both are rows of one window over the scroller.

const LIST_GAP = 8;
const LIST_ROW_ESTIMATE = 104;
const HEADER_ESTIMATE = 36;

export interface PostListProps {
  open: readonly ForumPost[];
  archived: readonly ForumPost[];
  layout: ForumLayout;
  scroller: RefObject<HTMLElement | null>;
  renderPost: (post: ForumPost) => ReactNode;
}

export function PostList({ open, archived, layout, scroller, renderPost }: PostListProps) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [expanded, setExpanded] = useState(false);
  const gallery = layout === 'gallery';
  const columns = gallery ? galleryColumns(width) : 1;
  const entries = useMemo(() => postRows(open, archived, columns, expanded), [open, archived, columns, expanded]);

  // the list's width, for the gallery's columns
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const tileHeight = Math.round(((Math.max(width, TILE_MIN) - (columns - 1) * TILE_GAP) / columns) * (9 / 16)) + 120;
  // eslint-disable-next-line react-hooks/incompatible-library -- the window's own state lives outside React
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => (entries[i]?.kind === 'archived' ? HEADER_ESTIMATE : gallery ? tileHeight : LIST_ROW_ESTIMATE),
    gap: gallery ? TILE_GAP : LIST_GAP,
    overscan: 4,
    getItemKey: (i) => {
      const e = entries[i];
      return e?.kind === 'row' ? `${e.archived ? 'a' : 'o'}-${e.posts[0]?.id}` : 'archived';
    },
  });

  const items = virtualizer.getVirtualItems();
  const place = (start: number) => ({ transform: `translateY(${start}px)` });
  const rowClass = gallery ? 'absolute left-0 top-0 grid w-full' : 'absolute left-0 top-0 flex w-full flex-col';
  const rowStyle = gallery ? { gap: TILE_GAP, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : null;
  const row = (index: number, start: number, posts: readonly ForumPost[]) => (
    <li key={virtualizer.options.getItemKey(index)} data-index={index} ref={virtualizer.measureElement} className={rowClass} style={{ ...place(start), ...rowStyle }}>
      {posts.map(renderPost)}
    </li>
  );
  const openRows = items.flatMap((v) => {
    const e = entries[v.index];
    return e?.kind === 'row' && !e.archived ? [row(v.index, v.start, e.posts)] : [];
  });
  const header = items.find((v) => entries[v.index]?.kind === 'archived');
  const archivedRows = items.flatMap((v) => {
    const e = entries[v.index];
    return e?.kind === 'row' && e.archived ? [row(v.index, v.start, e.posts)] : [];
  });

  return (
    <div ref={box} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      <ul data-testid={`forum-${layout}`} className="contents">
        {openRows}
      </ul>
      {archived.length > 0 && (
        <section data-testid="forum-archived" className="contents">
          {header && (
            <button
              type="button"
              data-index={header.index}
              ref={virtualizer.measureElement}
              aria-expanded={expanded}
              className="absolute left-0 top-0 w-full py-2 text-left text-sm font-semibold text-text-hint hover:text-text-primary"
              style={place(header.start)}
              onClick={() => setExpanded((x) => !x)}
            >
              Archived ({archived.length})
            </button>
          )}
          <ul className="contents">{archivedRows}</ul>
        </section>
      )}
    </div>
  );
}
