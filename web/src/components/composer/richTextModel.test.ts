import { describe, expect, it } from 'vitest';
import {
  emoteBefore,
  insertEmote,
  insertText,
  itemsOf,
  paddedText,
  plainOf,
  positionOf,
  replaceRange,
  segmentsOf,
  type Segment,
} from './richTextModel';

const wave: Segment = { kind: 'emote', token: ':wave:', src: 'http://r/uploads/expressions/wave.png', name: 'wave' };
const text = (t: string): Segment => ({ kind: 'text', text: t });

describe('value and drawn nodes', () => {
  it.each([
    ['text, an emote and a line break', [text('hi '), wave, text(' there\nyou')], 'hi :wave: there\nyou', ['text', 'emote', 'text', 'br', 'text']],
    ['an emote alone', [wave], ':wave:', ['emote']],
    ['a final line feed keeps an empty last line', [text('a\n')], 'a\n', ['text', 'br', 'br']],
    ['two emotes side by side', [wave, wave], ':wave::wave:', ['emote', 'emote']],
    ['empty', [], '', []],
  ])('%s', (_, segments, plain, kinds) => {
    expect(plainOf(segments)).toBe(plain);
    const items = itemsOf(segments);
    expect(items.map((i) => i.kind)).toEqual(kinds);
    // reading the drawn field back gives the same value
    expect(plainOf(segmentsOf(items, true))).toBe(plain);
  });

  it('reads a lone break the browser leaves in an emptied field as nothing', () => {
    expect(segmentsOf([{ kind: 'br' }], true)).toEqual([]);
    expect(plainOf(segmentsOf([text('a'), { kind: 'br' }], false))).toBe('a\n');
  });

  it.each([
    // value "hi :wave: x\n": items text "hi ", emote, text " x", br, br
    [0, { index: 0, offset: 0 }],
    [3, { index: 0, offset: 3 }],
    [5, { index: 2, offset: null }], // inside the token: after the image
    [9, { index: 2, offset: 0 }],
    [11, { index: 2, offset: 2 }],
    [12, { index: 4, offset: null }], // on the empty last line
  ])('plain offset %i lies at %j', (offset, position) => {
    expect(positionOf(itemsOf([text('hi '), wave, text(' x\n')]), offset)).toEqual(position);
  });

  it('an offset right before an image is a place between nodes when no text precedes it', () => {
    expect(positionOf(itemsOf([wave, text('a')]), 0)).toEqual({ index: 0, offset: null });
    expect(positionOf(itemsOf([wave]), 6)).toEqual({ index: 1, offset: null });
  });
});

describe('editing', () => {
  const value = [text('hi '), wave, text(' x')];

  it('replaces ranges and never cuts an image', () => {
    expect(replaceRange(value, 3, 9, [text('yo')])).toEqual({ segments: [text('hi yo x')], caret: 5 });
    // a range that starts inside the token takes the whole image
    expect(plainOf(replaceRange(value, 5, 10, []).segments)).toBe('hi x');
    expect(replaceRange([text('a :wa')], 2, 5, [wave, text(' ')])).toEqual({ segments: [text('a '), wave, text(' ')], caret: 9 });
  });

  it('Backspace right after an image finds the image', () => {
    expect(emoteBefore(value, 9)).toEqual([3, 9]);
    expect(emoteBefore(value, 10)).toBeNull();
    expect(emoteBefore(value, 3)).toBeNull();
    expect(emoteBefore([wave, wave], 12)).toEqual([6, 12]);
  });

  it('keeps to 2,000 characters: text is cut to what fits, an emote that does not fit is refused', () => {
    const full = [text('x'.repeat(1995))];
    expect(plainOf(insertText(full, 0, 0, 'abcdefgh').segments)).toBe(`abcde${'x'.repeat(1995)}`);
    expect(insertText(full, 0, 0, 'abcdefgh').caret).toBe(5);
    expect(insertEmote(full, 1995, 1995, wave)).toBeNull();
    expect(plainOf(insertEmote([text('x'.repeat(1994))], 1994, 1994, wave)!.segments)).toHaveLength(2000);
    // typing in place of a selection counts the freed room
    expect(plainOf(insertText([text('x'.repeat(2000))], 0, 2, 'ab').segments)).toBe(`ab${'x'.repeat(1998)}`);
  });

  it.each([
    ['hi', 2, 2, '<?img 1>', ' <?img 1> '],
    ['hi ', 3, 3, 'x', 'x '],
    ['', 0, 0, 'x', 'x '],
    ['a b', 1, 1, 'x', ' x'],
  ])('pads %j at %i with blanks only where white space is missing', (plain, start, end, t, expected) => {
    expect(paddedText(plain, start, end, t, true)).toBe(expected);
    expect(paddedText(plain, start, end, t, false)).toBe(t);
  });
});
