import { isInvalidSessionFailure, isKeyRotatedFailure, requestBearer } from '../api/errors';
import { AUTH_TEXTS } from './authTexts';

// The session's rules, kept free of the store and of the network so that they
// can be tested on their own: token claims, the stored session, the central
// token's refresh window and single flight, and the session probe.

export type UserId = string | number;

export interface SessionUser {
  id: UserId;
  username: string;
  accountType: 'central' | 'local';
  permissions: number;
  role?: string | null;
  isOwner?: boolean;
  avatar?: string | null;
  banner?: string | null;
  bio?: string | null;
  status?: string;
  displayName?: string | null;
  customStatusText?: string | null;
  socialProfileEnabled?: boolean;
  socialProfileConfig?: unknown;
  activityType?: string | null;
  activityText?: string | null;
  activityStartedAt?: number | null;
  serverUserId?: UserId;
  verified?: boolean;
  onboardingCompleted?: boolean;
  viewAsRole?: unknown;
  [extra: string]: unknown;
}

export type Claims = Record<string, unknown>;

// ---------------------------------------------------------------- claims

/** The claims of a JSON Web Token, decoded but never verified; null when anything fails. */
export function decodeJwtClaims(token: unknown): Claims | null {
  if (typeof token !== 'string') return null;
  const part = token.split('.')[1];
  if (!part) return null;
  try {
    let b64 = part.replace(/-/g, '+').replace(/_/g, '/');
    while (b64.length % 4 !== 0) b64 += '=';
    const binary = atob(b64);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const parsed: unknown = JSON.parse(new TextDecoder().decode(bytes));
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Claims) : null;
  } catch {
    return null;
  }
}

/** `exp` in ms since the epoch, or null when the claims carry none. */
export function expiryMs(claims: Claims | null): number | null {
  const exp = claims?.exp;
  return typeof exp === 'number' && Number.isFinite(exp) ? exp * 1000 : null;
}

export const isCentralToken = (claims: Claims | null): boolean => claims?.type === 'central';

const idOf = (v: unknown): UserId => (typeof v === 'number' || typeof v === 'string' ? v : String(v ?? ''));
const textOf = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));

/** The session user a token's claims describe. */
export function userFromClaims(claims: Claims): SessionUser {
  if (isCentralToken(claims)) {
    return { id: idOf(claims.sub), username: textOf(claims.username), accountType: 'central', permissions: 0 };
  }
  const user: SessionUser = {
    id: idOf(claims.id),
    username: textOf(claims.username),
    accountType: claims.account_type === 'central' ? 'central' : 'local',
    permissions: typeof claims.permissions === 'number' ? claims.permissions : 0,
    role: typeof claims.role === 'string' ? claims.role : null,
    isOwner: claims.is_owner === true,
  };
  return user;
}

// ---------------------------------------------------------------- refresh window

/** A central token is refreshed once no more than this remains. */
export const REFRESH_WINDOW_MS = 48 * 60 * 60 * 1000;

/** True when the token has an `exp` and no more than 48 hours remain. */
export function needsRefresh(token: string, now: number): boolean {
  const exp = expiryMs(decodeJwtClaims(token));
  return exp !== null && exp - now <= REFRESH_WINDOW_MS;
}

export function isExpired(claims: Claims | null, now: number): boolean {
  const exp = expiryMs(claims);
  return exp !== null && exp <= now;
}

// ---------------------------------------------------------------- stored session

export interface StoredSession {
  token: string;
  user: SessionUser;
  serverUrl?: string;
  syncKey?: string;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The stored session from its JSON text; anything unreadable counts as none. */
export function parseStoredSession(raw: string | null): StoredSession | null {
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObject(value) || typeof value.token !== 'string' || value.token === '' || !isObject(value.user)) return null;
  const session: StoredSession = { token: value.token, user: value.user as SessionUser };
  if (typeof value.serverUrl === 'string') session.serverUrl = value.serverUrl;
  if (typeof value.syncKey === 'string') session.syncKey = value.syncKey;
  return session;
}

/**
 * The record to store for a session: a central session keeps `syncKey` and no
 * realm address, a local one its realm address and no `syncKey`.
 */
