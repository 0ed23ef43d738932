import { fileURLToPath } from 'node:url';
import { startServer } from './serve-dist.mjs';

const DIST_DIR = fileURLToPath(new URL('../dist', import.meta.url));

// One static server for the whole run; workers read its address from the
// environment, which they inherit from this process.
export default async function globalSetup() {
  const { server, url } = await startServer({ root: DIST_DIR });
  process.env.VANTORIA_E2E_BASE_URL = url;
  return async () => {
    await new Promise<void>((done) => server.close(() => done()));
  };
}
