import { expect, it } from 'vitest';
import { fitPaste } from './pasteRules';

it.each([
  ['into an empty field', '', 0, 0, 'x'.repeat(2001), 'x'.repeat(2000), 2000],
  ['over a selection, counting what stays', 'ab' + 'y'.repeat(1990) + 'cd', 2, 1992, 'z'.repeat(3000), 'ab' + 'z'.repeat(1996) + 'cd', 1998],
  ['into a full field nothing', 'q'.repeat(2000), 5, 5, 'more', 'q'.repeat(2000), 5],
  ['emoji count as one character each', 'a'.repeat(1998), 1998, 1998, '😀😀😀', 'a'.repeat(1998) + '😀😀', 2002],
  ['line endings become "\\n"', 'a', 1, 1, 'b\r\nc\rd', 'ab\nc\nd', 6],
])('%s', (_, value, start, end, pasted, expected, caret) => {
  expect(fitPaste(value, start, end, pasted)).toEqual({ value: expected, caret });
});
