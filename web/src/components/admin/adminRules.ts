import { P, hasPermission, type PermissionKey } from '../../permissions';
import type { PermissionInput } from '../../permissions/check';

// Rules of the realm settings modal that do not depend on React: which tabs a
// user sees, and how the settings form turns into the record the realm stores.

export type AdminTabId =
  | 'overview'
  | 'roles'
  | 'members'
  | 'moderation'
  | 'auditLog'
  | 'invites'
  | 'expressions'
  | 'webhooks'
  | 'bots'
  | 'theaterYoutubeCookies'
  | 'welcome'
  | 'template';

export interface AdminTab {
  id: AdminTabId;
  label: string;
  /** shown only to the owner or a user with this right (ADMINISTRATOR passes every right) */
  needs?: PermissionKey;
}

/** Every tab, in the order of the list. */
export const ADMIN_TABS: readonly AdminTab[] = [
  { id: 'overview', label: 'Overview' },
  { id: 'roles', label: 'Roles' },
  { id: 'members', label: 'Members' },
  { id: 'moderation', label: 'Moderation' },
  { id: 'auditLog', label: 'Audit Log', needs: 'VIEW_AUDIT_LOG' },
  { id: 'invites', label: 'Invites' },
  { id: 'expressions', label: 'Expressions' },
  { id: 'webhooks', label: 'Webhooks' },
  { id: 'bots', label: 'Bots', needs: 'MANAGE_BOTS' },
  { id: 'theaterYoutubeCookies', label: 'Theater YT Cookies' },
  { id: 'welcome', label: 'Welcome Board' },
  { id: 'template', label: 'Template Import' },
];

/** The tabs `user` may open, of those in `available`, in list order. */
export function visibleAdminTabs(user: { isOwner: boolean; permissions: PermissionInput }, available: ReadonlySet<AdminTabId>): AdminTab[] {
  return ADMIN_TABS.filter((tab) => available.has(tab.id) && (!tab.needs || user.isOwner || hasPermission(user.permissions, P(tab.needs))));
}

// ---------------------------------------------------------------- overview

export interface RealmSettings {
  name: string;
  description: string;
  registrationOpen: boolean;
  mentionAlias: string;
  mediaMaxMb: number;
  theaterUploadMaxMb: number;
  theaterUploadHardMaxMb: number;
  maxPins: number;
  avatarMaxMb: number;
  serverIcon: string | null;
  serverBanner: string | null;
  maxEmotes: number;
  maxAnimatedEmotes: number;
  maxStickers: number;
  maxAnimatedStickers: number;
  mediaRemoveLimits: boolean;
}

export const DEFAULT_SETTINGS: RealmSettings = {
  name: '',
  description: '',
  registrationOpen: true,
  mentionAlias: '@everyone',
  mediaMaxMb: 50,
  theaterUploadMaxMb: 2048,
  theaterUploadHardMaxMb: 10240,
  maxPins: 300,
  avatarMaxMb: 10,
  serverIcon: null,
  serverBanner: null,
  maxEmotes: 100,
  maxAnimatedEmotes: 50,
  maxStickers: 100,
  maxAnimatedStickers: 50,
  mediaRemoveLimits: false,
};

export const TEXT_LIMITS = { name: 50, description: 200, mentionAlias: 20 } as const;

export type NumberField = 'mediaMaxMb' | 'theaterUploadMaxMb' | 'maxPins' | 'avatarMaxMb' | 'maxEmotes' | 'maxAnimatedEmotes' | 'maxStickers' | 'maxAnimatedStickers';
export const NUMBER_FIELDS: readonly NumberField[] = ['mediaMaxMb', 'theaterUploadMaxMb', 'maxPins', 'avatarMaxMb', 'maxEmotes', 'maxAnimatedEmotes', 'maxStickers', 'maxAnimatedStickers'];

