import * as v from 'valibot';
import { isPlainObject } from '../lib/storage';
import { normaliseSocialConfig, type SocialProfileConfig } from './social';

// A user's profile as the central server or a realm sends it. Every field is
// also read under its snake_case name; fields of the wrong kind read as absent.

export interface ProfileBadge {
  id: string;
  label: string;
  description?: string;
  icon?: string;
  tone?: string;
  awardedAt?: number;
}

export interface Infraction {
  type: string;
  label: string;
  expiresAt: number | null;
}

export interface UserProfile {
  id: string;
  centralId?: string;
  username: string;
  role: string;
  avatar?: string;
  banner?: string;
  bio?: string;
  pronouns?: string;
  isOwner: boolean;
  accountType: string;
  status: string;
  displayName?: string;
  customStatusText?: string;
  socialProfileEnabled: boolean;
  socialProfileConfig: SocialProfileConfig | null;
  activityType?: string;
  activityText?: string;
  activityStartedAt?: number;
  verified: boolean;
  isBot: boolean;
  botId?: string;
  botRequestedScopes: string[];
  centralJoinDate?: number;
  serverJoinDate?: number;
  clients: string[];
  badges: ProfileBadge[];
  ongoingInfractions: Infraction[];
}

const snake = (key: string): string => key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

/** The field under its camelCase name, else its snake_case one (own properties only). */
function field(raw: Record<string, unknown>, key: string): unknown {
  if (Object.hasOwn(raw, key) && raw[key] !== undefined) return raw[key];
  const alt = snake(key);
  return Object.hasOwn(raw, alt) ? raw[alt] : undefined;
}

const textOf = (x: unknown): string | undefined => (typeof x === 'string' ? x : undefined);
const idOf = (x: unknown): string | undefined => (typeof x === 'string' && x !== '' ? x : typeof x === 'number' && Number.isFinite(x) ? String(x) : undefined);
const numberOf = (x: unknown): number | undefined => (typeof x === 'number' && Number.isFinite(x) ? x : typeof x === 'string' && x.trim() !== '' && Number.isFinite(Number(x)) ? Number(x) : undefined);
const flagOf = (x: unknown): boolean => x === true || x === 1;

const BadgeSchema = v.pipe(
  v.custom<Record<string, unknown>>(isPlainObject),
  v.check((b) => typeof b.id === 'string' && typeof b.label === 'string', 'a badge needs a text id and label'),
  v.transform((b): ProfileBadge => {
    const badge: ProfileBadge = { id: b.id as string, label: b.label as string };
    const description = textOf(b.description);
    const icon = textOf(b.icon);
    const tone = textOf(b.tone);
    const awardedAt = numberOf(b.awardedAt ?? b.awarded_at);
    if (description !== undefined) badge.description = description;
    if (icon !== undefined) badge.icon = icon;
    if (tone !== undefined) badge.tone = tone;
    if (awardedAt !== undefined) badge.awardedAt = awardedAt;
    return badge;
  }),
);

function listOf<T>(raw: unknown, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(raw)) return [];
  const out: T[] = [];
  for (const item of raw) {
    const value = read(item);
    if (value !== null) out.push(value);
  }
  return out;
}

function infractionOf(item: unknown): Infraction | null {
  if (!isPlainObject(item)) return null;
  return { type: textOf(item.type) ?? '', label: textOf(item.label) ?? '', expiresAt: numberOf(field(item, 'expiresAt')) ?? null };
}

/**
 * The profile of a reply; anything but an object reads as null. `accountType` is the kind a reply without one is:
 * "local", or "central" for what the central server answers.
 */
export function normaliseProfile(raw: unknown, accountType: 'local' | 'central' = 'local'): UserProfile | null {
  if (!isPlainObject(raw)) return null;
  const f = (key: string) => field(raw, key);
  const profile: UserProfile = {
    id: idOf(f('id')) ?? '',
    username: textOf(f('username')) ?? '',
    role: textOf(f('role')) || 'member',
    isOwner: flagOf(f('isOwner')),
    accountType: textOf(f('accountType')) || accountType,
    status: textOf(f('status')) || 'invisible',
    socialProfileEnabled: flagOf(f('socialProfileEnabled')),
    socialProfileConfig: normaliseSocialConfig(f('socialProfileConfig')),
    verified: f('verified') === true || f('verified') === 1,
    isBot: flagOf(f('isBot')),
    botRequestedScopes: listOf(f('botRequestedScopes'), (s) => (typeof s === 'string' ? s : null)),
    clients: listOf(f('clients'), (s) => (typeof s === 'string' ? s : null)),
    badges: listOf(f('badges'), (b) => {
      const r = v.safeParse(BadgeSchema, b);
      return r.success ? r.output : null;
    }),
    ongoingInfractions: listOf(f('ongoingInfractions'), infractionOf),
  };
  const optionalTexts = ['avatar', 'banner', 'bio', 'pronouns', 'displayName', 'customStatusText', 'activityType', 'activityText'] as const;
  for (const key of optionalTexts) {
    const value = textOf(f(key));
    if (value !== undefined) profile[key] = value;
  }
  const centralId = idOf(f('centralId'));
  if (centralId !== undefined) profile.centralId = centralId;
  const botId = idOf(f('botId'));
  if (botId !== undefined) profile.botId = botId;
  for (const key of ['activityStartedAt', 'centralJoinDate', 'serverJoinDate'] as const) {
    const value = numberOf(f(key));
    if (value !== undefined) profile[key] = value;
  }
  return profile;
}

const isCentral = (p: UserProfile): boolean => p.accountType === 'central';

/** A realm profile of a central account with the user's central profile merged in. */
export function mergeProfiles(realm: UserProfile, central: UserProfile | null): UserProfile {
  if (!central || !isCentral(realm)) return realm;
  const merged: UserProfile = {
    ...realm,
    customStatusText: central.customStatusText,
    socialProfileEnabled: central.socialProfileEnabled,
    socialProfileConfig: central.socialProfileConfig,
    badges: central.badges,
    activityType: central.activityType,
    activityText: central.activityText,
    activityStartedAt: central.activityStartedAt,
    verified: realm.verified || central.verified,
  };
  const displayName = realm.displayName?.trim() ? realm.displayName : central.displayName;
  const bio = central.bio?.trim() ? central.bio : realm.bio;
  const pronouns = realm.pronouns?.trim() ? realm.pronouns : central.pronouns;
  const centralJoinDate = central.centralJoinDate ?? realm.centralJoinDate;
  for (const [key, value] of [['displayName', displayName], ['bio', bio], ['pronouns', pronouns]] as const) {
    if (value === undefined) delete merged[key];
    else merged[key] = value;
  }
  for (const key of ['customStatusText', 'activityType', 'activityText', 'activityStartedAt'] as const) if (merged[key] === undefined) delete merged[key];
  if (centralJoinDate === undefined) delete merged.centralJoinDate;
  else merged.centralJoinDate = centralJoinDate;
  return merged;
}
