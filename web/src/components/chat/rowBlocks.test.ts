import { createElement, type ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { newBlockCache, rowsInBlocks, splitIntoBlocks } from './rowBlocks';

const ids = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `m${from + i}`);
const keyed = (blocks: { key: string; items: string[] }[]) => new Map(blocks.map((b) => [b.key, b.items.join(',')]));

const row = (id: string, text = id): ReactElement => createElement('p', { key: id, id, title: text });
const rowsOf = (block: ReactElement) => (block.props as { rows: ReactElement[] }).rows;

describe('row blocks', () => {
  it('keep every row once, in order, about one block per `every` rows', () => {
    const items = ids(2000);
    const blocks = splitIntoBlocks(items, (x) => x, 32);
    expect(blocks.flatMap((b) => b.items)).toEqual(items);
    expect(blocks.length).toBeGreaterThan(2000 / 32 / 2);
    expect(blocks.length).toBeLessThan((2000 / 32) * 2);
  });

  it.each([
    ['rows added at the end', ids(500), ids(530)],
    ['an older page added at the start', ids(500, 100), ids(600)],
  ])('leave the inner blocks as they were after %s', (_name, before, after) => {
    const a = keyed(splitIntoBlocks(before, (x) => x, 32));
    const b = keyed(splitIntoBlocks(after, (x) => x, 32));
    const changed = [...a].filter(([key, rows]) => b.get(key) !== rows);
    // only the block at the edge where rows were added may differ
    expect(changed.length).toBeLessThanOrEqual(1);
    expect(a.size).toBeGreaterThan(5);
  });

  it('reuse the previous elements of unchanged rows and blocks; a changed row makes a new block', () => {
    const cache = newBlockCache();
    const first = rowsInBlocks(ids(300).map((id) => row(id)), cache, 16);
    const same = rowsInBlocks(ids(300).map((id) => row(id)), cache, 16);
    expect(same).toHaveLength(first.length);
    same.forEach((block, i) => expect(block).toBe(first[i]));

    const edited = rowsInBlocks(ids(300).map((id) => row(id, id === 'm150' ? 'edited' : id)), cache, 16);
    const differing = edited.filter((block, i) => block !== same[i]);
    expect(differing).toHaveLength(1);
    const editedRows = rowsOf(differing[0]);
    expect(editedRows.some((r) => r.key === 'm150' && (r.props as { title: string }).title === 'edited')).toBe(true);
    // the other rows of that block are still the earlier elements
    const earlier = new Map(same.flatMap(rowsOf).map((r) => [r.key, r]));
    for (const r of editedRows) if (r.key !== 'm150') expect(r).toBe(earlier.get(r.key));
  });
});
