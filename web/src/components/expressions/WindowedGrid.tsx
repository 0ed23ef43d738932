import { useRef, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

// A picker grid drawn in a window: only the rows near the view are in the
// document, so a source of thousands of expressions opens and filters
// without drawing them all.

const GAP = 4;

export interface WindowedGridProps<T> {
  items: readonly T[];
  columns: number;
  /** a row's height before it is measured */
  rowEstimate: number;
  keyOf: (item: T, index: number) => string;
  renderItem: (item: T, index: number) => ReactNode;
  testId: string;
}

export function WindowedGrid<T>({ items, columns, rowEstimate, keyOf, renderItem, testId }: WindowedGridProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(items.length / columns);
  // eslint-disable-next-line react-hooks/incompatible-library -- the window's own state lives outside React
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowEstimate,
    gap: GAP,
    overscan: 3,
    getItemKey: (row) => (items[row * columns] === undefined ? row : keyOf(items[row * columns], row * columns)),
  });
  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto" data-testid={testId}>
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 grid w-full"
            style={{ transform: `translateY(${row.start}px)`, gap: GAP, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
          >
            {items.slice(row.index * columns, row.index * columns + columns).map((item, i) => renderItem(item, row.index * columns + i))}
          </div>
        ))}
      </div>
    </div>
  );
}
