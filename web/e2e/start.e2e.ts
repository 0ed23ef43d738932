import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openModal, openSignedInCentral } from './layoutSession';

/** Puts records into local storage before the client's scripts run, on the first load only. */
async function storeBeforeLoad(page: Page, records: Record<string, unknown>) {
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('e2e-seeded')) return;
    sessionStorage.setItem('e2e-seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, records);
}

/** Records the text of every node added under #root, in order, from before the first render. */
async function recordRootTexts(page: Page) {
  await page.addInitScript(() => {
    const texts: string[] = [];
    (window as unknown as { __rootTexts: string[] }).__rootTexts = texts;
    new MutationObserver((mutations) => {
      const root = document.getElementById('root');
      if (!root) return;
      for (const m of mutations) {
        for (const node of m.addedNodes) {
          const text = root.contains(node) ? (node.textContent ?? '').trim() : '';
          if (text) texts.push(text);
        }
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
}

const COLOR_KEYS = [
  'bg-deepest', 'bg-sidebar', 'bg-chat', 'bg-hover', 'bg-input', 'bg-elevated',
  'text-primary', 'text-secondary', 'text-muted', 'accent', 'accent-hover', 'border',
];

test('a Spanish start shows Spanish from the first text on, with no English in between', async ({ page, service }) => {
  const token = await service.central.token({ username: 'alice' });
  await storeBeforeLoad(page, {
    'vantoria.settings': { language: 'es' },
    vantoria_session: { token, user: { id: 'x', username: 'alice', accountType: 'central' } },
  });
  await recordRootTexts(page);
  await page.goto('/');
  await expect(page.getByTestId('main-layout')).toBeVisible();
  await expect(page.getByText('Inicio', { exact: true })).toBeVisible();
  const texts = await page.evaluate(() => (window as unknown as { __rootTexts: string[] }).__rootTexts);
  expect(texts.length).toBeGreaterThan(0);
  expect(texts[0]).toContain('Inicio');
  for (const english of ['Home', 'Direct Chats', 'Friends', 'Servers', 'Notifications']) {
    expect(texts.filter((t) => t.includes(english)), english).toEqual([]);
  }
});

test('importing a theme file through the theme picker applies it, and it survives a reload', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openModal(page, 'profileSettings', { initialTab: 'appearance' });
  const colors = Object.fromEntries(COLOR_KEYS.map((k, i) => [k, `#1${(i + 2).toString(16)}3`]));
  await page.getByTestId('theme-import-input').setInputFiles({
    name: 'sunset.json',
    mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ themeName: 'Sunset', author: 'tester', version: '2.0', colors: { ...colors, extra: '#fff' } })),
  });
  const rootTheme = () =>
    page.evaluate((keys) => {
      const root = document.documentElement;
      return {
        theme: root.getAttribute('data-theme'),
        vars: Object.fromEntries(keys.map((k) => [k, root.style.getPropertyValue(`--color-${k}`)])),
        stored: JSON.parse(localStorage.getItem('vantoria.settings') ?? '{}').theme,
      };
    }, COLOR_KEYS);
  await expect(page.getByRole('button', { name: /^Sunset by tester/ })).toHaveAttribute('aria-pressed', 'true');
  expect(await rootTheme()).toEqual({ theme: 'custom', vars: colors, stored: 'sunset' });

  // A second file with an error shows its text and changes nothing.
  await page.getByTestId('theme-import-input').setInputFiles({ name: 'bad.json', mimeType: 'application/json', buffer: Buffer.from('{nope') });
  await expect(page.getByRole('alert')).toBeVisible();
  expect(await rootTheme()).toEqual({ theme: 'custom', vars: colors, stored: 'sunset' });

  await page.reload();
  await expect(page.getByTestId('app-root')).toBeAttached();
  expect(await rootTheme()).toEqual({ theme: 'custom', vars: colors, stored: 'sunset' });
});
