import { test as base, expect } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { NativeStub } from './native-stub';
import { installPageApi } from './page-api';
import { centralMappingArg, startService, type Service } from './service';

export const DIST_DIR = fileURLToPath(new URL('../dist', import.meta.url));

export const distAssets = (): string[] => readdirSync(join(DIST_DIR, 'assets')).sort();
export const distIndexHtml = (): string => readFileSync(join(DIST_DIR, 'index.html'), 'utf8');

interface TestFixtures {
  pageErrors: string[];
  /** Console errors a test expects (for example the browser's line for a failed request). */
  allowedConsoleErrors: RegExp[];
  /** Whether pages get the shell's page bridge and page API (as inside the desktop program). */
  pageApi: boolean;
  /** The native side answering the page bridge; its call log survives reloads. */
  native: NativeStub;
  /** This worker's test service, reset before the test; unknown requests fail the test. */
  service: Service;
}

interface WorkerFixtures {
  workerService: Service;
}

/**
 * Tests get `baseURL` from the shared static server, fail on any page error or
 * console error, and run against their worker's own test service.
 */
export const test = base.extend<TestFixtures, WorkerFixtures>({
  baseURL: async ({}, use) => {
    const url = process.env.VANTORIA_E2E_BASE_URL;
    if (!url) throw new Error('VANTORIA_E2E_BASE_URL unset: run through e2e/playwright.config.ts');
    await use(url);
  },
  workerService: [
    async ({}, use) => {
      const service = await startService({ realms: 2 });
      await use(service);
      await service.stop();
    },
    { scope: 'worker' },
  ],
  launchOptions: [
    async ({ launchOptions, workerService }, use) => {
      await use({ ...launchOptions, args: [...(launchOptions.args ?? []), centralMappingArg(workerService)] });
    },
    { scope: 'worker' },
  ],
  service: [
    async ({ workerService }, use) => {
      await Promise.all(workerService.all.map((s) => s.reset()));
      await use(workerService);
      const unknown = await Promise.all(workerService.all.map(async (s) => ({ server: s.url, unknown: await s.unknown() })));
      expect(unknown.filter((u) => u.unknown.length > 0), 'requests the test service does not know').toEqual([]);
    },
    { auto: true },
  ],
  pageApi: [true, { option: true }],
  allowedConsoleErrors: [[], { option: true }],
  native: async ({}, use) => {
    await use(new NativeStub());
  },
  context: async ({ context, pageApi, native }, use) => {
    if (pageApi) await installPageApi(context, native);
    await use(context);
  },
  pageErrors: [
    async ({ page, allowedConsoleErrors }, use) => {
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
      page.on('console', (m) => {
        if (m.type() === 'error' && !allowedConsoleErrors.some((re) => re.test(m.text()))) errors.push(`console: ${m.text()}`);
      });
      await use(errors);
      expect(errors).toEqual([]);
    },
    { auto: true },
  ],
});

export { expect };
