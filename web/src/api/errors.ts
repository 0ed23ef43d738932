import { isHttpError } from './http';

// How the client reads a failed request of the central server or a realm.

export interface Failure {
  /** True when the server answered (any status); false for network failures, time-outs and thrown errors. */
  isHttp: boolean;
  status: number | null;
  /** The reply's `error` text, when it carries a non-empty one. */
  error: string | null;
  code: string | null;
  /** The raw `retry-after` header of the reply. */
  retryAfter: string | null;
}

function bodyOf(err: unknown): Record<string, unknown> | null {
  if (!isHttpError(err)) return null;
  const data: unknown = err.response?.data;
  if (typeof data === 'object' && data !== null && !Array.isArray(data)) return data as Record<string, unknown>;
  if (typeof data === 'string' && data.trim().startsWith('{')) {
    try {
      const parsed: unknown = JSON.parse(data);
      if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) return parsed as Record<string, unknown>;
    } catch {
      return null;
    }
  }
  return null;
}

export function readFailure(err: unknown): Failure {
  const response = isHttpError(err) ? err.response : undefined;
  const body = bodyOf(err);
  const error = typeof body?.error === 'string' && body.error.trim() !== '' ? body.error : null;
  const code = typeof body?.code === 'string' ? body.code : null;
  const retry = response?.headers?.['retry-after'];
  return {
    isHttp: response !== undefined,
    status: response?.status ?? null,
    error,
    code,
    retryAfter: typeof retry === 'string' ? retry : typeof retry === 'number' ? String(retry) : null,
  };
}

/** A request that got no answer within its time-out (the request was given one). */
export function isNoAnswer(err: unknown): boolean {
  if (!isHttpError(err) || err.response !== undefined) return false;
  return err.code === 'ECONNABORTED' || err.code === 'ETIMEDOUT';
}

/** The text to show for a failure: the reply's `error`, else `fallback`. */
export function failureText(err: unknown, fallback: string): string {
  return readFailure(err).error ?? fallback;
}

const INVALID_SESSION_TEXTS = new Set(['invalid token', 'no token', 'account not found']);

/** A 401 whose `error`, trimmed and lower-cased, says the session is no longer valid. */
export function isInvalidSessionFailure(err: unknown): boolean {
  const f = readFailure(err);
  return f.status === 401 && f.error !== null && INVALID_SESSION_TEXTS.has(f.error.trim().toLowerCase());
}

/** The central server restarted with a new signing key: every session is void. */
export const AUTH_KEY_ROTATED = 'AUTH_KEY_ROTATED';
export const DM_V2_PARTICIPANT_UNREADY = 'DM_V2_PARTICIPANT_UNREADY';

export function isKeyRotatedFailure(err: unknown): boolean {
  return readFailure(err).code === AUTH_KEY_ROTATED;
}

/** The bearer token the failed request itself carried, or null. */
export function requestBearer(err: unknown): string | null {
  if (!isHttpError(err)) return null;
  const headers = err.config?.headers as { get?: (name: string) => unknown } | Record<string, unknown> | undefined;
  let value: unknown;
  if (headers && typeof (headers as { get?: unknown }).get === 'function') {
    value = (headers as { get: (name: string) => unknown }).get('Authorization');
  } else if (headers) {
    value = (headers as Record<string, unknown>).Authorization ?? (headers as Record<string, unknown>).authorization;
  }
  if (typeof value !== 'string' || !value.startsWith('Bearer ')) return null;
  return value.slice('Bearer '.length);
}

const REMOVED_FROM_REALM = /removed from (this )?server/i;

/** A 403 of a realm's "/api/auth/central": the user was removed from that realm. */
export function isRemovedFromRealmFailure(err: unknown): boolean {
  if (!isHttpError(err)) return false;
  const f = readFailure(err);
  const url = err.config?.url ?? '';
  return f.status === 403 && /\/api\/auth\/central(\?|$)/.test(url) && f.error !== null && REMOVED_FROM_REALM.test(f.error);
}
