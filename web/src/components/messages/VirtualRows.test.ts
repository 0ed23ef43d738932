import { describe, expect, it } from 'vitest';
import { SHORT_LIST_ROWS, rowsToDraw } from './VirtualRows';

const range = (count: number, startIndex: number, endIndex: number, overscan = 2) => ({ count, startIndex, endIndex, overscan });

describe('the rows a list draws', () => {
  it.each([
    ['a short list draws every row, even those far from the view', range(SHORT_LIST_ROWS, 30, 35), null, Array.from({ length: SHORT_LIST_ROWS }, (_, i) => i)],
    ['an empty list draws nothing', range(0, 0, 0), null, []],
    ['a longer list draws the rows in view and the overscan', range(SHORT_LIST_ROWS + 1, 10, 12), null, [8, 9, 10, 11, 12, 13, 14]],
    ['the row kept drawn is added in its place', range(500, 100, 101), 3, [3, 98, 99, 100, 101, 102, 103]],
    ['a kept row in view is not added twice', range(500, 100, 101), 100, [98, 99, 100, 101, 102, 103]],
    ['a kept row past the end is ignored', range(500, 100, 101), 900, [98, 99, 100, 101, 102, 103]],
  ])('%s', (_, r, keep, drawn) => {
    expect(rowsToDraw(r, keep)).toEqual(drawn);
  });
});
