import * as v from 'valibot';
import { parseReply } from '../../lib/schema';

// The content and social preferences: nine values kept on the central server
// (mirrored to the realm in use) or, for a local account, on the realm alone.
// Every save sends all nine, so they are only saved once they were loaded.

export const CONTENT_SOCIAL_PATH = '/api/profile/content-social-preferences';
export const CONTENT_SOCIAL_EVENT = 'vantoria:content-social-updated';

export const DM_FILTERS = ['all', 'non-friends', 'none'] as const;
export type DmFilter = (typeof DM_FILTERS)[number];

export interface ContentSocialPrefs {
  allowNsfw: boolean;
  nsfwLewds: boolean;
  nsfwBlood: boolean;
  nsfwGore: boolean;
  dmFilter: DmFilter;
  allowDms: boolean;
  frEveryone: boolean;
  frFriendOfFriends: boolean;
  frServerMembers: boolean;
}

export const CONTENT_SOCIAL_DEFAULTS: Readonly<ContentSocialPrefs> = Object.freeze({
  allowNsfw: false,
  nsfwLewds: false,
  nsfwBlood: false,
  nsfwGore: false,
  dmFilter: 'non-friends',
  allowDms: false,
  frEveryone: true,
  frFriendOfFriends: true,
  frServerMembers: true,
});

const flag = (fallback: boolean) => v.optional(v.fallback(v.boolean(), fallback), fallback);
const Reply = v.object({
  allowNsfw: flag(false),
  nsfwLewds: flag(false),
  nsfwBlood: flag(false),
  nsfwGore: flag(false),
  dmFilter: v.optional(v.fallback(v.picklist(DM_FILTERS), 'non-friends'), 'non-friends'),
  allowDms: flag(false),
  frEveryone: flag(true),
  frFriendOfFriends: flag(true),
  frServerMembers: flag(true),
});

/** A reply read into the nine values; missing or unusable fields take their defaults. */
export const readContentSocial = (body: unknown): ContentSocialPrefs => parseReply(Reply, body, `GET ${CONTENT_SOCIAL_PATH}`);

/** Where the preferences live for this session. `get`/`put` answer the reply body and throw on failure. */
export interface ContentSocialServers {
  centralAccount: boolean;
  onRealm: boolean;
  central: { get: (path: string) => Promise<unknown>; put: (path: string, body: unknown) => Promise<unknown> };
  realm: { get: (path: string) => Promise<unknown>; put: (path: string, body: unknown) => Promise<unknown> };
  reloadChannels: () => Promise<void>;
  notify: () => void;
}

/** Reads the preferences; null when there is nowhere to read them from. Throws when the read fails. */
export async function loadContentSocial(s: ContentSocialServers): Promise<ContentSocialPrefs | null> {
  if (s.centralAccount) return readContentSocial(await s.central.get(CONTENT_SOCIAL_PATH));
  if (s.onRealm) return readContentSocial(await s.realm.get(CONTENT_SOCIAL_PATH));
  return null;
}

/**
 * Saves all nine values: to the central server and then the realm in use for
 * a central account, to the realm alone for a local one; then reloads the
 * realm's channels and tells the page. Throws when a write fails.
 */
export async function saveContentSocial(s: ContentSocialServers, prefs: ContentSocialPrefs): Promise<void> {
  const body: ContentSocialPrefs = { ...prefs };
  if (s.centralAccount) {
    await s.central.put(CONTENT_SOCIAL_PATH, body);
    if (s.onRealm) await s.realm.put(CONTENT_SOCIAL_PATH, body);
  } else if (s.onRealm) {
    await s.realm.put(CONTENT_SOCIAL_PATH, body);
  } else {
    return;
  }
  if (s.onRealm) await s.reloadChannels();
  s.notify();
}
