import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

const COLOR_KEYS = [
  'bg-deepest', 'bg-sidebar', 'bg-chat', 'bg-hover', 'bg-input', 'bg-elevated',
  'text-primary', 'text-secondary', 'text-muted', 'accent', 'accent-hover', 'border',
];
const colors = (value: (i: number) => string) => Object.fromEntries(COLOR_KEYS.map((k, i) => [k, value(i)]));

const GOOD = {
  id: 'my-theme',
  themeName: 'My Theme',
  author: 'tester',
  version: '1.0',
  colors: { ...colors((i) => `#0${(i + 1).toString(16)}0`), 'not-a-key': '#ffffff' },
};

/** Puts records into local storage before the client's scripts run, on the first load only. */
async function storeBeforeLoad(page: Page, records: Record<string, unknown>) {
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('e2e-seeded')) return;
    sessionStorage.setItem('e2e-seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, records);
}

async function rootTheme(page: Page) {
  return page.evaluate((keys) => {
    const root = document.documentElement;
    return {
      theme: root.getAttribute('data-theme'),
      vars: Object.fromEntries(keys.map((k) => [k, root.style.getPropertyValue(`--color-${k}`)])),
      stray: root.style.getPropertyValue('--color-not-a-key'),
    };
  }, COLOR_KEYS);
}

test('a stored custom theme is applied with its twelve colours only, also after a reload', async ({ page }) => {
  await storeBeforeLoad(page, {
    'vantoria.settings': { theme: 'my-theme' },
    'vantoria.custom-themes': [GOOD],
  });
  await page.goto('/');
  await expect(page.getByTestId('app-root')).toBeAttached();
  const expected = { theme: 'custom', vars: GOOD.colors, stray: '' };
  delete (expected.vars as Record<string, string>)['not-a-key'];
  expect(await rootTheme(page)).toEqual(expected);

  await page.reload();
  await expect(page.getByTestId('app-root')).toBeAttached();
  expect(await rootTheme(page)).toEqual(expected);
});

test('damaged stored themes and a damaged settings record do not stop the client', async ({ page }) => {
  await storeBeforeLoad(page, {
    'vantoria.settings': { theme: 42, language: 'fr', overlayPort: 'abc', minimizeToTray: 'false', soundVolumes: 400 },
    'vantoria.custom-themes': [
      null,
      'my-theme',
      { ...GOOD, id: 'bad-colour', colors: { ...GOOD.colors, accent: 'red; background: url(http://127.0.0.1:9/x)' } },
      { ...GOOD, id: 'short', colors: { ...GOOD.colors, border: '#12' } },
    ],
  });
  await page.goto('/');
  await expect(page.getByTestId('app-root')).toBeAttached();
  expect((await rootTheme(page)).theme).toBe('dark-zib');

  // A stored id whose entry was dropped as damaged shows the base colours, never the damaged values.
  await page.evaluate(() => localStorage.setItem('vantoria.settings', JSON.stringify({ theme: 'bad-colour' })));
  await page.reload();
  await expect(page.getByTestId('app-root')).toBeAttached();
  const { theme, vars } = await rootTheme(page);
  expect(theme).toBe('custom');
  expect(Object.values(vars).filter(Boolean)).toEqual([]);
});
