import { test as base, expect } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const DIST_DIR = fileURLToPath(new URL('../dist', import.meta.url));

export const distAssets = (): string[] => readdirSync(join(DIST_DIR, 'assets')).sort();
export const distIndexHtml = (): string => readFileSync(join(DIST_DIR, 'index.html'), 'utf8');

/** Tests get `baseURL` from the shared server and fail on any page error or console error. */
export const test = base.extend<{ pageErrors: string[] }>({
  baseURL: async ({}, use) => {
    const url = process.env.VANTORIA_E2E_BASE_URL;
    if (!url) throw new Error('VANTORIA_E2E_BASE_URL unset: run through e2e/playwright.config.ts');
    await use(url);
  },
  pageErrors: [
    async ({ page }, use) => {
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
      page.on('console', (m) => {
        if (m.type() === 'error') errors.push(`console: ${m.text()}`);
      });
      await use(errors);
      expect(errors).toEqual([]);
    },
    { auto: true },
  ],
});

export { expect };
