import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { DARK_ZIB_COLORS } from './themes';

// The stores read storage when they are created, so each test loads fresh modules.
async function load(seed: Record<string, string> = {}) {
  vi.resetModules();
  const storage = new MemoryStorage();
  for (const [k, v] of Object.entries(seed)) storage.setItem(k, v);
  vi.stubGlobal('localStorage', storage);
  const actions = await import('./actions');
  const { useSettingsStore } = await import('../settings/store');
  const { useCustomThemeStore } = await import('./store');
  return { storage, actions, useSettingsStore, useCustomThemeStore };
}

const file = (name: string) => JSON.stringify({ themeName: name, author: 'Ann', colors: DARK_ZIB_COLORS });

beforeEach(() => vi.unstubAllGlobals());

describe('theme picker actions', () => {
  it('imports themes under fresh ids, makes them current and keeps them across a reload', async () => {
    const { storage, actions, useSettingsStore } = await load();
    expect(actions.importThemeText(file('My  Theme!'))).toEqual({ ok: true, id: 'my-theme' });
    expect(actions.importThemeText(file('My Theme'))).toEqual({ ok: true, id: 'my-theme-2' });
    expect(useSettingsStore.getState().theme).toBe('my-theme-2');

    const again = await load({
      [STORAGE_KEYS.customThemes]: storage.getItem(STORAGE_KEYS.customThemes)!,
      [STORAGE_KEYS.settings]: storage.getItem(STORAGE_KEYS.settings)!,
    });
    expect(again.useCustomThemeStore.getState().themes.map((t) => t.id)).toEqual(['my-theme', 'my-theme-2']);
    expect(again.useSettingsStore.getState().theme).toBe('my-theme-2');
  });

  it('leaves the current theme alone when an import fails', async () => {
    const { actions, useSettingsStore, useCustomThemeStore } = await load();
    expect(actions.importThemeText('nope')).toEqual({
      ok: false,
      error: 'Failed to parse JSON. Please check the file format.',
    });
    expect(useSettingsStore.getState().theme).toBe('dark-zib');
    expect(useCustomThemeStore.getState().themes).toEqual([]);
  });

  it('returns to dark-zib when the theme in use is removed', async () => {
    const { actions, useSettingsStore, useCustomThemeStore } = await load();
    actions.importThemeText(file('One'));
    actions.importThemeText(file('Two'));
    actions.removeCustomTheme('one');
    expect(useSettingsStore.getState().theme).toBe('two');
    actions.removeCustomTheme('two');
    expect(useSettingsStore.getState().theme).toBe('dark-zib');
    expect(useCustomThemeStore.getState().themes).toEqual([]);
  });

  it('starts without a damaged stored list and keeps applying after changes', async () => {
    const { actions, useSettingsStore } = await load({
      [STORAGE_KEYS.customThemes]: JSON.stringify([{ id: 'broken', themeName: 'Broken' }]),
      [STORAGE_KEYS.settings]: JSON.stringify({ theme: 'broken' }),
    });
    const attrs: Record<string, string> = {};
    const vars = new Map<string, string>();
    const root = {
      setAttribute: (n: string, v: string) => void (attrs[n] = v),
      style: {
        setProperty: (n: string, v: string) => void vars.set(n, v),
        removeProperty: (n: string) => (vars.delete(n), ''),
      },
    };
    const stop = actions.startThemeSync(root);
    expect(attrs['data-theme']).toBe('custom');
    expect(vars.size).toBe(0);
    actions.importThemeText(file('Fresh'));
    expect(vars.get('--color-accent')).toBe(DARK_ZIB_COLORS.accent);
    useSettingsStore.getState().setTheme('angel-zib');
    expect(attrs['data-theme']).toBe('angel-zib');
    expect(vars.size).toBe(0);
    stop();
    useSettingsStore.getState().setTheme('fresh');
    expect(attrs['data-theme']).toBe('angel-zib');
  });
});
