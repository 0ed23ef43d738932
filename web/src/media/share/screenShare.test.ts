import { describe, expect, it } from 'vitest';
import { readWatchMessage } from './screenShare';

const bytes = (x: unknown) => new TextEncoder().encode(typeof x === 'string' ? x : JSON.stringify(x));

describe('viewer messages', () => {
  it.each<[string, unknown, unknown]>([
    ['a watch', { type: 'screen-share-watch', targetUserId: '2', watching: true }, { type: 'watch', targetUserId: '2', watching: true }],
    ['a watch without its flag', { type: 'screen-share-watch', targetUserId: '2' }, null],
    ['a watch without a target', { type: 'screen-share-watch', watching: false }, null],
    ['not JSON', '{oops', null],
    ['an array', [1, 2], null],
    [
      'a snapshot: entries without text id and name, repeats and the target itself are dropped',
      { type: 'screen-share-watchers-snapshot', targetUserId: '2', viewers: [{ id: '1', username: 'a' }, { id: '1', username: 'a' }, { id: 3, username: 'b' }, { id: '4' }, { id: '2', username: 'self' }, null] },
      { type: 'snapshot', targetUserId: '2', viewers: ['1'] },
    ],
    ['an unknown type', { type: 'hello', targetUserId: '2' }, null],
  ])('%s', (_why, message, read) => {
    expect(readWatchMessage(bytes(message))).toEqual(read);
  });
});
