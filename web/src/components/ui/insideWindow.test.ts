import { describe, expect, it } from 'vitest';
import { placeInside } from './insideWindow';

describe('placeInside', () => {
  // [where it was asked to open, its size, the room, where it starts]
  it.each([
    [100, 200, 1000, 100],
    [900, 200, 1000, 792],
    [995, 200, 1000, 792],
    [-20, 200, 1000, 8],
    [0, 200, 1000, 8],
    // larger than the room: it starts at the margin, its start stays reachable
    [300, 1200, 1000, 8],
  ])('at %i, %i wide in %i: starts at %i', (at, size, room, start) => {
    expect(placeInside(at, size, room)).toBe(start);
  });
});