export function storedSessionOf(s: {
  token: string;
  user: SessionUser;
  serverUrl: string | null;
  syncKey: string | null;
}): StoredSession {
  const record: StoredSession = { token: s.token, user: s.user };
  if (s.user.accountType === 'central') {
    if (s.syncKey) record.syncKey = s.syncKey;
  } else if (s.serverUrl) {
    record.serverUrl = s.serverUrl;
  }
  return record;
}

// ---------------------------------------------------------------- user merges

const pick = (p: Record<string, unknown>, camel: string, snake: string): unknown =>
  p[camel] !== undefined ? p[camel] : p[snake];

export interface ProfileActivity {
  activityType: string | null;
  activityText: string | null;
  activityStartedAt: number | null;
}

/** The central profile's fields merged into the session user. */
export function mergeProfile(user: SessionUser, profile: unknown, activity?: ProfileActivity): SessionUser {
  if (!isObject(profile)) return user;
  const social = pick(profile, 'socialProfileEnabled', 'social_profile_enabled');
  const status = profile.status;
  const displayName = pick(profile, 'displayName', 'display_name');
  const merged: SessionUser = {
    ...user,
    avatar: (profile.avatar as string | null | undefined) ?? null,
    banner: (profile.banner as string | null | undefined) ?? null,
    bio: (profile.bio as string | null | undefined) ?? null,
    status: typeof status === 'string' && status !== '' ? status : 'online',
    displayName: typeof displayName === 'string' ? displayName : null,
    customStatusText: (pick(profile, 'customStatusText', 'custom_status_text') as string | null | undefined) ?? null,
    socialProfileEnabled: social === true || social === 1,
    socialProfileConfig: pick(profile, 'socialProfileConfig', 'social_profile_config') ?? null,
  };
  const a = activity ?? readProfileActivity(profile);
  merged.activityType = a.activityType;
  merged.activityText = a.activityText;
  merged.activityStartedAt = a.activityStartedAt;
  return merged;
}

export function readProfileActivity(profile: unknown): ProfileActivity {
  if (!isObject(profile)) return { activityType: null, activityText: null, activityStartedAt: null };
  const type = pick(profile, 'activityType', 'activity_type');
  const text = pick(profile, 'activityText', 'activity_text');
  const started = pick(profile, 'activityStartedAt', 'activity_started_at');
  return {
    activityType: typeof type === 'string' ? type : null,
    activityText: typeof text === 'string' ? text : null,
    activityStartedAt: typeof started === 'number' && Number.isFinite(started) ? started : null,
  };
}

/**
 * A realm's fresh user record applied to a central session user: only the
 * realm-side fields, each when of the right type.
 */
export function applyRealmUserFields(user: SessionUser, realmUser: unknown): SessionUser {
  if (!isObject(realmUser)) return user;
  const next: SessionUser = { ...user };
  if (typeof realmUser.id === 'string' || typeof realmUser.id === 'number') next.serverUserId = realmUser.id;
  if (typeof realmUser.role === 'string') next.role = realmUser.role;
  if (typeof realmUser.permissions === 'number') next.permissions = realmUser.permissions;
  if (typeof realmUser.isOwner === 'boolean') next.isOwner = realmUser.isOwner;
  if (typeof realmUser.verified === 'boolean') next.verified = realmUser.verified;
  if (typeof realmUser.onboardingCompleted === 'boolean') next.onboardingCompleted = realmUser.onboardingCompleted;
  if ('viewAsRole' in realmUser && realmUser.viewAsRole !== undefined) next.viewAsRole = realmUser.viewAsRole;
  return next;
}

// ---------------------------------------------------------------- form rules

/** The central code field keeps hexadecimal characters only, at most 64. */
export const filterAuthCode = (text: string): string => text.replace(/[^0-9a-fA-F]/g, '').slice(0, 64);

/** Six digits for the authenticator code, or a 64-character backup code. */
export const canSubmitCentralLogin = (username: string, code: string): boolean =>
  username.trim() !== '' && (code.length === 6 || code.length === 64);

/** The registration confirmation field keeps digits only, at most 6. */
export const filterTotpDigits = (text: string): string => text.replace(/\D/g, '').slice(0, 6);

