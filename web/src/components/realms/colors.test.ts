import { describe, expect, it } from 'vitest';
import { hexToHsl, hslToHex, isValidColor, normalizeColor } from './colors';

describe('folder colours', () => {
  it.each([
    [' #abc ', true],
    ['#A1B2C3', true],
    ['#abcd', false],
    ['abc', false],
    ['#ggg', false],
  ])('%j is valid: %s', (text, valid) => expect(isValidColor(text)).toBe(valid));

  // The twenty swatches and picking one are checked in the browser (e2e/realms.e2e.ts, folder settings).
  it('expands and lower-cases, and converts both ways', () => {
    expect(normalizeColor('#ABC')).toBe('#aabbcc');
    expect(hexToHsl('#E74C3C')).toEqual({ h: 6, s: 78, l: 57 });
    expect(hslToHex(0, 100, 50)).toBe('#ff0000');
    expect(hslToHex(210, 50, 50)).toBe('#4080bf');
  });
});
