import { describe, expect, it } from 'vitest';
import { sameProps } from './rowProps';

describe('what draws a memoised row again', () => {
  type Props = { message: { id: string; text: string }; editing: string | null; onEdit?: () => void };
  // a message compared by what the row shows of it
  const same = sameProps<Props>({ message: (a, b) => a.id === b.id && a.text === b.text });
  const m = { id: 'a', text: 'hi' };
  const onEdit = () => {};
  it.each<[string, Props, Props, boolean]>([
    ['the same props', { message: m, editing: null }, { message: m, editing: null }, true],
    ['a copy of the message that shows the same', { message: m, editing: null }, { message: { ...m }, editing: null }, true],
    ['the message shows another text', { message: m, editing: null }, { message: { ...m, text: 'ho' }, editing: null }, false],
    ['another prop changed', { message: m, editing: null }, { message: m, editing: 'a' }, false],
    ['a prop more', { message: m, editing: null }, { message: m, editing: null, onEdit }, false],
    ['a handler made anew', { message: m, editing: null, onEdit }, { message: m, editing: null, onEdit: () => {} }, false],
  ])('%s', (_name, a, b, expected) => {
    expect(same(a, b)).toBe(expected);
  });
});
