import { api, createApi, createAuthenticatedApi } from '../../../api';
import type { ServerPort } from './load';

// The two servers a profile viewer talks to: the central server with the
// user's session, and the realm in view.

export const centralPort = {
  get: async (path: string) => (await createAuthenticatedApi().get(path)).data as unknown,
  post: async (path: string, body?: unknown) => (await createAuthenticatedApi().post(path, body)).data as unknown,
  put: async (path: string, body?: unknown) => (await createAuthenticatedApi().put(path, body)).data as unknown,
  del: async (path: string) => (await createAuthenticatedApi().delete(path)).data as unknown,
} satisfies ServerPort & Record<string, unknown>;

export const realmPort = {
  get: (path: string) => api.get(path),
  post: (path: string, body?: unknown) => api.post(path, body),
  put: (path: string, body?: unknown) => api.put(path, body),
  del: (path: string) => api.delete(path),
} satisfies ServerPort & Record<string, unknown>;

/** A realm of the registry, with its own token. */
export const realmAt = (url: string, token: string) => createApi(url, token);

export const enc = (id: string): string => encodeURIComponent(id);
