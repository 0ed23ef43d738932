import * as v from 'valibot';
import { readStored } from '../lib/schema';
import { isPlainObject } from '../lib/storage';

// Theme data and rules. Built-in themes come from the stylesheet through the
// root element's `data-theme`; custom themes set the twelve colour variables
// inline on the root element.

export const THEME_COLOR_KEYS = [
  'bg-deepest', 'bg-sidebar', 'bg-chat', 'bg-hover', 'bg-input', 'bg-elevated',
  'text-primary', 'text-secondary', 'text-muted', 'accent', 'accent-hover', 'border',
] as const;
export type ThemeColorKey = (typeof THEME_COLOR_KEYS)[number];
export type ThemeColors = Record<ThemeColorKey, string>;

export const DEFAULT_THEME_ID = 'dark-zib';
export const CUSTOM_THEME_ATTRIBUTE = 'custom';

export interface BuiltInTheme {
  id: 'dark-zib' | 'angel-zib' | 'midnight-zib' | 'retro-discord';
  label: string;
  descKey: string;
}

export const BUILT_IN_THEMES: readonly BuiltInTheme[] = [
  { id: 'dark-zib', label: 'DarkZib', descKey: 'settingsContent.darkZibDesc' },
  { id: 'angel-zib', label: 'AngelZib', descKey: 'settingsContent.angelZibDesc' },
  { id: 'midnight-zib', label: 'MidnightZib', descKey: 'settingsContent.midnightZibDesc' },
  { id: 'retro-discord', label: 'RetroDiscord', descKey: 'settingsContent.retroDiscordDesc' },
];

export const isBuiltInTheme = (id: string): boolean => BUILT_IN_THEMES.some((t) => t.id === id);

/** The "dark-zib" colours as the template writes them. */
export const DARK_ZIB_COLORS: ThemeColors = {
  'bg-deepest': '#1e1133',
  'bg-sidebar': '#302154',
  'bg-chat': '#3a2864',
  'bg-hover': '#44306e',
  'bg-input': '#1e1133',
  'bg-elevated': '#271748',
  'text-primary': '#f2f3f5',
  'text-secondary': '#c8b5e0',
  'text-muted': '#7a6890',
  accent: '#9b77ff',
  'accent-hover': '#8866ee',
  border: '#4a3578',
};

export interface CustomTheme {
  id: string;
  themeName: string;
  author: string;
  version: string;
  source: string;
  colors: ThemeColors & Record<string, unknown>;
}

export type NewCustomTheme = Omit<CustomTheme, 'id'>;

/** "#" with 3, 4, 6 or 8 hexadecimal digits: the hex forms a stylesheet accepts. */
const THEME_HEX_COLOR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

export function isThemeHexColor(value: unknown): value is string {
  return typeof value === 'string' && THEME_HEX_COLOR.test(value);
}

/** The first problem with a theme's `colors`, as shown to the user; null when all twelve are valid. */
export function themeColorsError(colors: unknown): string | null {
  if (!isPlainObject(colors)) return 'Invalid theme: missing "colors" object.';
  for (const key of THEME_COLOR_KEYS) {
    if (!(key in colors)) return `Invalid theme: missing required color key "${key}".`;
    if (!isThemeHexColor(colors[key])) return `Invalid theme: color "${key}" must be a hex value (e.g. #ff0000).`;
  }
  return null;
}

export type ThemeImportResult = { ok: true; theme: NewCustomTheme } | { ok: false; error: string };

const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);

/** Reads a theme file's text; the error texts are the ones the import shows. */
export function parseThemeFile(text: string): ThemeImportResult {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return { ok: false, error: 'Failed to parse JSON. Please check the file format.' };
  }
  const file = isPlainObject(data) ? data : {};
  if (typeof file.themeName !== 'string' || !file.themeName.trim()) {
    return { ok: false, error: 'Invalid theme: "themeName" must be a non-empty string.' };
  }
  const colorsError = themeColorsError(file.colors);
  if (colorsError) return { ok: false, error: colorsError };
  return {
    ok: true,
    theme: {
      themeName: file.themeName.trim(),
      author: textOr(file.author, ''),
      version: textOr(file.version, '1.0'),
      source: textOr(file.source, ''),
      colors: { ...(file.colors as ThemeColors) },
    },
  };
}

const textOrDefault = (fallback: string) => v.optional(v.fallback(v.string(), fallback), fallback);

const StoredThemeSchema = v.object({
  id: v.pipe(v.string(), v.nonEmpty()),
  themeName: v.pipe(
    v.string(),
    v.check((name) => name.trim() !== ''),
  ),
  author: textOrDefault(''),
  version: textOrDefault('1.0'),
  source: textOrDefault(''),
  colors: v.pipe(
    v.unknown(),
    v.check((colors) => themeColorsError(colors) === null),
    v.transform((colors) => ({ ...(colors as ThemeColors) })),
  ),
});

/** A stored list element made safe to use, or null when it cannot be. */
export function readStoredTheme(value: unknown): CustomTheme | null {
  return readStored(v.nullable(StoredThemeSchema), value, null);
}

/** The stored theme list, keeping only elements that are safe to use (and the first of each id). */
export function readStoredThemes(value: unknown): CustomTheme[] {
  if (!Array.isArray(value)) return [];
  const out: CustomTheme[] = [];
  for (const element of value) {
    const theme = readStoredTheme(element);
    if (theme && !out.some((t) => t.id === theme.id)) out.push(theme);
  }
  return out;
}

/** An id made from the theme's name that none of `taken` uses. */
export function makeThemeId(name: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  const base =
    name
      .toLowerCase()
      .replace(/\s+/g, '-')
      .replace(/[^a-z0-9-]/g, '') || 'custom-theme';
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) {
    const id = `${base}-${n}`;
    if (!used.has(id)) return id;
  }
}

/** The parts of the root element the theme touches. */
export interface ThemeRoot {
  setAttribute(name: string, value: string): void;
  style: { setProperty(name: string, value: string): void; removeProperty(name: string): string };
}

export const colorVariable = (key: ThemeColorKey): string => `--color-${key}`;

/** Applies theme `themeId` to `root`; an unknown custom id shows the base colours. */
export function applyTheme(root: ThemeRoot, themeId: string, customThemes: readonly CustomTheme[]): void {
  for (const key of THEME_COLOR_KEYS) root.style.removeProperty(colorVariable(key));
  if (isBuiltInTheme(themeId)) {
    root.setAttribute('data-theme', themeId);
    return;
  }
  root.setAttribute('data-theme', CUSTOM_THEME_ATTRIBUTE);
  const theme = customThemes.find((t) => t.id === themeId);
  if (!theme) return;
  // Only the twelve validated colours become variables; other keys of a file never do.
  for (const key of THEME_COLOR_KEYS) {
    const value = theme.colors[key];
    if (isThemeHexColor(value)) root.style.setProperty(colorVariable(key), value);
  }
}
