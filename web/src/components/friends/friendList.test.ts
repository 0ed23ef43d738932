import { describe, expect, it } from 'vitest';
import { friendsPerRole, roleColour } from './FriendList';

describe('personal roles in the friend list', () => {
  it.each([
    ['#6366F1', '#6366F1'],
    [' rgb(1, 2, 3) ', 'rgb(1, 2, 3)'],
    ['teal', 'teal'],
    ['url(https://x.test/a.png)', undefined],
    ['red; background: url(x)', undefined],
    ['', undefined],
    [null, undefined],
  ])('colour %j is drawn as %j', (color, drawn) => {
    expect(roleColour({ color })).toBe(drawn);
  });

  it('counts each role once per listed friend; assignments of friends no longer listed do not count', () => {
    const assignments = Object.assign(Object.create(null), { a: ['r1', 'r2', 'r1'], b: ['r1'], gone: ['r2'] });
    expect(Object.fromEntries(friendsPerRole(assignments, ['a', 'b']))).toEqual({ r1: 2, r2: 1 });
  });
});
