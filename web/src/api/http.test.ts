import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AxiosAdapter, AxiosInstance } from 'axios';

// Each case starts from a fresh copy of the module, so the library is not yet
// loaded there (the unit tests' set-up loads it into the shared copy).
async function freshHttp() {
  vi.resetModules();
  return import('./http');
}

function recordingAdapter() {
  const seen: Array<{ url: string | undefined; headers: Record<string, unknown>; data: unknown }> = [];
  const adapter: AxiosAdapter = async (config) => {
    seen.push({ url: config.url, headers: { ...config.headers.toJSON() }, data: config.data });
    return { data: { ok: seen.length }, status: 200, statusText: 'OK', headers: {}, config };
  };
  return { seen, adapter };
}

afterEach(() => {
  vi.resetModules();
});

describe('clients made before the HTTP library loads', () => {
  it('send their requests once it is here, with their settings and interceptors installed once', async () => {
    const http = await freshHttp();
    const { seen, adapter } = recordingAdapter();
    const setup = vi.fn((client: AxiosInstance) => {
      client.defaults.adapter = adapter;
      client.interceptors.request.use((config) => {
        config.headers.set('X-Step', 'set');
        return config;
      });
    });
    const client = http.httpClient({ baseURL: 'http://realm.test', headers: { Authorization: 'Bearer t1' } }, setup);
    expect(http.loadedHttp()).toBeNull();
    expect(setup).not.toHaveBeenCalled();

    const replies = await Promise.all([client.get('/api/a'), client.post('/api/b', { x: 1 }), client({ url: '/api/c', method: 'get' })]);

    expect(replies.map((r) => r.data)).toEqual([{ ok: 1 }, { ok: 2 }, { ok: 3 }]);
    expect(seen.map((r) => r.url)).toEqual(['/api/a', '/api/b', '/api/c']);
    for (const r of seen) expect(r.headers).toMatchObject({ Authorization: 'Bearer t1', 'X-Step': 'set' });
    expect(seen[1].data).toBe('{"x":1}');
    expect(setup).toHaveBeenCalledTimes(1);
    // its settings are reachable now, and are those of the one client made
    expect(client.defaults.baseURL).toBe('http://realm.test');
    expect(client.defaults.adapter).toBe(adapter);
  });

  it('are made when the library arrives, even unused, and their settings are unreachable before', async () => {
    const http = await freshHttp();
    const setup = vi.fn();
    const client = http.httpClient({ baseURL: 'http://central.test' }, setup);
    expect(() => client.defaults).toThrow(/not loaded/);
    expect(() => client.interceptors).toThrow(/not loaded/);

    const library = await http.loadHttp();

    expect(setup).toHaveBeenCalledTimes(1);
    expect(client.defaults.baseURL).toBe('http://central.test');
    expect(client.getUri({ url: '/x' })).toBe('http://central.test/x');
    // later clients are the library's own
    const direct = http.httpClient({ baseURL: 'http://other.test' });
    expect(Object.getPrototypeOf(direct)).toBe(Object.getPrototypeOf(library.create()));
  });
});

describe('isHttpError', () => {
  it('tells the library\u2019s failures from other errors', async () => {
    const http = await freshHttp();
    const library = await http.loadHttp();
    expect(http.isHttpError(new library.AxiosError('failed'))).toBe(true);
    expect(http.isHttpError(new Error('plain'))).toBe(false);
  });
});
