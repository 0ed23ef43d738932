import { describe, expect, it } from 'vitest';
import { mergeByTime, withOlderByTime } from './timeline';

describe('merging a chat by time', () => {
  type M = { id: string; createdAt: number; text: string };
  const m = (id: string, createdAt: number, text = id): M => ({ id, createdAt, text });
  const held = [m('a', 10), m('b', 20), m('c', 20), m('d', 30)];
  const shown = (list: M[]) => list.map((x) => `${x.id}:${x.text}`);
  it.each([
    ['a new message behind', [m('e', 40)], ['a:a', 'b:b', 'c:c', 'd:d', 'e:e']],
    ['an older page in any order in front', [m('y', 5), m('x', 1), m('z', 9)], ['x:x', 'y:y', 'z:z', 'a:a', 'b:b', 'c:c', 'd:d']],
    ['a message at the same time as the last one', [m('e', 30)], ['a:a', 'b:b', 'c:c', 'd:d', 'e:e']],
    ['a new copy of a held message', [m('b', 20, 'edited')], ['a:a', 'b:edited', 'c:c', 'd:d']],
    ['a page overlapping those held', [m('x', 1), m('d', 30, 'again')], ['x:x', 'a:a', 'b:b', 'c:c', 'd:again']],
    ['two copies of one message: the later wins', [m('e', 40, 'first'), m('e', 40, 'second')], ['a:a', 'b:b', 'c:c', 'd:d', 'e:second']],
    ['a newer page holding a held message', [m('e', 40), m('a', 10, 'again')], ['a:again', 'b:b', 'c:c', 'd:d', 'e:e']],
  ])('%s', (_name, more, expected) => {
    const before = [...held];
    expect(shown(mergeByTime(held, more))).toEqual(expected);
    expect(held).toEqual(before);
  });

  it.each([
    ['at the time of the last one, new', [m('e', 30)], ['a:a', 'b:b', 'c:c', 'd:d', 'e:e']],
    ['at the time of the last one, a new copy of it', [m('d', 30, 'edited')], ['a:a', 'b:b', 'c:c', 'd:edited']],
    ['two of one time behind, the second a copy of a held one', [m('e', 30), m('c', 20, 'edited')], ['a:a', 'b:b', 'c:edited', 'd:d', 'e:e']],
    ['at the time of the last two, a copy of the one before the last', [m('y', 40), m('b', 20, 'edited')], ['a:a', 'b:edited', 'c:c', 'd:d', 'y:y']],
  ])('%s: merged in place, the list as it was', (_name, more, expected) => {
    const list = [m('a', 10), m('b', 20), m('c', 20), m('d', 30)];
    const before = [...list];
    expect(shown(mergeByTime(list, more))).toEqual(expected);
    expect(list).toEqual(before);
  });

  it('keeps ties in the order they came, behind the messages held of that time', () => {
    const list = [m('a', 10), m('b', 30)];
    expect(shown(mergeByTime(list, [m('d', 30), m('c', 30)]))).toEqual(['a:a', 'b:b', 'd:d', 'c:c']);
    expect(shown(mergeByTime(mergeByTime(list, [m('d', 30)]), [m('c', 30)]))).toEqual(['a:a', 'b:b', 'd:d', 'c:c']);
  });

  it('keeps the held list when nothing comes, and takes a first page in time order', () => {
    expect(mergeByTime(held, [])).toBe(held);
    expect(shown(mergeByTime([], [m('b', 2), m('a', 1)]))).toEqual(['a:a', 'b:b']);
  });
});

describe('an older page of a chat', () => {
  const m = (id: string, createdAt: number, text = id) => ({ id, createdAt, text });
  const held = [m('c', 30), m('d', 40)];
  const shown = (list: { id: string; text: string }[]) => list.map((x) => `${x.id}:${x.text}`);
  it.each([
    ['wholly older, in order: in front as it is', [m('a', 10), m('b', 20)], ['a:a', 'b:b', 'c:c', 'd:d']],
    ['out of order: sorted', [m('b', 20), m('a', 10)], ['a:a', 'b:b', 'c:c', 'd:d']],
    ['holding a held message: the held copy stays', [m('a', 10), m('c', 30, 'again')], ['a:a', 'c:c', 'd:d']],
    ['ending at the first held message\'s time: merged, nothing doubled', [m('a', 10), m('x', 30)], ['a:a', 'x:x', 'c:c', 'd:d']],
  ])('%s', (_name, page, expected) => {
    expect(shown(withOlderByTime(page, held))).toEqual(expected);
  });

  it('keeps the held list when the page is empty', () => {
    expect(withOlderByTime([], held)).toBe(held);
  });
});
