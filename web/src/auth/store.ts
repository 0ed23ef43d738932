import { create } from 'zustand';
import { authApi, centralBareApi, createAuthenticatedApi } from '../api/central';
import { isNoAnswer, readFailure } from '../api/errors';
import { ServerInfoSchema, SessionReplySchema, readRecord } from '../api/schemas';
import { createApi, createRealmClient, currentPageProtocol, normalizeServerUrl } from '../api/realm';
import { sessionHooks } from '../api/session';
import { isDesktop } from '../lib/desktop';
import { createHookSlots } from '../lib/hookSlots';
import { parseReply } from '../lib/schema';
import { readItem, removeItem, writeJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import {
  applyRealmUserFields,
  CentralLoginReply,
  ClaimAdminReply,
  createSessionKeeper,
  decodeJwtClaims,
  isCentralToken,
  isExpired,
  mergeProfile,
  needsAdminOf,
  parseStoredSession,
  readProfileActivity,
  RegisterStartReply,
  storedSessionOf,
  userFromClaims,
  userRecordOf,
  type ProfileActivity,
  type SessionUser,
} from './authRules';
import { AUTH_TEXTS } from './texts';
import { useVersionStore } from '../version/store';

// The session store: who is signed in (a central account, or a local account
// of one realm), the stored session, the sign-in and registration forms'
// requests, and the central token's refresh and expiry.

export type { SessionUser } from './authRules';

/** A realm's "/api/server" reply. */
export interface ServerInfo {
  name?: string;
  description?: string;
  serverIcon?: string | null;
  serverBanner?: string | null;
  mode?: 'mixed' | 'central_only' | 'decentral_only' | string;
  registrationOpen?: boolean;
  mentionAlias?: string;
  welcomeBoardEnabled?: boolean;
  mediaMaxMb?: number;
  [extra: string]: unknown;
}

export interface CentralRegistration {
  pendingId: string;
  qrCode: string;
  manualCode: string;
}

export interface AuthFields {
  serverUrl: string | null;
  serverInfo: ServerInfo | null;
  token: string | null;
  syncKey: string | null;
  user: SessionUser | null;
  isAuthenticated: boolean;
  centralRegPending: CentralRegistration | null;
  error: string | null;
  loading: boolean;
}

export interface AuthActions {
  setServerUrl: (address: string) => Promise<boolean>;
  localLogin: (username: string, password: string) => Promise<boolean>;
  localRegister: (username: string, password: string) => Promise<boolean>;
  centralLogin: (username: string, code: string) => Promise<boolean>;
  centralLoginWithToken: (token: string, id: string, username: string, syncKey: string | null) => void;
  centralRegisterStart: (username: string, captchaToken: string | null) => Promise<boolean>;
  centralRegisterConfirm: (code: string) => Promise<boolean>;
  clearCentralReg: () => void;
  clearError: () => void;
  restoreSession: () => Promise<void>;
  logout: () => void;
  expireCentralSession: (message?: string) => void;
  disconnect: () => void;
  claimAdmin: (setupToken: string) => Promise<boolean>;
  updateUser: (changes: Partial<SessionUser>) => void;
  setOnboardingCompleted: () => void;
  applyServerAuthRefresh: (update: { serverUrl?: string | null; token?: string | null; user?: unknown }) => void;
}

export type AuthState = AuthFields & AuthActions;

const EMPTY: AuthFields = {
  serverUrl: null,
  serverInfo: null,
  token: null,
  syncKey: null,
  user: null,
  isAuthenticated: false,
  centralRegPending: null,
  error: null,
  loading: false,
};

// ---------------------------------------------------------------- hooks filled by other features

type LogoutCallback = (keepServers: boolean) => void | Promise<void>;
type Callback = () => void | Promise<void>;
type ActivityReconciler = (input: { source: string; userId: string | number } & ProfileActivity) => ProfileActivity;

/** The sign-out steps and session updates owned by other features (realm registry, sockets, voice, notes, direct chats, pins). */
export interface AuthHooks {
  /** The realm registry's part of a sign-out (`keepServers` on an expiry). */
  onLogout: LogoutCallback | null;
  onLogoutNotes: Callback | null;
  onLogoutVoice: Callback | null;
  /** A realm handed the session a new token. */
  updateServerToken: ((serverUrl: string, token: string) => void) | null;
  disconnectAllSockets: Callback | null;
  deleteAllDmDatabases: Callback | null;
  clearPinnedItems: Callback | null;
  /** The game-activity feature: which profile activity to keep at sign-in. */
  reconcileActivity: ActivityReconciler | null;
}

export const authHooks = createHookSlots<AuthHooks>({
  onLogout: null,
  onLogoutNotes: null,
  onLogoutVoice: null,
  updateServerToken: null,
  disconnectAllSockets: null,
  deleteAllDmDatabases: null,
  clearPinnedItems: null,
  reconcileActivity: null,
});
const hook = <K extends keyof AuthHooks>(name: K): AuthHooks[K] => authHooks.current()[name];

/** Runs a callback of another feature; its failure never stops a sign-out. */
function runSafely(fn: (() => unknown) | null | undefined): void {
  if (!fn) return;
  try {
    const result = fn();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    // ignored: the sign-out goes on
  }
}

// ---------------------------------------------------------------- store

const TIMEOUT_MS = 10_000;
/** How long a sign-in or registration request may go unanswered before the form says so. */
export const SIGN_IN_WAIT_MS = 20_000;

function saveSession(s: Pick<AuthFields, 'token' | 'user' | 'serverUrl' | 'syncKey'>): void {
  if (!s.token || !s.user) return;
  writeJson(STORAGE_KEYS.session, storedSessionOf({ token: s.token, user: s.user, serverUrl: s.serverUrl, syncKey: s.syncKey }));
}

export const useAuthStore = create<AuthState>()((set, get) => {
  /** Merges the central profile into the signed-in user; failures are ignored. */
  async function mergeCentralProfile(source: string): Promise<void> {
    const userAtStart = get().user;
    try {
      const { data } = await createAuthenticatedApi().get('/api/profile/me');
      const s = get();
      // Signed out or in as someone else meanwhile: the answer is stale.
      if (!s.isAuthenticated || !s.user || s.user.accountType !== 'central' || s.user.id !== userAtStart?.id) return;
      let activity = readProfileActivity(data);
      const reconcileActivity = hook('reconcileActivity');
      if (reconcileActivity) activity = reconcileActivity({ source, userId: s.user.id, ...activity });
      const user = mergeProfile(s.user, data, activity);
      set({ user });
      saveSession({ ...get(), user });
    } catch {
      // the profile is optional at sign-in
    }
  }

  function signInCentral(token: string, id: string, username: string, syncKey: string | null, source: string): void {
    const user: SessionUser = { id, username, accountType: 'central', permissions: 0 };
    set({ token, user, syncKey, isAuthenticated: true, error: null, loading: false });
    saveSession(get());
    void mergeCentralProfile(source);
  }

  function clearSession(): void {
    removeItem(STORAGE_KEYS.session);
    set({ ...EMPTY });
  }

  return {
    ...EMPTY,

    setServerUrl: async (address) => {
      const url = normalizeServerUrl(address);
      set({ loading: true, error: null });
      try {
        const { data } = await createRealmClient(url, null).get('/api/server', { timeout: TIMEOUT_MS });
        const info: ServerInfo = parseReply(ServerInfoSchema, data, 'GET /api/server');
        set({ serverUrl: url, serverInfo: info, loading: false });
        return true;
      } catch {
        const https = currentPageProtocol() === 'https:';
        set({ loading: false, error: https ? AUTH_TEXTS.couldNotConnectHttps : AUTH_TEXTS.couldNotConnect });
        return false;
      }
    },

    localLogin: (username, password) => localAuth('/api/auth/login', username, password, AUTH_TEXTS.loginFailed),
    localRegister: (username, password) => localAuth('/api/auth/register', username, password, AUTH_TEXTS.registrationFailed),

    centralLogin: async (username, code) => {
      set({ loading: true, error: null });
      try {
        const { data } = await authApi.post('/api/login', { username, totpCode: code }, { timeout: SIGN_IN_WAIT_MS });
        const reply = parseReply(CentralLoginReply, data, 'POST /api/login');
        signInCentral(reply.token, reply.user.id, reply.user.username ?? username, reply.syncKey, 'auth:central-login');
        return true;
      } catch (err) {
        const f = readFailure(err);
        set({ loading: false, error: f.error ?? (f.isHttp ? AUTH_TEXTS.invalidCentralLogin : isNoAnswer(err) ? AUTH_TEXTS.noAnswer : AUTH_TEXTS.loginFailed) });
        return false;
      }
    },

    centralLoginWithToken: (token, id, username, syncKey) =>
      signInCentral(token, id, username, syncKey, 'auth:central-login-with-token'),

    centralRegisterStart: async (username, captchaToken) => {
      set({ loading: true, error: null });
      try {
        const body: Record<string, unknown> = { username };
        if (captchaToken) body.captchaToken = captchaToken;
        const { data } = await authApi.post('/api/register/start', body, { timeout: SIGN_IN_WAIT_MS });
        const reply = parseReply(RegisterStartReply, data, 'POST /api/register/start');
        set({
          loading: false,
          centralRegPending: { pendingId: reply.pendingId, qrCode: reply.qrCode, manualCode: reply.manualCode },
        });
        return true;
      } catch (err) {
        set({ loading: false, error: readFailure(err).error ?? (isNoAnswer(err) ? AUTH_TEXTS.noAnswer : AUTH_TEXTS.registrationFailed) });
        return false;
      }
    },

    centralRegisterConfirm: async (code) => {
      const pending = get().centralRegPending;
      if (!pending) return false;
      set({ loading: true, error: null });
      try {
        await authApi.post('/api/register/confirm', { pendingId: pending.pendingId, totpCode: code }, { timeout: SIGN_IN_WAIT_MS });
        set({ loading: false, centralRegPending: null });
        return true;
      } catch (err) {
        const f = readFailure(err);
        set({ loading: false, error: f.error ?? (f.isHttp ? AUTH_TEXTS.invalidTotp : isNoAnswer(err) ? AUTH_TEXTS.noAnswer : AUTH_TEXTS.confirmationFailed) });
        return false;
      }
    },

    clearCentralReg: () => set({ centralRegPending: null }),
    clearError: () => set({ error: null }),

    restoreSession: async () => {
      const stored = parseStoredSession(readItem(STORAGE_KEYS.session));
      if (!stored) return;
      const claims = decodeJwtClaims(stored.token);
      if (!claims) {
        removeItem(STORAGE_KEYS.session);
        return;
      }
      const claimsUser = userFromClaims(claims);
      const central = isCentralToken(claims);

      if (isExpired(claims, Date.now())) {
        if (isDesktop() && central) {
          set({ token: stored.token, user: claimsUser, syncKey: stored.syncKey ?? null, isAuthenticated: true });
          const token = await keeper.refresh({ force: true });
          if (token === null) get().expireCentralSession();
          else void mergeCentralProfile('auth:restore-session');
        } else {
          removeItem(STORAGE_KEYS.session);
        }
        return;
      }

      if (claimsUser.accountType === 'central' && !central) {
        removeItem(STORAGE_KEYS.session);
        set({ ...EMPTY, error: AUTH_TEXTS.sessionInvalid });
        return;
      }

      if (central) {
        set({ token: stored.token, user: claimsUser, syncKey: stored.syncKey ?? null, isAuthenticated: true });
        void mergeCentralProfile('auth:restore-session');
        return;
      }

      const user: SessionUser = { ...claimsUser };
      if (typeof stored.user.onboardingCompleted === 'boolean') user.onboardingCompleted = stored.user.onboardingCompleted;
      const serverUrl = stored.serverUrl ?? null;
      set({ token: stored.token, serverUrl, user, isAuthenticated: true });
      if (serverUrl) {
        try {
          const { data } = await createRealmClient(serverUrl, null).get('/api/server', { timeout: TIMEOUT_MS });
          const info: ServerInfo | null = readRecord(ServerInfoSchema, data, 'realm information');
          if (info && get().serverUrl === serverUrl) set({ serverInfo: info });
        } catch {
          // the realm may be down; its information comes later
        }
      }
    },

    logout: () => {
      runSafely(hook('onLogoutVoice'));
      runSafely(hook('onLogoutNotes'));
      runSafely(hook('disconnectAllSockets'));
      removeItem(STORAGE_KEYS.session);
      runSafely(hook('deleteAllDmDatabases'));
      runSafely(hook('clearPinnedItems'));
      set({ ...EMPTY });
      removeItem(STORAGE_KEYS.servers);
      runSafely(() => hook('onLogout')?.(false));
    },

    expireCentralSession: (message) => {
      runSafely(hook('onLogoutVoice'));
      runSafely(hook('onLogoutNotes'));
      runSafely(hook('disconnectAllSockets'));
      removeItem(STORAGE_KEYS.session);
      runSafely(hook('deleteAllDmDatabases'));
      set({ ...EMPTY, error: message ?? AUTH_TEXTS.sessionExpired });
      runSafely(() => hook('onLogout')?.(true));
    },

    disconnect: () => clearSession(),

    claimAdmin: async (setupToken) => {
      set({ loading: true, error: null });
      try {
        const { data } = await createApi().post('/api/auth/claim-admin', { token: setupToken });
        const reply = parseReply(ClaimAdminReply, data, 'POST /api/auth/claim-admin');
        const s = get();
        if (s.user?.accountType === 'central') {
          const realmUrl = s.serverUrl;
          if (realmUrl) runSafely(() => hook('updateServerToken')?.(realmUrl, reply.token));
          const user = applyRealmUserFields(s.user, reply.user);
          set({ user, loading: false });
          saveSession({ ...get(), user });
        } else {
          const user = reply.user ? ({ accountType: 'local', permissions: 0, ...reply.user } as SessionUser) : s.user;
          set({ token: reply.token, user, loading: false });
          saveSession(get());
        }
        return true;
      } catch (err) {
        const f = readFailure(err);
        let text: string;
        if (!f.isHttp) text = AUTH_TEXTS.claimAdminFailed;
        else if (f.status === 503) text = f.error ?? AUTH_TEXTS.authServerUnreachable;
        else text = f.error ?? AUTH_TEXTS.invalidAdminToken;
        set({ loading: false, error: text });
        return false;
      }
    },

    updateUser: (changes) => {
      const user = get().user;
      if (!user) return;
      set({ user: { ...user, ...changes } });
      saveSession(get());
    },

    setOnboardingCompleted: () => {
      const user = get().user;
      if (user) set({ user: { ...user, onboardingCompleted: true } });
    },

    applyServerAuthRefresh: ({ serverUrl, token, user }) => {
      const s = get();
      if (!s.user) return;
      if (s.user.accountType === 'central') {
        const realmUrl = serverUrl ?? s.serverUrl;
        if (typeof token === 'string' && token !== '' && realmUrl) {
          runSafely(() => hook('updateServerToken')?.(realmUrl, token));
        }
        set({ user: applyRealmUserFields(s.user, user) });
      } else {
        const next: Partial<AuthFields> = {};
        if (typeof token === 'string' && token !== '') next.token = token;
        const fresh = userRecordOf(user);
        if (fresh) next.user = { ...s.user, ...fresh } as SessionUser;
        set(next);
      }
      saveSession(get());
    },
  };

  async function localAuth(path: string, username: string, password: string, fallback: string): Promise<boolean> {
    const serverUrl = get().serverUrl;
    if (!serverUrl) {
      set({ error: fallback });
      return false;
    }
    set({ loading: true, error: null });
    try {
      const { data } = await createRealmClient(serverUrl, null).post(path, { username, password }, { timeout: SIGN_IN_WAIT_MS });
      const reply = parseReply(SessionReplySchema, data, `POST ${path}`);
      const user = { accountType: 'local', permissions: 0, ...reply.user } as SessionUser;
      set({ token: reply.token, user, isAuthenticated: true, loading: false });
      saveSession(get());
      return true;
    } catch (err) {
      set({ loading: false, error: readFailure(err).error ?? (isNoAnswer(err) ? AUTH_TEXTS.noAnswer : fallback) });
      return false;
    }
  }
});

// ---------------------------------------------------------------- refresh and probe

const keeper = createSessionKeeper({
  session: () => {
    const s = useAuthStore.getState();
    return { user: s.user, token: s.token };
  },
  requestRefresh: async (token) =>
    (
      await centralBareApi.post('/api/login/refresh', undefined, {
        headers: { Authorization: `Bearer ${token}` },
        timeout: TIMEOUT_MS,
      })
    ).data,
  probe: async (token) =>
    (await centralBareApi.get('/api/profile/me', { headers: { Authorization: `Bearer ${token}` }, timeout: TIMEOUT_MS })).data,
  applyToken: (token) => {
    useAuthStore.setState({ token });
    saveSession(useAuthStore.getState());
  },
  expire: (message) => useAuthStore.getState().expireCentralSession(message),
  now: () => Date.now(),
});

/** After a failed central request: probes the session and expires it when the server says it is gone. */
export const confirmOrExpireCentralSession = (failure?: unknown): Promise<void> => keeper.confirmOrExpire(failure);

/** Gives the server clients the session's token, realm and refresh; answers the undo. */
export function installSessionAccess(): () => void {
  return sessionHooks.install({
    token: () => useAuthStore.getState().token,
    serverUrl: () => useAuthStore.getState().serverUrl,
    isCentralUser: () => useAuthStore.getState().user?.accountType === 'central',
    refreshCentralSessionIfNeeded: () => keeper.refresh(),
    confirmOrExpireCentralSession: (failure) => keeper.confirmOrExpire(failure),
    noteServerVersion: (version) => useVersionStore.getState().setServerVersion(version),
  });
}

// ---------------------------------------------------------------- for the boot and the gate

let restoring: Promise<void> | null = null;

/** Restores the stored session; runs once per page however often it is called. */
export function restoreSession(): Promise<void> {
  restoring ??= useAuthStore.getState().restoreSession();
  return restoring;
}

export const useIsCentralUser = (): boolean => useAuthStore((s) => s.isAuthenticated && s.user?.accountType === 'central');

/** Realm GET "/api/auth/needs-admin": whether the session's realm has no owner yet (false on failure). */
export async function fetchNeedsAdmin(): Promise<boolean> {
  try {
    const { data } = await createApi().get('/api/auth/needs-admin');
    return needsAdminOf(data);
  } catch {
    return false;
  }
}
