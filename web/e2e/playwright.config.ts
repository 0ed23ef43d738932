import { defineConfig } from '@playwright/test';
import { chromiumPath } from './chromium';

// Browser tests of the built client (web/dist, made by `npm run build`),
// served by e2e/serve-dist.mjs. Uses the system Chromium; no browser download.
export default defineConfig({
  testDir: '.',
  testMatch: '**/*.e2e.ts',
  // tests that join real media run only in a private network namespace (playwright.media.config.ts)
  testIgnore: process.env.VANTORIA_E2E_MEDIA === '1' ? [] : ['**/*.media.e2e.ts'],
  globalSetup: './global-setup.ts',
  fullyParallel: true,
  workers: 2,
  // On CI a test that fails once is run again and reported as flaky, not hidden.
  retries: process.env.CI ? 1 : 0,
  timeout: 30_000,
  forbidOnly: !!process.env.CI,
  reporter: [['list']],
  outputDir: '../test-results',
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      executablePath: chromiumPath(),
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--disable-quic',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        '--autoplay-policy=no-user-gesture-required',
        '--allow-loopback-in-peer-connection',
      ],
    },
  },
});
