import { create } from 'zustand';
import * as v from 'valibot';
import { createHookSlots } from '../lib/hookSlots';
import { parseReply } from '../lib/schema';

// The user's content and social preferences, kept on the realm in use or,
// without one, on the central server.

export const CONTENT_PREFS_PATH = '/api/profile/content-social-preferences';

/** Any value of a flag reads as on or off, as the realms have always sent them. */
const flag = v.optional(v.pipe(v.unknown(), v.transform(Boolean)), false);
const PrefsReply = v.object({ allowNsfw: flag, nsfwLewds: flag, nsfwBlood: flag, nsfwGore: flag });

export interface ContentPrefs {
  allowNsfw: boolean;
  nsfwLewds: boolean;
  nsfwBlood: boolean;
  nsfwGore: boolean;
}

/**
 * Where the preferences come from. The realm and central clients plug in here;
 * `get` answers the response body and throws on failure.
 */
export interface ContentPrefsSource {
  realmAddress: () => string | null;
  hasRealmSession: () => boolean;
  hasCentralAccount: () => boolean;
  getFromRealm: (path: string) => Promise<unknown>;
  getFromCentral: (path: string) => Promise<unknown>;
}

const noSource: ContentPrefsSource = {
  realmAddress: () => null,
  hasRealmSession: () => false,
  hasCentralAccount: () => false,
  getFromRealm: () => Promise.reject(new Error('no realm client')),
  getFromCentral: () => Promise.reject(new Error('no central client')),
};

/** Where the preferences come from: the server clients, once plugged in. */
export const contentPrefsHooks = createHookSlots<ContentPrefsSource>(noSource);

/** Connects the store to the server clients; answers the undo. */
export function setContentPrefsSource(next: ContentPrefsSource): () => void {
  return contentPrefsHooks.install(next);
}

export interface ContentPrefsState extends ContentPrefs {
  loaded: boolean;
  setPrefs: (prefs: Partial<ContentPrefs>) => void;
  loadPrefs: () => Promise<void>;
}

const PREF_KEYS = ['allowNsfw', 'nsfwLewds', 'nsfwBlood', 'nsfwGore'] as const;

export const useContentPrefsStore = create<ContentPrefsState>()((set) => ({
  allowNsfw: true,
  nsfwLewds: true,
  nsfwBlood: true,
  nsfwGore: true,
  loaded: false,
  setPrefs: (prefs) => {
    const patch: Partial<ContentPrefs> = {};
    for (const key of PREF_KEYS) if (prefs[key] !== undefined) patch[key] = prefs[key];
    set({ ...patch, loaded: true });
  },
  loadPrefs: async () => {
    const from = contentPrefsHooks.current();
    if (!from.hasRealmSession() && !from.hasCentralAccount()) return;
    try {
      const body = from.realmAddress()
        ? await from.getFromRealm(CONTENT_PREFS_PATH)
        : await from.getFromCentral(CONTENT_PREFS_PATH);
      set({ ...parseReply(PrefsReply, body, `GET ${CONTENT_PREFS_PATH}`), loaded: true });
    } catch {
      // failures are ignored: the filters keep their current values
    }
  },
}));
