import { describe, expect, it } from 'vitest';
import { fillRowSlots, type RowSlot } from './rowSlots';

// rows written as the items they hold, a hidden one in brackets
const rows = (slots: RowSlot<string>[]) => slots.map((s) => (s.shown ? s.item : `[${s.item}]`));
const from = (drawn: string[]) => drawn.map((d) => (d.startsWith('[') ? { item: d.slice(1, -1), shown: false } : { item: d, shown: true }));
const id = (item: string) => item;

describe('rows kept across searches and scrolls', () => {
  it.each([
    ['first draw builds a row per item', [], ['a', 'b'], ['a', 'b']],
    ['items still in view keep their rows', ['a', 'b', 'c'], ['b', 'c', 'd'], ['d', 'b', 'c']],
    ['a search that narrows hides the rows left over', ['a', 'b', 'c'], ['c'], ['[a]', '[b]', 'c']],
    ['a search that widens uses hidden rows before building', ['[a]', '[b]', 'c'], ['x', 'c', 'y', 'z'], ['x', 'y', 'c', 'z']],
    ['a row that was shown takes a new item before a hidden one', ['[a]', 'b', '[c]', 'd'], ['x', 'y', 'z'], ['z', 'x', '[c]', 'y']],
    ['no items: every row hidden', ['a', 'b'], [], ['[a]', '[b]']],
    ['a hidden row whose item comes back shows it', ['[a]', 'b'], ['a'], ['a', '[b]']],
    ['the same id twice takes two rows', ['a'], ['a', 'a'], ['a', 'a']],
  ])('%s', (_, drawn, wanted, expected) => {
    expect(rows(fillRowSlots(from(drawn), wanted, id))).toEqual(expected);
  });

  it('a kept row takes the new copy of its item', () => {
    const before = [{ item: { id: 1, name: 'old' }, shown: true }];
    const next = { id: 1, name: 'new' };
    expect(fillRowSlots(before, [next], (m) => String(m.id))[0].item).toBe(next);
  });

  it('rows never change order or number down a random run', () => {
    let slots: RowSlot<string>[] = [];
    let seed = 7;
    const rand = (n: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
    for (let step = 0; step < 300; step++) {
      const first = rand(40);
      const wanted = Array.from({ length: rand(6) }, (_, i) => `m${first + i}`);
      const next = fillRowSlots(slots, wanted, id);
      // each wanted item shown exactly once, and nothing else shown
      expect(next.filter((s) => s.shown).map((s) => s.item).sort()).toEqual([...wanted].sort());
      // a row that showed an item still wanted shows it still
      slots.forEach((s, i) => s.shown && wanted.includes(s.item) && expect(next[i]).toEqual({ item: s.item, shown: true }));
      // rows are only ever added at the end, and no more than the items in view need
      expect(next.length).toBe(Math.max(slots.length, wanted.length));
      slots = next;
    }
  });
});
