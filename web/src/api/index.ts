export { authApi, createAuthenticatedApi, resolveCentralMediaUrl } from './central';
export { api, createApi } from './realm';
export { failureText } from './errors';
