import { create } from 'zustand';
import { createAuthenticatedApi } from '../api/central';
import { readFailure } from '../api/errors';
import { createApi } from '../api/realm';
import { readManifest, type ExpressionManifest } from './manifest';

// The manifests the expression picker shows: each realm's, loaded when its
// source is selected (and again on "Retry"), and the signed-in central
// account's personal set, loaded each time the picker opens.

export type RealmManifestState = { status: 'loading' } | { status: 'data'; manifest: ExpressionManifest } | { status: 'error'; error: string };

export const MANIFEST_LOAD_FAILED = 'Failed to load expressions';

interface PickerManifests {
  realms: Record<string, RealmManifestState>;
  /** null until loaded; an empty manifest after a failure */
  personal: ExpressionManifest | null;
  loadRealm: (url: string, token: string | null) => Promise<void>;
  loadPersonal: () => Promise<void>;
}

const EMPTY = readManifest(null);
// the newest load of each realm wins over an older one still running
const generation = new Map<string, number>();

export const usePickerManifests = create<PickerManifests>()((set) => ({
  realms: {},
  personal: null,

  loadRealm: async (url, token) => {
    const run = (generation.get(url) ?? 0) + 1;
    generation.set(url, run);
    const put = (state: RealmManifestState) => {
      if (generation.get(url) === run) set((s) => ({ realms: { ...s.realms, [url]: state } }));
    };
    put({ status: 'loading' });
    try {
      const reply = await createApi(url, token).get('/api/expressions/manifest');
      put({ status: 'data', manifest: readManifest(reply.data) });
    } catch (err) {
      put({ status: 'error', error: readFailure(err).error ?? MANIFEST_LOAD_FAILED });
    }
  },

  loadPersonal: async () => {
    try {
      const reply = await createAuthenticatedApi().get('/api/profile/personal-expressions/manifest');
      set({ personal: readManifest(reply.data) });
    } catch {
      set({ personal: EMPTY });
    }
  },
}));
