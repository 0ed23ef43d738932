import { describe, expect, it } from 'vitest';
import {
  DARK_ZIB_COLORS,
  THEME_COLOR_KEYS,
  applyTheme,
  isThemeHexColor,
  makeThemeId,
  parseThemeFile,
  readStoredThemes,
  type CustomTheme,
  type ThemeRoot,
} from './themes';

const themeFile = (over: Record<string, unknown> = {}) =>
  JSON.stringify({ themeName: 'Ann Theme', author: 'Ann', colors: { ...DARK_ZIB_COLORS }, ...over });

class FakeRoot implements ThemeRoot {
  attrs = new Map<string, string>();
  vars = new Map<string, string>();
  setAttribute(name: string, value: string) {
    this.attrs.set(name, value);
  }
  style = {
    setProperty: (name: string, value: string) => void this.vars.set(name, value),
    removeProperty: (name: string) => {
      const old = this.vars.get(name) ?? '';
      this.vars.delete(name);
      return old;
    },
  };
}

describe('theme colours', () => {
  it.each([
    ['#fff', true],
    ['#FFFA', true],
    ['#a1b2c3', true],
    ['#A1B2C3D4', true],
    ['#12', false],
    ['#12345', false],
    ['#1234567', false],
    ['#123456789', false],
    ['fff', false],
    ['#ggg', false],
    ['rgb(0,0,0)', false],
    ['red', false],
    [' #fff', false],
    ['#fff;background:url(x)', false],
    [255, false],
  ])('%j valid: %s', (value, valid) => {
    expect(isThemeHexColor(value)).toBe(valid);
  });
});

describe('theme file import', () => {
  it.each([
    ['not json', '{oops', 'Failed to parse JSON. Please check the file format.'],
    ['blank name', themeFile({ themeName: '  ' }), 'Invalid theme: "themeName" must be a non-empty string.'],
    ['name not text', themeFile({ themeName: 5 }), 'Invalid theme: "themeName" must be a non-empty string.'],
    ['array file', '[1]', 'Invalid theme: "themeName" must be a non-empty string.'],
    ['no colours', themeFile({ colors: undefined }), 'Invalid theme: missing "colors" object.'],
    ['colours as list', themeFile({ colors: ['#fff'] }), 'Invalid theme: missing "colors" object.'],
    [
      'missing border',
      themeFile({ colors: { ...DARK_ZIB_COLORS, border: undefined } }),
      'Invalid theme: missing required color key "border".',
    ],
    [
      'two-digit colour',
      themeFile({ colors: { ...DARK_ZIB_COLORS, 'bg-chat': '#12' } }),
      'Invalid theme: color "bg-chat" must be a hex value (e.g. #ff0000).',
    ],
    [
      'five-digit colour',
      themeFile({ colors: { ...DARK_ZIB_COLORS, accent: '#12345' } }),
      'Invalid theme: color "accent" must be a hex value (e.g. #ff0000).',
    ],
    [
      'first failure in key order',
      themeFile({ colors: { ...DARK_ZIB_COLORS, border: 'x', 'bg-sidebar': undefined } }),
      'Invalid theme: missing required color key "bg-sidebar".',
    ],
  ])('%s: %s', (_name, text, error) => {
    expect(parseThemeFile(text)).toEqual({ ok: false, error });
  });

  it('accepts a valid file with its optional fields defaulted', () => {
    const result = parseThemeFile(JSON.stringify({ themeName: '  Ocean ', colors: DARK_ZIB_COLORS }));
    expect(result).toEqual({
      ok: true,
      theme: { themeName: 'Ocean', author: '', version: '1.0', source: '', colors: DARK_ZIB_COLORS },
    });
  });
});

describe('theme ids', () => {
  it.each([
    ['My  Theme!', [], 'my-theme'],
    ['My  Theme!', ['my-theme'], 'my-theme-2'],
    ['My Theme', ['my-theme', 'my-theme-2'], 'my-theme-3'],
    ['!!!', [], 'custom-theme'],
    ['!!!', ['custom-theme'], 'custom-theme-2'],
    ['Ñandú Theme 2', [], 'and-theme-2'],
    ['tab\there', [], 'tab-here'],
  ])('%j with %j taken gets %s', (name, taken, id) => {
    expect(makeThemeId(name, taken)).toBe(id);
  });
});

describe('stored themes', () => {
  const good = { id: 'sea', themeName: 'Sea', author: 'A', version: '2', source: '', colors: DARK_ZIB_COLORS };

  it('keeps valid entries and drops damaged ones instead of failing', () => {
    const list = readStoredThemes([
      good,
      null,
      'theme',
      { ...good, id: 'no-colors', colors: undefined },
      { ...good, id: 'bad-color', colors: { ...DARK_ZIB_COLORS, accent: 'url(x)' } },
      { ...good, id: '' },
      { ...good, id: 'no-name', themeName: 3 },
      { ...good, themeName: 'Duplicate' },
      { id: 'old', themeName: 'Old', colors: DARK_ZIB_COLORS },
    ]);
    expect(list.map((t) => t.id)).toEqual(['sea', 'old']);
    expect(list[1]).toMatchObject({ author: '', version: '1.0', source: '' });
  });

  it('reads anything but an array as no themes', () => {
    expect(readStoredThemes({ 0: good })).toEqual([]);
    expect(readStoredThemes(null)).toEqual([]);
  });
});

describe('applying a theme', () => {
  const custom: CustomTheme = {
    id: 'sea',
    themeName: 'Sea',
    author: '',
    version: '1.0',
    source: '',
    colors: { ...DARK_ZIB_COLORS, accent: '#00ff00', danger: '#000', '--x': 'y' },
  };

  it('sets a custom theme as the twelve inline variables only', () => {
    const root = new FakeRoot();
    applyTheme(root, 'sea', [custom]);
    expect(root.attrs.get('data-theme')).toBe('custom');
    expect([...root.vars.keys()]).toEqual(THEME_COLOR_KEYS.map((k) => `--color-${k}`));
    expect(root.vars.get('--color-accent')).toBe('#00ff00');
  });

  it('clears the inline variables for a built-in theme', () => {
    const root = new FakeRoot();
    applyTheme(root, 'sea', [custom]);
    applyTheme(root, 'midnight-zib', [custom]);
    expect(root.attrs.get('data-theme')).toBe('midnight-zib');
    expect(root.vars.size).toBe(0);
  });

  it('shows the base colours for a custom id that no longer exists', () => {
    const root = new FakeRoot();
    applyTheme(root, 'sea', [custom]);
    applyTheme(root, 'gone', [custom]);
    expect(root.attrs.get('data-theme')).toBe('custom');
    expect(root.vars.size).toBe(0);
  });
});
