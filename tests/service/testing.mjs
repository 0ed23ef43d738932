// What the service's own tests share: one service per test file, every
// server reset before each test, and small request helpers.
import { after, beforeEach } from 'node:test';
import { startService } from './server.mjs';

/** Starts a service for this test file; answers it with its central (C) and first realm (R) addresses. */
export async function serviceForTests({ realmPorts = [0] } = {}) {
  const service = await startService({ realmPorts });
  after(() => service.close());
  beforeEach(async () => {
    for (const base of [service.urls.central, ...service.urls.realms]) await fetch(`${base}/__test/reset`, { method: 'POST' });
  });
  return { service, C: service.urls.central, R: service.urls.realms[0] };
}

/** A request with a JSON body. */
export const json = (body, method = 'POST') => ({ method, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });

/** The request with a bearer token added. */
export const bearer = (token, init = { method: 'GET' }) => ({ ...init, headers: { ...init.headers, authorization: `Bearer ${token}` } });

/** Status and JSON body (null when empty) of a request. */
export async function call(url, init) {
  const r = await fetch(url, init);
  const text = await r.text();
  return { status: r.status, body: text ? JSON.parse(text) : null };
}

/** Polls `fn` every `interval` ms until it answers a truthy value (which it answers); throws after `timeout` ms. */
export async function waitFor(fn, { timeout = 5_000, interval = 25, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}
