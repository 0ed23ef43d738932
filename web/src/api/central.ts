import type { AxiosInstance, InternalAxiosRequestConfig } from 'axios';
import { isDesktop } from '../lib/desktop';
import { safeUrl } from '../lib/safeUrl';
import { AUTH_BASE } from './config';
import { httpClient } from './http';
import { sessionAccess } from './session';

// Clients of the central server. Every central request names the desktop
// client when the page API exists. `authApi` and `createAuthenticatedApi`
// refresh the session before each request and check it after each failure;
// the refresh and the session probe themselves go out on `centralBareApi`,
// which has neither hook, so that a refresh never waits on itself.

export const CLIENT_HEADER = 'X-Vantoria-Client';

function addClientHeader(config: InternalAxiosRequestConfig): InternalAxiosRequestConfig {
  if (isDesktop()) config.headers.set(CLIENT_HEADER, 'desktop');
  return config;
}

function newCentralClient(token: string | null, withSession: boolean): AxiosInstance {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return httpClient({ baseURL: AUTH_BASE, headers }, (client) => {
    client.interceptors.request.use(addClientHeader);
    if (withSession) installSessionHooks(client);
  });
}

function installSessionHooks(client: AxiosInstance): void {
  client.interceptors.request.use(async (config) => {
    const token = await sessionAccess().refreshCentralSessionIfNeeded();
    if (token) config.headers.set('Authorization', `Bearer ${token}`);
    return config;
  });
  client.interceptors.response.use(undefined, async (failure: unknown) => {
    await sessionAccess().confirmOrExpireCentralSession(failure);
    throw failure;
  });
}

/** The central client with no token of its own. */
export const authApi: AxiosInstance = newCentralClient(null, true);

/** A new central client carrying the current session's token. */
export function createAuthenticatedApi(): AxiosInstance {
  return newCentralClient(sessionAccess().token(), true);
}

/** Only for the session's own refresh and probe: no hooks. */
export const centralBareApi: AxiosInstance = newCentralClient(null, false);

/**
 * A media address from a central reply, made safe to use: paths resolve
 * against `AUTH_BASE`, except "/uploads/" paths, which belong to a realm and
 * are answered as null here (resolve those against the realm).
 */
export function resolveCentralMediaUrl(raw: unknown): string | null {
  if (typeof raw === 'string' && raw.trim().startsWith('/uploads/')) return null;
  return safeUrl(raw, AUTH_BASE);
}
