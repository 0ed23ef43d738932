import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { startServer } from './serve-dist.mjs';
import { E2E_CENTRAL_BASE } from './service';

const WEB_DIR = fileURLToPath(new URL('..', import.meta.url));

/**
 * The client under test: the same sources built with the test central
 * address (`VITE_VANTORIA_AUTH_BASE`) and the test hooks (`VITE_VANTORIA_TEST_HOOKS`), into a folder of its own so web/dist
 * stays the shipped build. VANTORIA_E2E_DIST names a ready build instead.
 */
async function testBuild(): Promise<string> {
  if (process.env.VANTORIA_E2E_DIST) return process.env.VANTORIA_E2E_DIST;
  const outDir = fileURLToPath(new URL('../build-e2e/dist', import.meta.url));
  process.env.VITE_VANTORIA_AUTH_BASE = E2E_CENTRAL_BASE;
  process.env.VITE_VANTORIA_TEST_HOOKS = '1';
  process.env.VITE_VANTORIA_OEMBED_PROXY = `${E2E_CENTRAL_BASE}/oembed`;
  // the test service's staff account (it sees the staff tab)
  process.env.VITE_VANTORIA_STAFF_ACCOUNT_ID = '5a1f0000-0000-4000-8000-000000000001';
  await build({ root: WEB_DIR, configFile: `${WEB_DIR}/vite.config.ts`, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  return outDir;
}

// One static server for the whole run; workers read its address from the
// environment, which they inherit from this process.
export default async function globalSetup() {
  const { server, url } = await startServer({ root: await testBuild() });
  process.env.VANTORIA_E2E_BASE_URL = url;
  return async () => {
    await new Promise<void>((done) => server.close(() => done()));
  };
}
