import type { AxiosInstance, AxiosRequestConfig, AxiosResponse } from 'axios';
import { createHookSlots } from '../lib/hookSlots';
import { httpClient, isHttpError } from './http';
import { sessionAccess } from './session';

// Clients of the realms, one per base address. A realm request carries that
// realm's token and no client header.

/**
 * A realm address as the user typed it, in the form used as the realm's key
 * everywhere: trailing "/" removed, "http://" added when there is no scheme
 * ("https://" on an https: page), and "http://" raised to "https://" on an
 * https: page.
 */
export function normalizeServerUrl(input: string, pageProtocol: string = currentPageProtocol()): string {
  const secure = pageProtocol === 'https:';
  let url = input.trim().replace(/\/+$/, '');
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(url)) url = `${secure ? 'https' : 'http'}://${url}`;
  if (secure && /^http:\/\//i.test(url)) url = `https://${url.slice('http://'.length)}`;
  return url;
}

export function currentPageProtocol(): string {
  try {
    return globalThis.location?.protocol ?? '';
  } catch {
    return '';
  }
}

export interface ActiveServer {
  url: string;
  token: string | null;
}

export interface RealmClientHooks {
  /** Installed by the realm registry: the active realm of a central user. */
  activeServer: () => ActiveServer | null;
}

export const realmClientHooks = createHookSlots<RealmClientHooks>({ activeServer: () => null });

function activeServer(): ActiveServer | null {
  try {
    return realmClientHooks.current().activeServer();
  } catch {
    return null;
  }
}

export const APP_VERSION_HEADER = 'x-app-version';

function noteServerVersion(response: AxiosResponse | undefined): void {
  const version: unknown = response?.headers?.[APP_VERSION_HEADER];
  const access = sessionAccess();
  if (typeof version === 'string' && version.trim() !== '' && access.isCentralUser()) {
    access.noteServerVersion(version.trim());
  }
}

/** A client of the realm at `baseUrl` with exactly the given token (none when null). */
export function createRealmClient(baseUrl: string, token: string | null, setup?: (client: AxiosInstance) => void): AxiosInstance {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return httpClient({ baseURL: baseUrl, headers }, setup);
}

/**
 * A client of a realm. Address: the given one, else the session's realm; for
 * a central user without a given token, the active realm (its address when
 * none is given, its token when the address is its own).
 */
export function createApi(address?: string | null, token?: string | null): AxiosInstance {
  const session = sessionAccess();
  const active = session.isCentralUser() && !token ? activeServer() : null;
  const base = address ?? active?.url ?? session.serverUrl();
  let bearer: string | null;
  if (token) bearer = token;
  else if (active && base === active.url) bearer = active.token;
  else bearer = session.token();
  return createRealmClient(base ?? '', bearer, (client) => {
    client.interceptors.response.use(
      (response) => {
        noteServerVersion(response);
        return response;
      },
      (failure: unknown) => {
        noteServerVersion(isHttpError(failure) ? failure.response : undefined);
        throw failure;
      },
    );
  });
}

/** One request each on a fresh `createApi` client, answering the reply body. */
export const api = {
  get: async <T = unknown>(path: string, config?: AxiosRequestConfig): Promise<T> => (await createApi().get<T>(path, config)).data,
  post: async <T = unknown>(path: string, body?: unknown, config?: AxiosRequestConfig): Promise<T> =>
    (await createApi().post<T>(path, body, config)).data,
  put: async <T = unknown>(path: string, body?: unknown, config?: AxiosRequestConfig): Promise<T> =>
    (await createApi().put<T>(path, body, config)).data,
  delete: async <T = unknown>(path: string, config?: AxiosRequestConfig): Promise<T> => (await createApi().delete<T>(path, config)).data,
  patch: async <T = unknown>(path: string, body?: unknown, config?: AxiosRequestConfig): Promise<T> =>
    (await createApi().patch<T>(path, body, config)).data,
};
