import { createElement, Fragment, memo, type ReactElement, type ReactNode } from 'react';

// A long message list redraws in blocks: a new message at the end (or an older
// page at the start) makes React visit only the blocks whose rows changed, not
// every row of the channel. Block edges sit at rows chosen by their key, so a row
// stays in the same block whatever is added before or after it, and moving rows
// between blocks (which would rebuild them) happens only at the list's edges.

/** Whether a row key starts a block: about one row in `every` (FNV-1a of the key). */
export function startsBlock(key: string, every: number): boolean {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return (h >>> 0) % every === 0;
}

export interface Block<T> {
  /** the key of the row that starts it, "head" for the rows before the first edge */
  key: string;
  items: T[];
}

/** Splits rows into blocks at the rows whose key starts a block. */
export function splitIntoBlocks<T>(items: readonly T[], keyOf: (item: T) => string, every = 32): Block<T>[] {
  const blocks: Block<T>[] = [];
  for (const item of items) {
    const key = keyOf(item);
    const last = blocks[blocks.length - 1];
    if (!last || startsBlock(key, every)) blocks.push({ key: last ? key : startsBlock(key, every) ? key : 'head', items: [item] });
    else last.items.push(item);
  }
  return blocks;
}

const sameValue = (a: unknown, b: unknown): boolean =>
  Object.is(a, b) || (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => Object.is(v, b[i])));

/** Same component and props (arrays compared item by item). */
export function sameElement(a: ReactElement, b: ReactElement): boolean {
  if (a.type !== b.type || a.key !== b.key) return false;
  const pa = a.props as Record<string, unknown>;
  const pb = b.props as Record<string, unknown>;
  const keys = Object.keys(pa);
  return keys.length === Object.keys(pb).length && keys.every((k) => sameValue(pa[k], pb[k]));
}

const RowBlock = memo(function RowBlock({ rows }: { rows: ReactNode[] }) {
  return createElement(Fragment, null, rows);
});

interface BlockCache {
  rows: Map<string, ReactElement>;
  blocks: Map<string, { rows: ReactElement[]; element: ReactElement }>;
}

export const newBlockCache = (): BlockCache => ({ rows: new Map(), blocks: new Map() });

/**
 * The rows (keyed elements) as blocks, reusing the previous render's elements
 * where nothing changed, so React skips unchanged blocks whole.
 */
export function rowsInBlocks(rows: ReactElement[], cache: BlockCache, every = 32): ReactElement[] {
  const nextRows = new Map<string, ReactElement>();
  const reused = rows.map((row) => {
    const key = String(row.key);
    const before = cache.rows.get(key);
    const kept = before && sameElement(before, row) ? before : row;
    nextRows.set(key, kept);
    return kept;
  });
  const nextBlocks: BlockCache['blocks'] = new Map();
  const out = splitIntoBlocks(reused, (row) => String(row.key), every).map(({ key, items }) => {
    const before = cache.blocks.get(key);
    const element =
      before && before.rows.length === items.length && before.rows.every((r, i) => r === items[i])
        ? before.element
        : createElement(RowBlock, { key: `block-${key}`, rows: items });
    nextBlocks.set(key, { rows: items, element });
    return element;
  });
  cache.rows = nextRows;
  cache.blocks = nextBlocks;
  return out;
}
