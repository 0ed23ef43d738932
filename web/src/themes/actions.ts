import { useCustomThemeStore } from './store';
import { useSettingsStore } from '../settings/store';
import { DEFAULT_THEME_ID, applyTheme, parseThemeFile, type ThemeRoot } from './themes';

// What the theme picker does, apart from its looks.

/** Imports a theme file's text and makes it the current theme; answers the error text on failure. */
export function importThemeText(text: string): { ok: true; id: string } | { ok: false; error: string } {
  const parsed = parseThemeFile(text);
  if (!parsed.ok) return parsed;
  const id = useCustomThemeStore.getState().addTheme(parsed.theme);
  useSettingsStore.getState().setTheme(id);
  return { ok: true, id };
}

/** Removes a custom theme; when it is in use the client returns to the default theme. */
export function removeCustomTheme(id: string): void {
  useCustomThemeStore.getState().removeTheme(id);
  if (useSettingsStore.getState().theme === id) useSettingsStore.getState().setTheme(DEFAULT_THEME_ID);
}

/** Applies the current theme to `root` now and after every change; answers the stop function. */
export function startThemeSync(root: ThemeRoot): () => void {
  const apply = () => applyTheme(root, useSettingsStore.getState().theme, useCustomThemeStore.getState().themes);
  apply();
  const offSettings = useSettingsStore.subscribe((s, prev) => {
    if (s.theme !== prev.theme) apply();
  });
  const offThemes = useCustomThemeStore.subscribe((s, prev) => {
    if (s.themes !== prev.themes) apply();
  });
  return () => {
    offSettings();
    offThemes();
  };
}
