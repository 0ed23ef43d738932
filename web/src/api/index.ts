export { AUTH_BASE, DEFAULT_AUTH_BASE } from './config';
export { authApi, createAuthenticatedApi, resolveCentralMediaUrl, CLIENT_HEADER } from './central';
export { api, createApi, createRealmClient, normalizeServerUrl, realmClientHooks, type ActiveServer, type RealmClientHooks } from './realm';
export {
  AUTH_KEY_ROTATED,
  DM_V2_PARTICIPANT_UNREADY,
  failureText,
  isInvalidSessionFailure,
  isKeyRotatedFailure,
  isRemovedFromRealmFailure,
  readFailure,
  requestBearer,
  type Failure,
} from './errors';
export { isHttpError, loadHttp } from './http';
export { sessionAccess, sessionHooks, type SessionAccess } from './session';
