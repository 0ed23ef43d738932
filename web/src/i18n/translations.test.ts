import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../lib/memoryStorage.testutil';
import en from './locales/en';
import es from './locales/es';
import { startLanguage } from './startLanguage';

type Table = Record<string, Record<string, string>>;
const keysOf = (table: Table): string[] =>
  Object.entries(table).flatMap(([group, entries]) => Object.keys(entries).map((k) => `${group}.${k}`)).sort();
const textOf = (table: Table, key: string): string => {
  const [group, name] = key.split('.');
  return table[group][name];
};
const placeholders = (text: string): string[] => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

// Keys that show in English in both languages.
const ENGLISH_ONLY = new Set(['admin.navBots', 'admin.auditGroup_bot']);

describe('translation tables', () => {
  it('have the same keys in English and Spanish, two levels deep, with no empty text', () => {
    const enKeys = keysOf(en);
    expect(keysOf(es)).toEqual(enKeys.filter((k) => !ENGLISH_ONLY.has(k)));
    for (const table of [en, es] as Table[]) {
      for (const entries of Object.values(table)) {
        for (const text of Object.values(entries)) {
          expect(typeof text).toBe('string');
          expect(text.trim()).not.toBe('');
        }
      }
    }
  });

  it('use the same placeholders in both languages', () => {
    for (const key of keysOf(es)) {
      expect(placeholders(textOf(es, key)), key).toEqual(placeholders(textOf(en, key)));
    }
  });

  it('hold every key the source code names', () => {
    const srcDir = fileURLToPath(new URL('..', import.meta.url));
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !path.includes(`${join('i18n', 'locales')}`)) {
          files.push(path);
        }
      }
    };
    walk(srcDir);

    const groups = Object.keys(en).join('|');
    // t('group.key'), t("group.key", ...) and keys kept in tables ('settingsContent.darkZibDesc').
    const literal = new RegExp(`['"\`]((?:${groups})\\.[A-Za-z0-9_]+)['"\`]`, 'g');
    const call = /\bt\(\s*['"`]([^'"`]+)['"`]/g;
    const known = new Set(keysOf(en));
    const missing = new Set<string>();
    let used = 0;
    for (const file of files) {
      const text = readFileSync(file, 'utf8');
      for (const m of [...text.matchAll(literal), ...text.matchAll(call)]) {
        used++;
        if (!known.has(m[1])) missing.add(`${relative(srcDir, file)}: ${m[1]}`);
      }
    }
    expect(used).toBeGreaterThan(0);
    expect([...missing]).toEqual([]);
  });
});

describe('start language', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [null, 'en'],
    ['{"language":"es"}', 'es'],
    ['{"language":"en"}', 'en'],
    ['{"language":"fr"}', 'en'],
    ['{"language":"ES"}', 'en'],
    ['{broken', 'en'],
    ['"es"', 'en'],
    ['null', 'en'],
  ])('record %s starts in %s', (raw, language) => {
    const storage = new MemoryStorage();
    if (raw !== null) storage.setItem('vantoria.settings', raw);
    vi.stubGlobal('localStorage', storage);
    expect(startLanguage()).toBe(language);
  });

  it('is English when storage cannot be read', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
    });
    expect(startLanguage()).toBe('en');
  });

  it('is in force as soon as the translation module has loaded', async () => {
    vi.resetModules();
    const storage = new MemoryStorage();
    storage.setItem('vantoria.settings', '{"language":"es"}');
    vi.stubGlobal('localStorage', storage);
    const { default: i18n } = await import('./index');
    expect(i18n.language).toBe('es');
    expect(i18n.t('common.close')).toBe('Cerrar');
    expect(i18n.t('settingsContent.themeBy', { author: '<b>Ann</b>', version: '2' })).toBe('por <b>Ann</b> · v2');
    expect(i18n.t('nav.noSuchKey')).toBe('nav.noSuchKey');
  });
});
