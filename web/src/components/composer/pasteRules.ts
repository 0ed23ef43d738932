import { MAX_MESSAGE_LENGTH } from './composerRules';

const count = (s: string) => [...s].length;

/**
 * Pasted plain text in place of the selection [start, end) (UTF-16 offsets),
 * cut to what still fits in 2,000 characters. Answers the new value and the
 * caret after the inserted text.
 */
export function fitPaste(value: string, start: number, end: number, pasted: string, max = MAX_MESSAGE_LENGTH): { value: string; caret: number } {
  const before = value.slice(0, start);
  const after = value.slice(end);
  const room = Math.max(0, max - count(before) - count(after));
  const insert = [...pasted.replace(/\r\n?/g, '\n')].slice(0, room).join('');
  return { value: before + insert + after, caret: before.length + insert.length };
}
