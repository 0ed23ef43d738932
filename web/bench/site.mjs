// What the Chromium benchmarks share: a test service, the client built
// against it (or a page of the bench's own), a static server for it and
// Chromium; and the percentile their figures are read with.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startService } from '../../tests/service/server.mjs';
import { startServer } from '../e2e/serve-dist.mjs';

export const WEB = resolve(import.meta.dirname, '..');

/** The p-th percentile (nearest rank) of a list of numbers. */
export const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];

/**
 * Starts a benchmark's site. `page`: a folder with a page of the bench's own, built alone, instead of the client;
 * `testHooks`: the client's test hooks built in; `buildOptions`: more of Vite's build options; `dist`: a test build
 * of the client made beforehand (built against a central server at 127.0.0.1:4100, so it runs inside `unshare -n`),
 * used as it is: two builds can then be compared run for run; `playwright`: false when the bench starts a browser of its
 * own (see cdp.mjs).
 */
export async function startBenchSite({ name, realms = 1, testHooks = false, page = null, buildOptions = {}, dist = null, playwright = true }) {
  const out = dist ?? mkdtempSync(join(tmpdir(), `vantoria-bench-${name}-`));
  const service = await startService({ centralPort: dist ? 4100 : 0, realmPorts: Array.from({ length: realms }, () => 0) });
  if (!dist) {
    process.env.VITE_VANTORIA_AUTH_BASE = service.urls.central;
    if (testHooks) process.env.VITE_VANTORIA_TEST_HOOKS = '1';
    const options = { outDir: out, emptyOutDir: true, ...buildOptions };
    await build(
      page
        ? { root: page, configFile: false, logLevel: 'warn', build: { target: 'es2022', ...options } }
        : { root: WEB, configFile: join(WEB, 'vite.config.ts'), logLevel: 'warn', build: options },
    );
  }
  const { server, url } = await startServer({ root: out });
  const browser = playwright
    ? await chromium.launch({
        executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
      })
    : null;
  return {
    service,
    url,
    browser,
    central: new ServiceClient(service.urls.central),
    realm: realms > 0 ? new ServiceClient(service.urls.realms[0]) : null,
    async close() {
      await browser?.close();
      server.close();
      await service.close();
      if (!dist) rmSync(out, { recursive: true, force: true });
    },
  };
}
