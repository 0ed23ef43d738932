import * as v from 'valibot';
import { isInvalidSessionFailure, isKeyRotatedFailure, requestBearer } from '../api/errors';
import { plainObject, ProfileFieldsSchema, type ProfileFields } from '../api/schemas';
import { readStored } from '../lib/schema';
import { AUTH_TEXTS } from './texts';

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

/** A field whose value of the wrong kind reads as absent. */
const kept = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);

const filled = v.pipe(v.string(), v.nonEmpty());

const StoredSessionSchema = v.pipe(
  plainObject({ token: filled, user: plainObject({}), serverUrl: kept(v.string()), syncKey: kept(v.string()) }),
  v.transform((r): StoredSession => {
    const session: StoredSession = { token: r.token, user: r.user as SessionUser };
    if (r.serverUrl !== undefined) session.serverUrl = r.serverUrl;
    if (r.syncKey !== undefined) session.syncKey = r.syncKey;
    return session;
  }),
);

/** The stored session from its JSON text; anything unreadable counts as none. */
export function parseStoredSession(raw: string | null): StoredSession | null {
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  return readStored(v.nullable(StoredSessionSchema), value, null);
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

export interface ProfileActivity {
  activityType: string | null;
  activityText: string | null;
  activityStartedAt: number | null;
}

const readProfile = (profile: unknown): ProfileFields | null => readStored(v.nullable(ProfileFieldsSchema), profile, null);

/** The central profile's fields merged into the session user; anything but an object leaves the user as it is. */
export function mergeProfile(user: SessionUser, profile: unknown, activity?: ProfileActivity): SessionUser {
  const p = readProfile(profile);
  if (!p) return user;
  const merged: SessionUser = {
    ...user,
    avatar: p.avatar ?? null,
    banner: p.banner ?? null,
    bio: p.bio ?? null,
    status: p.status ? p.status : 'online',
    displayName: p.displayName ?? null,
    customStatusText: p.customStatusText ?? null,
    socialProfileEnabled: p.socialProfileEnabled === true || p.socialProfileEnabled === 1,
    socialProfileConfig: p.socialProfileConfig ?? null,
  };
  const a = activity ?? activityOf(p);
  merged.activityType = a.activityType;
  merged.activityText = a.activityText;
  merged.activityStartedAt = a.activityStartedAt;
  return merged;
}

const activityOf = (p: ProfileFields | null): ProfileActivity => ({
  activityType: p?.activityType ?? null,
  activityText: p?.activityText ?? null,
  activityStartedAt: p?.activityStartedAt ?? null,
});

export function readProfileActivity(profile: unknown): ProfileActivity {
  return activityOf(readProfile(profile));
}

const RealmUserSchema = plainObject({
  id: kept(v.union([v.string(), v.number()])),
  role: kept(v.string()),
  permissions: kept(v.number()),
  isOwner: kept(v.boolean()),
  verified: kept(v.boolean()),
  onboardingCompleted: kept(v.boolean()),
  viewAsRole: v.optional(v.unknown()),
});

/**
 * A realm's fresh user record applied to a central session user: only the
 * realm-side fields, each when of the right type.
 */
export function applyRealmUserFields(user: SessionUser, realmUser: unknown): SessionUser {
  const r = readStored(v.nullable(RealmUserSchema), realmUser, null);
  if (!r) return user;
  const next: SessionUser = { ...user };
  if (r.id !== undefined) next.serverUserId = r.id;
  if (r.role !== undefined) next.role = r.role;
  if (r.permissions !== undefined) next.permissions = r.permissions;
  if (r.isOwner !== undefined) next.isOwner = r.isOwner;
  if (r.verified !== undefined) next.verified = r.verified;
  if (r.onboardingCompleted !== undefined) next.onboardingCompleted = r.onboardingCompleted;
  if (r.viewAsRole !== undefined) next.viewAsRole = r.viewAsRole;
  return next;
}

// ---------------------------------------------------------------- central and realm replies

/** A user id as the central server sends it: a text or a number, read as a text. */
const userId = v.union([filled, v.pipe(v.number(), v.finite(), v.transform(String))]);

/** The central "/api/login" reply: the token, the user (with an id) and, when the account has one, its `syncKey`. */
export const CentralLoginReply = plainObject({
  token: v.string(),
  user: plainObject({ id: userId, username: kept(v.union([v.string(), v.pipe(v.number(), v.transform(String))])) }),
  syncKey: v.optional(v.fallback(v.nullable(v.string()), null), null),
});

/** The central "/api/register/start" reply: the pending registration and its authenticator codes ("" when absent). */
export const RegisterStartReply = plainObject({
  pendingId: v.string(),
  qrCode: v.fallback(v.string(), ''),
  manualCode: v.fallback(v.string(), ''),
});

/** A realm's "/api/auth/claim-admin" reply: the new token and, when sent, the user record. */
export const ClaimAdminReply = plainObject({ token: v.string(), user: kept(plainObject({})) });

/** A user record sent by a realm (its fields are taken as they are), or null for anything but an object. */
export const userRecordOf = (value: unknown): Record<string, unknown> | null => readStored(v.nullable(plainObject({})), value, null);

/** A realm's "/api/auth/me" reply: a fresh token (null when it sends none) and its user record; null for anything but an object. */
export const realmIdentityOf = (reply: unknown): { token: string | null; user?: unknown } | null =>
  readStored(v.nullable(plainObject({ token: v.fallback(v.nullable(v.string()), null), user: v.optional(v.unknown()) })), reply, null);

/** Whether a realm's "/api/auth/needs-admin" reply says it has no owner yet. */
export const needsAdminOf = (reply: unknown): boolean =>
  readStored(v.nullable(plainObject({ needsAdmin: v.literal(true) })), reply, null) !== null;

/** The token of a central "/api/login/refresh" reply, or null when it has none. */
export const refreshedTokenOf = (reply: unknown): string | null =>
  readStored(v.nullable(plainObject({ token: filled })), reply, null)?.token ?? null;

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
        const token = refreshedTokenOf(reply);
        if (token === null) return null;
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

