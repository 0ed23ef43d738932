import { createHookSlots } from '../lib/hookSlots';

// What the server clients need from the session, installed by the session
// store at start (the clients cannot import the store: the store signs in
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

/** Filled by the session store from the wiring root; signed out until then. */
export const sessionHooks = createHookSlots<SessionAccess>(signedOut);

export function sessionAccess(): SessionAccess {
  return sessionHooks.current();
}
