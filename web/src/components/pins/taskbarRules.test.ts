import { describe, expect, it } from 'vitest';
import { nearestEdge, reorderedKeys } from './taskbarRules';

describe('taskbar rules', () => {
  it.each([
    [500, 790, 'bottom'],
    [500, 5, 'top'],
    [3, 400, 'left'],
    [995, 400, 'right'],
    [500, 400, 'bottom'],
  ] as const)('a grip dropped at (%i, %i) of a 1000×800 window docks %s', (x, y, side) => expect(nearestEdge(x, y, 1000, 800)).toBe(side));

  it.each([
    [['a', 'b', 'c'], 'a', 'c', ['b', 'c', 'a']],
    [['a', 'b', 'c'], 'c', 'a', ['c', 'a', 'b']],
    [['a', 'b', 'c'], 'b', 'b', null],
    [['a', 'b', 'c'], 'b', null, null],
    [['a', 'b', 'c'], 'x', 'a', null],
  ])('moves %j: %s onto %s', (keys, from, to, after) => expect(reorderedKeys(keys, from, to)).toEqual(after));
});
