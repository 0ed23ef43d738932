// Starts and drives the local test service (tests/service) for the browser tests.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ServiceClient } from '../../tests/service/client.mjs';

export const SERVICE_DIR = fileURLToPath(new URL('../../tests/service', import.meta.url));
const SERVICE_SCRIPT = `${SERVICE_DIR}/server.mjs`;
const READY_PREFIX = 'vantoria-test-service ready ';

/**
 * The central address the client under test is built with. Each test worker
 * has its own service on free ports; its browser maps this address to that
 * worker's central server (Chromium's host resolver rules), so one build
 * serves every worker.
 */
export const E2E_CENTRAL_BASE = process.env.VANTORIA_E2E_CENTRAL_BASE || 'http://127.0.0.1:4100';


/** One listener of the service (the central server or a realm) and its control routes. */
export class ServiceServer extends ServiceClient {}

export interface Service {
  central: ServiceServer;
  realms: ServiceServer[];
  all: ServiceServer[];
  stop: () => Promise<void>;
}

/** Starts `node tests/service/server.mjs` on free ports; it also ends when this process goes. */
export async function startService({ realms = 2, mediaPort = null }: { realms?: number; mediaPort?: number | null } = {}): Promise<Service> {
  if (!existsSync(`${SERVICE_DIR}/node_modules`)) {
    throw new Error(`${SERVICE_DIR}/node_modules is missing: run scripts/setup (or npm ci in tests/service)`);
  }
  // a media server (ports mediaPort..mediaPort+2) only inside a private network namespace, as the media tests run
  const media = mediaPort === null ? [] : ['--media-server', String(mediaPort)];
  const args = [SERVICE_SCRIPT, '--central', '0', ...Array.from({ length: realms }, () => ['--realm', '0']).flat(), ...media, '--exit-with-stdin'];
  const child: ChildProcess = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const urls = await new Promise<{ central: string; realms: string[] }>((resolve, reject) => {
    let out = '';
    const onData = (chunk: Buffer) => {
      out += chunk.toString();
      const line = out.split('\n').find((l) => l.startsWith(READY_PREFIX));
      if (!line) return;
      child.stdout!.off('data', onData);
      resolve(JSON.parse(line.slice(READY_PREFIX.length)));
    };
    child.stdout!.on('data', onData);
    child.once('exit', (code) => reject(new Error(`test service exited (${code}) before it was ready: ${out}`)));
  });
  child.stdout!.resume();
  const central = new ServiceServer(urls.central);
  const realmServers = urls.realms.map((u) => new ServiceServer(u));
  return {
    central,
    realms: realmServers,
    all: [central, ...realmServers],
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
}

/** The Chromium switch that sends the built-in central address to this worker's central server. */
export function centralMappingArg(service: Service): string {
  const from = new URL(E2E_CENTRAL_BASE);
  const to = new URL(service.central.url);
  const port = from.port || (from.protocol === 'https:' ? '443' : '80');
  return `--host-resolver-rules=MAP ${from.hostname}:${port} ${to.hostname}:${to.port}`;
}
