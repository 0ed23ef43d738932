// Starts and drives the local test service (tests/service) for the browser tests.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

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

export interface RequestRecord {
  seq: number;
  at: number;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: unknown;
  status: number | null;
}

export interface FaultSpec {
  method?: string;
  path: string;
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  delayMs?: number;
  times?: number;
}

/** One listener of the service (the central server or a realm) and its control routes. */
export class ServiceServer {
  readonly url: string;

  constructor(url: string) {
    this.url = url;
  }

  async #control<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.url}/__test/${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = (await response.json()) as T;
    if (!response.ok) throw new Error(`test service ${method} /__test/${path}: ${response.status} ${JSON.stringify(reply)}`);
    return reply;
  }

  reset(): Promise<unknown> {
    return this.#control('POST', 'reset');
  }

  /** The requests the client made, optionally of one method and path. */
  requests(filter: { method?: string; path?: string } = {}): Promise<RequestRecord[]> {
    const q = new URLSearchParams(Object.entries(filter).filter(([, v]) => v !== undefined) as [string, string][]);
    return this.#control('GET', `requests?${q}`);
  }

  /** Requests and socket events the service has no answer for. */
  unknown(): Promise<Array<{ kind: string; method?: string; path?: string; event?: string }>> {
    return this.#control('GET', 'unknown');
  }

  socketEvents(event?: string): Promise<Array<{ userId: unknown; event: string; payload: unknown }>> {
    return this.#control('GET', `socket-events${event ? `?event=${encodeURIComponent(event)}` : ''}`);
  }

  /** Answers a method + path with `status`/`body`/`headers`, or delays it, `times` times (default: until reset). */
  fault(spec: FaultSpec): Promise<unknown> {
    return this.#control('POST', 'fault', spec);
  }

  /** Emits a socket.io event to every client, or to one user's sockets; answers how many sockets it reached. */
  async emit(event: string, payload?: unknown, userId?: string | number): Promise<number> {
    return (await this.#control<{ reached: number }>('POST', 'emit', { event, payload, userId })).reached;
  }

  config(values: Record<string, unknown>): Promise<unknown> {
    return this.#control('POST', 'config', values);
  }

  seed(data: Record<string, unknown>): Promise<unknown> {
    return this.#control('POST', 'seed', data);
  }

  /** A session token signed by this server; `expiresIn` seconds (negative: already expired). */
  async token(body: { username?: string; expiresIn?: number } = {}): Promise<string> {
    return (await this.#control<{ token: string }>('POST', 'token', body)).token;
  }
}

export interface Service {
  central: ServiceServer;
  realms: ServiceServer[];
  all: ServiceServer[];
  stop: () => Promise<void>;
}

/** Starts `node tests/service/server.mjs` on free ports; it also ends when this process goes. */
export async function startService({ realms = 2 } = {}): Promise<Service> {
  if (!existsSync(`${SERVICE_DIR}/node_modules`)) {
    throw new Error(`${SERVICE_DIR}/node_modules is missing: run scripts/setup (or npm ci in tests/service)`);
  }
  const args = [SERVICE_SCRIPT, '--central', '0', ...Array.from({ length: realms }, () => ['--realm', '0']).flat(), '--exit-with-stdin'];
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
