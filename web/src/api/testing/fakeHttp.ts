// Test helpers: an axios adapter that answers from a handler and records every
// request, and a memory-backed Storage for local storage.
import { AxiosError, AxiosHeaders, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';

export interface SeenRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

export interface FakeReply {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  /** Fails without an answer, as a network failure does. */
  network?: boolean;
  /** Waits before answering. */
  delayMs?: number;
}

export type Handler = (req: SeenRequest) => FakeReply | Promise<FakeReply>;

export function fakeServer(handler: Handler) {
  const seen: SeenRequest[] = [];
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(AxiosHeaders.from(config.headers).toJSON())) {
      if (typeof v === 'string') headers[k.toLowerCase()] = v;
    }
    const base = (config.baseURL ?? '').replace(/\/+$/, '');
    const url = /^https?:\/\//.test(config.url ?? '') ? (config.url ?? '') : base + (config.url ?? '');
    let body: unknown = config.data;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        // left as text
      }
    }
    const req: SeenRequest = { method: (config.method ?? 'get').toUpperCase(), url, headers, body };
    seen.push(req);
    const reply = await handler(req);
    if (reply.delayMs) await new Promise((r) => setTimeout(r, reply.delayMs));
    if (reply.network) throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config);
    const response: AxiosResponse = {
      data: reply.body ?? {},
      status: reply.status ?? 200,
      statusText: '',
      headers: new AxiosHeaders(reply.headers ?? {}),
      config,
    };
    if (response.status >= 200 && response.status < 300) return response;
    throw new AxiosError(
      `Request failed with status code ${response.status}`,
      response.status >= 500 ? AxiosError.ERR_BAD_RESPONSE : AxiosError.ERR_BAD_REQUEST,
      config,
      null,
      response,
    );
  };
  return { adapter, seen, paths: () => seen.map((r) => `${r.method} ${new URL(r.url).pathname}`) };
}

/** An HTTP failure as axios reports it, made with the given bearer. */
export function httpFailure(status: number, body: unknown, bearer?: string, url = '/api/x'): AxiosError {
  const headers = new AxiosHeaders();
  if (bearer) headers.set('Authorization', `Bearer ${bearer}`);
  const config = { headers, url } as InternalAxiosRequestConfig;
  return new AxiosError(`Request failed with status code ${status}`, AxiosError.ERR_BAD_REQUEST, config, null, {
    data: body,
    status,
    statusText: '',
    headers: new AxiosHeaders(),
    config,
  });
}

export class MemoryStorage implements Storage {
  #items = new Map<string, string>();
  get length(): number {
    return this.#items.size;
  }
  clear(): void {
    this.#items.clear();
  }
  getItem(key: string): string | null {
    return this.#items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.#items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.#items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.#items.set(key, String(value));
  }
}

/** An unsigned token with the given claims (the client never verifies signatures). */
export function makeToken(claims: Record<string, unknown>): string {
  const b64url = (s: string) => Buffer.from(s).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.sig`;
}

export const HOUR = 3600 * 1000;

/** A central token with `hoursLeft` hours before it expires. */
export const centralToken = (hoursLeft: number, sub = 'c-1', username = 'alice'): string =>
  makeToken({ type: 'central', sub, username, exp: Math.floor((Date.now() + hoursLeft * HOUR) / 1000) });
