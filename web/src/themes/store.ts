import { create } from 'zustand';
import { readJson, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { makeThemeId, readStoredThemes, type CustomTheme, type NewCustomTheme } from './themes';

// The user's imported themes, kept as one JSON array in local storage.
// Stored elements are checked when read, so an edited or damaged entry is
// dropped instead of reaching the root element.

export interface CustomThemeState {
  themes: CustomTheme[];
  /** Appends the theme under a fresh id made from its name; answers that id. */
  addTheme: (theme: NewCustomTheme) => string;
  removeTheme: (id: string) => void;
}

export function loadCustomThemes(): CustomTheme[] {
  return readStoredThemes(readJson(STORAGE_KEYS.customThemes, []));
}

export function createCustomThemeStore(initial: CustomTheme[] = loadCustomThemes()) {
  return create<CustomThemeState>()((set, get) => ({
    themes: initial,
    addTheme: (theme) => {
      const id = makeThemeId(
        theme.themeName,
        get().themes.map((t) => t.id),
      );
      const themes = [...get().themes, { ...theme, id }];
      set({ themes });
      writeJson(STORAGE_KEYS.customThemes, themes);
      return id;
    },
    removeTheme: (id) => {
      const themes = get().themes.filter((t) => t.id !== id);
      set({ themes });
      writeJson(STORAGE_KEYS.customThemes, themes);
    },
  }));
}

export const useCustomThemeStore = createCustomThemeStore();
