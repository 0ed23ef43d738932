import { describe, expect, it } from 'vitest';
import { chunkMemory, chunkRows, markIn, sameChunk, type Chunk, type ChunkMemory } from './rowChunks';

const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => ({ id: `m${from + i}` }));
const sizes = (chunks: Chunk<unknown>[]) => chunks.map((c) => c.items.length);
const keyMap = (chunks: Chunk<{ id: string }>[]) => new Map(chunks.flatMap((c) => c.items.map((m) => [m.id, c.key] as const)));

/**
 * What every cut must hold: the blocks in order are the list, keys are unique, starts are right, no block over
 * `size` but for messages inserted inside it (ids beginning "x").
 */
function checkCut(list: { id: string }[], chunks: Chunk<{ id: string }>[], size: number) {
  expect(chunks.flatMap((c) => c.items)).toEqual(list);
  expect(new Set(chunks.map((c) => c.key)).size).toBe(chunks.length);
  for (const c of chunks) {
    expect(list[c.start]).toBe(c.items[0]);
    expect(c.items.length).toBeLessThanOrEqual(Math.max(size, c.items.filter((m) => m.id.startsWith('x')).length + size));
  }
}

describe('a conversation cut into blocks', () => {
  it('fills blocks from the front when opened, then new messages fill the last block before starting another', () => {
    const memory = chunkMemory();
    let list = ids(100, 220);
    const opened = chunkRows(list, memory, 50);
    expect(sizes(opened)).toEqual([50, 50, 20]);
    list = [...list, ...ids(220, 251)];
    const grown = chunkRows(list, memory, 50);
    expect(sizes(grown)).toEqual([50, 50, 50, 1]);
    expect(grown.slice(0, 3).map((c) => c.key)).toEqual(opened.map((c) => c.key));
  });

  it('puts older pages in blocks of their own that end where the known ones begin', () => {
    const memory = chunkMemory();
    let list = ids(100, 150);
    const [first] = chunkRows(list, memory, 50);
    list = [...ids(30, 100), ...list];
    const paged = chunkRows(list, memory, 50);
    expect(sizes(paged)).toEqual([20, 50, 50]);
    expect(paged[2].key).toBe(first.key);
    checkCut(list, paged, 50);
  });

  it('keeps every message in its block through a run of appends, older pages, deletes and inserts', () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const memory: ChunkMemory = chunkMemory();
    let next = 10_000;
    let oldest = 10_000;
    let list = ids(10_000, 10_010);
    let before = keyMap(chunkRows(list, memory, 8));
    for (let step = 0; step < 300; step++) {
      const roll = random();
      if (roll < 0.35) {
        const n = 1 + Math.floor(random() * 12);
        list = [...list, ...ids(next + 10, next + 10 + n)];
        next += n;
      } else if (roll < 0.6) {
        const n = 1 + Math.floor(random() * 12);
        list = [...ids(oldest - n, oldest), ...list];
        oldest -= n;
      } else if (roll < 0.85 && list.length > 1) {
        list = list.filter((_, i) => i !== Math.floor(random() * list.length));
      } else {
        // a message in the middle (a page that came back with one more)
        const at = Math.floor(random() * list.length);
        list = [...list.slice(0, at), { id: `x${step}` }, ...list.slice(at)];
      }
      const chunks = chunkRows(list, memory, 8);
      checkCut(list, chunks, 8);
      const after = keyMap(chunks);
      for (const [id, key] of after) if (before.has(id)) expect([id, key]).toEqual([id, before.get(id)]);
      before = after;
    }
  }, 60_000); // a long seeded run: a shared machine may take well over the default 5 s

  it.each([
    // m5 moved in front of m2: the first block keeps m0 and m1; m2, now inside m5's block, joins it
    ['a message moved to another block', ['m0', 'm1', 'm5', 'm2', 'm3', 'm4'], [['m0', 'm1'], ['m5', 'm2', 'm3', 'm4']]],
    ['two blocks swapped', ['m3', 'm4', 'm5', 'm0', 'm1', 'm2'], [['m3', 'm4', 'm5'], ['m0', 'm1', 'm2']]],
    ['a message inserted inside a block', ['m0', 'x', 'm1', 'm2', 'm3', 'm4', 'm5'], [['m0', 'x', 'm1', 'm2'], ['m3', 'm4', 'm5']]],
    ['a message between two blocks', ['m0', 'm1', 'x', 'y', 'm3', 'm4', 'm5'], [['m0', 'm1', 'x'], ['y'], ['m3', 'm4', 'm5']]],
  ])('%s', (_name, order, blocks) => {
    const memory = chunkMemory();
    const list = ids(0, 6);
    chunkRows(list, memory, 3);
    const byId = new Map(list.map((m) => [m.id, m]));
    const next = order.map((id) => byId.get(id) ?? { id });
    const chunks = chunkRows(next, memory, 3);
    expect(chunks.map((c) => c.items.map((m) => m.id))).toEqual(blocks);
    expect(new Set(chunks.map((c) => c.key)).size).toBe(chunks.length);
  });
});

describe('what draws a block again', () => {
  const a = { id: 'a' };
  const b = { id: 'b' };
  it.each([
    ['the same messages in a new array', { items: [a, b], editing: null }, { items: [a, b], editing: null }, true],
    ['a message replaced', { items: [a, b], editing: null }, { items: [a, { ...b }], editing: null }, false],
    ['a message more', { items: [a], editing: null }, { items: [a, b], editing: null }, false],
    ['another prop', { items: [a, b], editing: null }, { items: [a, b], editing: 'a' }, false],
  ])('%s: same %s', (_name, x, y, same) => {
    expect(sameChunk(x, y)).toBe(same);
  });

  it('a block keeps its array of messages while they stay the same, and gets a new one when one changes', () => {
    const memory = chunkMemory();
    const list = ids(100, 200);
    const [a1, a2] = chunkRows(list, memory, 50);
    const older = ids(50, 100);
    const paged = chunkRows([...older, ...list], memory, 50);
    expect([paged[1].items, paged[2].items]).toEqual([a1.items, a2.items]);
    expect(paged[1].items).toBe(a1.items);
    expect(paged[2].items).toBe(a2.items);
    const changed = [...older, ...list.slice(0, 99), { id: 'm199' }];
    const again = chunkRows(changed, memory, 50);
    expect(again[1].items).toBe(a1.items);
    expect(again[2].items).not.toBe(a2.items);
    expect(again[2].items.at(-1)).toBe(changed.at(-1));
    expect(again[0].items).toBe(paged[0].items);
  });

  it('passes a mark only to the block holding its message', () => {
    expect([markIn([a, b], 'b'), markIn([a], 'b'), markIn([a, b], null)]).toEqual(['b', null, null]);
  });
});