/** The range a number field accepts with these settings (max Infinity: no upper bound). */
export function numberRange(field: NumberField, settings: Pick<RealmSettings, 'mediaRemoveLimits' | 'theaterUploadHardMaxMb'>): { min: number; max: number } {
  switch (field) {
    case 'mediaMaxMb':
      return { min: 1, max: settings.mediaRemoveLimits ? Infinity : 980 };
    case 'theaterUploadMaxMb':
      return { min: 1, max: settings.theaterUploadHardMaxMb };
    case 'maxPins':
      return { min: 50, max: 1000 };
    case 'avatarMaxMb':
      return { min: 1, max: 50 };
    default:
      return { min: 1, max: 500 };
  }
}

/**
 * A typed number: text that is not a whole number gives the field's default,
 * a number outside the field's range is brought to its nearest end.
 */
export function settingNumber(field: NumberField, text: string, settings: Pick<RealmSettings, 'mediaRemoveLimits' | 'theaterUploadHardMaxMb'>): number {
  const trimmed = text.trim();
  const value = /^\d+$/.test(trimmed) ? Number(trimmed) : NaN;
  if (!Number.isSafeInteger(value)) return DEFAULT_SETTINGS[field];
  const { min, max } = numberRange(field, settings);
  return Math.min(max, Math.max(min, value));
}

const pick = <T>(value: unknown, test: (v: unknown) => v is T, fallback: T): T => (test(value) ? value : fallback);
const isString = (v: unknown): v is string => typeof v === 'string';
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const isPath = (v: unknown): v is string | null => v === null || (typeof v === 'string' && v !== '');

/** The realm's settings reply read field by field; what is missing or of another type keeps its default. */
export function readRealmSettings(reply: unknown): RealmSettings {
  const r = typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? (reply as Record<string, unknown>) : {};
  const get = (key: keyof RealmSettings) => (Object.hasOwn(r, key) ? r[key] : undefined);
  const d = DEFAULT_SETTINGS;
  const out: RealmSettings = {
    name: pick(get('name'), isString, d.name),
    description: pick(get('description'), isString, d.description),
    registrationOpen: pick(get('registrationOpen'), isBool, d.registrationOpen),
    mentionAlias: pick(get('mentionAlias'), isString, d.mentionAlias),
    theaterUploadHardMaxMb: pick(get('theaterUploadHardMaxMb'), isCount, d.theaterUploadHardMaxMb),
    serverIcon: pick(get('serverIcon'), isPath, d.serverIcon),
    serverBanner: pick(get('serverBanner'), isPath, d.serverBanner),
    mediaRemoveLimits: pick(get('mediaRemoveLimits'), isBool, d.mediaRemoveLimits),
    mediaMaxMb: d.mediaMaxMb,
    theaterUploadMaxMb: d.theaterUploadMaxMb,
    maxPins: d.maxPins,
    avatarMaxMb: d.avatarMaxMb,
    maxEmotes: d.maxEmotes,
    maxAnimatedEmotes: d.maxAnimatedEmotes,
    maxStickers: d.maxStickers,
    maxAnimatedStickers: d.maxAnimatedStickers,
  };
  for (const field of NUMBER_FIELDS) out[field] = pick(get(field), isCount, d[field]);
  return out;
}

/** The form of the overview tab: number fields as typed. */
export type SettingsForm = Omit<RealmSettings, NumberField> & Record<NumberField, string>;

export function formOf(settings: RealmSettings): SettingsForm {
  const form = { ...settings } as unknown as SettingsForm;
  for (const field of NUMBER_FIELDS) form[field] = String(settings[field]);
  return form;
}

/** The whole record the realm is sent on save. */
export function settingsOfForm(form: SettingsForm): RealmSettings {
  const out = {
    ...form,
    name: form.name.slice(0, TEXT_LIMITS.name),
    description: form.description.slice(0, TEXT_LIMITS.description),
    mentionAlias: form.mentionAlias.slice(0, TEXT_LIMITS.mentionAlias),
  } as unknown as RealmSettings;
  for (const field of NUMBER_FIELDS) out[field] = settingNumber(field, form[field], form);
  return out;
}

/** The hint under the media limit. */
export const mediaLimitHint = (removeLimits: boolean) =>
  removeLimits ? '1+ MB (default 50 MB). MEDIA_REMOVE_LIMITS is enabled, so no 980 MB hard cap is enforced.' : '1-980 MB (default 50 MB)';
