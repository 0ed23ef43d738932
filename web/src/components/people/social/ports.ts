import { api, createAuthenticatedApi } from '../../../api';
import { useAuthStore } from '../../../auth/store';

// The own profile lives on the central server for a central account, else on the session's realm.

export interface OwnProfilePort {
  central: boolean;
  get: (path: string, query?: Record<string, string>) => Promise<unknown>;
  put: (path: string, body?: unknown) => Promise<unknown>;
  post: (path: string, body?: unknown) => Promise<unknown>;
  del: (path: string) => Promise<unknown>;
}

// the clients speak JSON by default; for a form the browser writes the multipart boundary
const multipart = (body: unknown) => (body instanceof FormData ? { headers: { 'Content-Type': 'multipart/form-data' } } : undefined);

export function ownProfilePort(): OwnProfilePort {
  const central = useAuthStore.getState().user?.accountType === 'central';
  if (central) {
    return {
      central,
      get: async (path, params) => (await createAuthenticatedApi().get(path, { params })).data as unknown,
      put: async (path, body) => (await createAuthenticatedApi().put(path, body)).data as unknown,
      post: async (path, body) => (await createAuthenticatedApi().post(path, body, multipart(body))).data as unknown,
      del: async (path) => (await createAuthenticatedApi().delete(path)).data as unknown,
    };
  }
  return {
    central,
    get: (path, params) => api.get(path, { params }),
    put: (path, body) => api.put(path, body),
    post: (path, body) => api.post(path, body, multipart(body)),
    del: (path) => api.delete(path),
  };
}