/** The first failing check of a local registration, or null. */
export function localRegistrationError(username: string, password: string, confirm: string): string | null {
  const length = [...username].length;
  if (length < 3 || length > 32) return AUTH_TEXTS.usernameLength;
  if (!/^[A-Za-z0-9_]+$/.test(username)) return AUTH_TEXTS.usernameChars;
  if (password.length < 6) return AUTH_TEXTS.passwordLength;
  if (password !== confirm) return AUTH_TEXTS.passwordsDiffer;
  return null;
}

/** Users who may not claim a realm's ownership: it is theirs already. */
export const isRealmAdmin = (user: SessionUser | null): boolean =>
  !!user && (user.role === 'admin' || user.role === 'owner' || user.isOwner === true);

// ---------------------------------------------------------------- refresh and probe

export interface CentralSessionView {
  user: SessionUser | null;
  token: string | null;
}

export interface SessionKeeperDeps {
  session(): CentralSessionView;
  /** POST "/api/login/refresh" with the given bearer on a client without hooks; answers the reply body. */
  requestRefresh(token: string): Promise<unknown>;
  /** GET "/api/profile/me" with the given bearer on a client without hooks; rejects with the failure. */
  probe(token: string): Promise<unknown>;
  /** A refreshed token replaces the session's and is stored. */
  applyToken(token: string): void;
  expire(message: string): void;
  now(): number;
}

/** At most one probe starts per this many ms. */
export const PROBE_INTERVAL_MS = 5000;

const isCentralSession = (s: CentralSessionView): s is { user: SessionUser; token: string } =>
  s.user?.accountType === 'central' && typeof s.token === 'string' && s.token !== '';

/**
 * The central token's keeper: `refresh` answers a usable token, refreshing it
 * once when 48 hours or less remain (every caller shares the one request);
 * `confirmOrExpire` probes the session after a failure that says it is gone,
 * at most once per 5 s, and expires it when the probe agrees.
 */
export function createSessionKeeper(deps: SessionKeeperDeps) {
  let refreshing: Promise<string | null> | null = null;
  let probing: Promise<void> | null = null;
  let lastProbeStart = Number.NEGATIVE_INFINITY;

  function refresh(options: { force?: boolean } = {}): Promise<string | null> {
    const s = deps.session();
    if (!isCentralSession(s)) return Promise.resolve(null);
    if (!options.force && !needsRefresh(s.token, deps.now())) return Promise.resolve(s.token);
    if (refreshing) return refreshing;
    const sent = s.token;
    refreshing = (async () => {
      try {
        const reply = await deps.requestRefresh(sent);
        const token = isObject(reply) ? reply.token : undefined;
        if (typeof token !== 'string' || token === '') return null;
        // The user may have signed out (or in again) meanwhile: never bring a session back.
        const now = deps.session();
        if (!isCentralSession(now) || now.token !== sent) return null;
        deps.applyToken(token);
        return token;
      } catch {
        return null;
      } finally {
        refreshing = null;
      }
    })();
    return refreshing;
  }

  async function confirmOrExpire(failure?: unknown): Promise<void> {
    const s = deps.session();
    if (!isCentralSession(s)) return;
    if (failure !== undefined) {
      if (!isInvalidSessionFailure(failure)) return;
      if (requestBearer(failure) !== s.token) return; // a request made with an older token
    }
    const now = deps.now();
    if (now - lastProbeStart > PROBE_INTERVAL_MS) {
      lastProbeStart = now;
      const token = s.token;
      const triggerRotated = failure !== undefined && isKeyRotatedFailure(failure);
      const run = (async () => {
        let invalid = false;
        let rotated = triggerRotated;
        try {
          await deps.probe(token);
        } catch (probeFailure) {
          invalid = isInvalidSessionFailure(probeFailure);
          rotated = rotated || isKeyRotatedFailure(probeFailure);
        }
        // Only the session that was probed may be expired by its answer.
        if (invalid && deps.session().token === token) {
          deps.expire(rotated ? AUTH_TEXTS.keyRotated : AUTH_TEXTS.sessionExpired);
        }
      })();
      probing = run;
      try {
        await run;
      } finally {
        if (probing === run) probing = null;
      }
      return;
    }
    if (probing) await probing;
  }

  return { refresh, confirmOrExpire };
}

export type SessionKeeper = ReturnType<typeof createSessionKeeper>;
