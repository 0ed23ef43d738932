// What the server clients need from the session, installed by the session
// store when it loads (the clients cannot import the store: the store signs in
// through them).

export interface SessionAccess {
  /** Central session: the central token; local session: the realm token. */
  token(): string | null;
  /** Local session: its realm; central session: the active realm. */
  serverUrl(): string | null;
  isCentralUser(): boolean;
  /** A usable central token (refreshed when it runs out soon), or null. */
  refreshCentralSessionIfNeeded(): Promise<string | null>;
  /** Decides whether a failed central request means the session is gone. */
  confirmOrExpireCentralSession(failure?: unknown): Promise<void>;
  /** A realm answered a central user's request with its app version ("x-app-version"). */
  noteServerVersion(version: string): void;
}

const signedOut: SessionAccess = {
  token: () => null,
  serverUrl: () => null,
  isCentralUser: () => false,
  refreshCentralSessionIfNeeded: async () => null,
  confirmOrExpireCentralSession: async () => {},
  noteServerVersion: () => {},
};

let access: SessionAccess = signedOut;

export function setSessionAccess(next: SessionAccess | null): void {
  access = next ?? signedOut;
}

export function sessionAccess(): SessionAccess {
  return access;
}
