import { expect, it } from 'vitest';
import { emojiItems, emojiQuery } from './emojiRules';

it.each([
  [':sm', 3, { start: 0, query: 'sm' }],
  ['hi :smi', 7, { start: 3, query: 'smi' }],
  ['hi :s', 5, null],
  ['a:smile', 7, null],
  [':smile: x', 9, null],
  [':sm ile', 7, null],
])('the emoji being typed in %j at %i', (value, caret, expected) => {
  expect(emojiQuery(value, caret)).toEqual(expected);
});

it('lists each emoji once, by shortcodes containing the query, at most 10', () => {
  const table = new Map([
    ['smile', '😄'],
    ['smiley', '😃'],
    ['grinning_smile', '😄'],
    ['cat', '🐱'],
    ...Array.from({ length: 20 }, (_, i) => [`sm${i}`, String.fromCodePoint(0x1f600 + 20 + i)] as [string, string]),
  ]);
  expect(emojiItems('smile', table).map((i) => [i.label, i.insert])).toEqual([
    [':smile:', '😄'],
    [':smiley:', '😃'],
  ]);
  expect(emojiItems('sm', table)).toHaveLength(10);
  expect(emojiItems('sm', null)).toEqual([]);
});
