import { useEffect, useSyncExternalStore } from 'react';
import { createAuthenticatedApi } from '../api/central';
import { AUTH_BASE } from '../api/config';
import { createApi } from '../api/realm';
import type { ExpressionResolver, ResolvedExpression, ShortcodeToken } from '../markup/expressions';
import { originOf } from '../markup/tokens';
import { emoteChoices, lookupTable, readManifest, type EmoteChoice, type LookupTable } from './manifest';

// Where expression manifests come from, each fetched once per key for the
// page's life (concurrent callers share the request; a failure is
// remembered as "none" and not retried):
// - the realm's own manifest through the realm client, for completion;
// - the signed-in central account's personal manifest, for completion;
// - any realm's and any owner's public manifest, for drawing tokens.

type Loaded<T> = T | 'none';

const values = new Map<string, Loaded<unknown>>();
const inFlight = new Map<string, Promise<void>>();
const listeners = new Set<() => void>();
let version = 0;

function changed(): void {
  version++;
  for (const fn of listeners) fn();
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Starts the load of `key` once; later calls share it. */
function load<T>(key: string, fetcher: () => Promise<T>): Promise<void> {
  if (values.has(key)) return Promise.resolve();
  let pending = inFlight.get(key);
  if (!pending) {
    pending = fetcher()
      .then(
        (value) => void values.set(key, value),
        () => void values.set(key, 'none'),
      )
      .finally(() => {
        inFlight.delete(key);
        changed();
      });
    inFlight.set(key, pending);
  }
  return pending;
}

function loaded<T>(key: string): T | null {
  const v = values.get(key);
  return v === undefined || v === 'none' ? null : (v as T);
}

export const centralOrigin = (): string | null => originOf(AUTH_BASE);

async function publicManifest(address: string, base: string): Promise<LookupTable> {
  const reply = await fetch(address, { credentials: 'omit' });
  if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
  return lookupTable(readManifest(await reply.json()), base);
}

/** A realm's public name table (by origin); null until it arrives or when it failed. */
export function publicRealmTable(origin: string): LookupTable | null {
  const key = `public-realm:${origin}`;
  void load(key, () => publicManifest(`${origin}/api/expressions/manifest`, origin));
  return loaded<LookupTable>(key);
}

/** An owner's public personal name table; null until it arrives or when it failed. */
export function publicPersonalTable(central: string, ownerId: string): LookupTable | null {
  const key = `public-personal:${central}:${ownerId}`;
  void load(key, () => publicManifest(`${central}/api/profile/${encodeURIComponent(ownerId)}/personal-expressions/manifest`, central));
  return loaded<LookupTable>(key);
}

/** Starts (once) the load of the realm's emotes through its client. */
export function loadRealmEmotes(realmUrl: string): Promise<void> {
  return load(`realm:${realmUrl}`, async () => emoteChoices(readManifest((await createApi(realmUrl).get('/api/expressions/manifest')).data), realmUrl));
}

/** Starts (once) the load of the signed-in central account's personal emotes. */
export function loadPersonalEmotes(userId: string): Promise<void> {
  return load(`personal:${userId}`, async () => {
    const data = (await createAuthenticatedApi().get('/api/profile/personal-expressions/manifest')).data;
    return emoteChoices(readManifest(data), AUTH_BASE).map((e) => ({ ...e, ownerId: e.ownerId ?? userId }));
  });
}

const NONE: EmoteChoice[] = [];

/**
 * The emotes the composer offers: the realm's, and the personal ones of a
 * central account (pass its id, else null). Loads start on first use.
 */
export function useEmoteSources(realmUrl: string | null, personalOwner: string | null): { realm: EmoteChoice[]; personal: EmoteChoice[] } {
  useSyncExternalStore(subscribe, () => version);
  useEffect(() => {
    if (realmUrl && originOf(realmUrl) !== centralOrigin()) void loadRealmEmotes(realmUrl);
  }, [realmUrl]);
  useEffect(() => {
    if (personalOwner) void loadPersonalEmotes(personalOwner);
  }, [personalOwner]);
  return {
    realm: (realmUrl && loaded<EmoteChoice[]>(`realm:${realmUrl}`)) || NONE,
    personal: (personalOwner && loaded<EmoteChoice[]>(`personal:${personalOwner}`)) || NONE,
  };
}

function pick(table: LookupTable | null, token: ShortcodeToken): ResolvedExpression | null {
  const entry = table?.get(token.name);
  if (!entry) return null;
  if (token.sticker) return entry.sticker ? { kind: 'sticker', src: entry.sticker, name: token.name } : null;
  if (entry.emote) return { kind: 'emote', src: entry.emote, name: token.name };
  return entry.sticker ? { kind: 'sticker', src: entry.sticker, name: token.name } : null;
}

/**
 * Token to picture: a personal token through its owner's manifest, then the
 * realm the token names (not the central server), else the realm in view.
 */
export function createExpressionResolver(activeRealm: () => string | null): ExpressionResolver {
  return {
    resolve: (token, realmBase) => {
      const central = centralOrigin();
      if (token.ownerId && central) {
        const found = pick(publicPersonalTable(central, token.ownerId), token);
        if (found) return found;
      }
      const realm = token.origin ? originOf(token.origin) : originOf(realmBase ?? activeRealm());
      if (!realm || realm === central) return null;
      return pick(publicRealmTable(realm), token);
    },
    subscribe,
  };
}

/** Tests only: forgets every manifest. */
export function resetExpressionSources(): void {
  values.clear();
  inFlight.clear();
  changed();
}
