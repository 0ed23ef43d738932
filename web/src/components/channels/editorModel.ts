import { PERMISSIONS, overwriteState, setOverwriteState, normalizeOverwrites, toPermissionBits, type OverwriteState, type PermissionOverwrite } from '../../permissions';
import { isPlainObject } from '../../lib/storage';

// The drafts of the channel and category editors: what the realm answers read
// into them, the access lists, the private switch, the Inherit/Allow/Deny
// cycle and what an Apply sends. All bit work goes through the permission
// module's BigInt helpers; numbers leave as exact JSON numbers.

export type TargetType = 'role' | 'user';

export interface RoleEntry {
  id: string | number;
  name: string;
  permissions: number;
  isDefault: boolean;
}

export interface MemberEntry {
  id: string | number;
  name: string;
  isOwner: boolean;
}

export const targetKey = (type: TargetType, id: string | number): string => `${type}:${String(id)}`;

export interface TheaterSettings {
  maxDuration: number;
  openQueuing: boolean;
  autoAdvance: boolean;
  reactions: boolean;
  skipVoting: boolean;
  queueVoting: boolean;
}

export interface ChannelDraft {
  name: string;
  description: string;
  type: string;
  categoryId: string | null;
  allowDisplayName: boolean;
  nsfw: boolean;
  slowmode: number;
  userLimit: number;
  bitrate: number;
  videoQualityMode: string;
  defaultFramerate: number;
  threadAutoArchive: number;
  threadCreationCooldown: number;
  forumLayout: string | null;
  theater: TheaterSettings | null;
  domains: string[];
  overwrites: PermissionOverwrite[];
}

export const SLOWMODE_MAX = 21600;

// ---------------------------------------------------------------- reading replies

const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value)) ? Number(value) : undefined);
const str = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const flag = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : typeof value === 'number' ? value !== 0 : undefined);

/** A key read in camelCase or snake_case (own properties only). */
function either(record: Record<string, unknown>, camel: string): unknown {
  if (Object.hasOwn(record, camel)) return record[camel];
  const snake = camel.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
  return Object.hasOwn(record, snake) ? record[snake] : undefined;
}

/** A list reply given bare or under `key`. */
export function listOf(reply: unknown, key: string): unknown[] {
  if (Array.isArray(reply)) return reply;
  if (isPlainObject(reply) && Array.isArray(reply[key])) return reply[key] as unknown[];
  return [];
}

/** Overwrites from a reply: a bare list or {overwrites}, each in snake_case or camelCase. */
export function readOverwrites(reply: unknown): PermissionOverwrite[] {
  const out: PermissionOverwrite[] = [];
  for (const entry of listOf(reply, 'overwrites')) {
    if (!isPlainObject(entry)) continue;
    const type = either(entry, 'targetType');
    const id = either(entry, 'targetId');
    if (type !== 'role' && type !== 'user') continue;
    if (typeof id !== 'string' && typeof id !== 'number') continue;
    out.push({ target_type: type, target_id: id, allow: Number(toPermissionBits(entry.allow)), deny: Number(toPermissionBits(entry.deny)) });
  }
  return out;
}

export function readRoles(reply: unknown): RoleEntry[] {
  return listOf(reply, 'roles').flatMap((r) => {
    if (!isPlainObject(r) || (typeof r.id !== 'string' && typeof r.id !== 'number')) return [];
    const isDefault = flag(either(r, 'isDefault')) ?? false;
    return [{ id: r.id, name: str(r.name) ?? String(r.id), permissions: num(r.permissions) ?? 0, isDefault }];
  });
}

export function readMembers(reply: unknown): MemberEntry[] {
  return listOf(reply, 'users').flatMap((m) => {
    if (!isPlainObject(m) || (typeof m.id !== 'string' && typeof m.id !== 'number')) return [];
    const name = str(either(m, 'displayName'))?.trim() || str(m.username)?.trim() || 'Unknown User';
    return [{ id: m.id, name, isOwner: flag(either(m, 'isOwner')) ?? false }];
  });
}

/** The realm's theater settings and domains, or null when the reply holds none. */
export function readTheater(reply: unknown): { settings: TheaterSettings; domains: string[] } | null {
  if (!isPlainObject(reply)) return null;
  const s = isPlainObject(reply.settings) ? reply.settings : reply;
  const domains = listOf(reply, 'domains').flatMap((d) => {
    const text = typeof d === 'string' ? d : isPlainObject(d) ? str(d.domain) : undefined;
    return text ? [text] : [];
  });
  return {
    settings: {
      maxDuration: num(s.theater_max_duration_seconds) ?? 14400,
      openQueuing: flag(s.theater_open_queuing) ?? false,
      autoAdvance: flag(s.theater_auto_advance) ?? true,
      reactions: flag(s.theater_reactions_enabled) ?? false,
      skipVoting: flag(s.theater_skip_voting_enabled) ?? false,
      queueVoting: flag(s.theater_queue_voting_enabled) ?? false,
    },
    domains,
  };
}

export const DEFAULT_THEATER: TheaterSettings = { maxDuration: 14400, openQueuing: false, autoAdvance: true, reactions: false, skipVoting: false, queueVoting: false };

export interface ChannelLike {
  name: string;
  description?: string | null;
  type: string;
  category_id: string | null;
  nsfw?: boolean | number;
  slowmode?: number;
  forum_layout?: string | null;
}

/** The draft of a channel from the channel record, its settings, theater settings and overwrites. */
export function channelDraft(channel: ChannelLike, settingsReply: unknown, overwrites: PermissionOverwrite[], theater: ReturnType<typeof readTheater>): ChannelDraft {
  const s = isPlainObject(settingsReply) ? settingsReply : {};
  return {
    name: channel.name,
    description: channel.description ?? '',
    type: channel.type,
    categoryId: channel.category_id ?? null,
    allowDisplayName: /[A-Z\s]/.test(channel.name),
    nsfw: flag(channel.nsfw) ?? false,
    slowmode: num(either(s, 'slowmode')) ?? num(channel.slowmode) ?? 0,
    userLimit: num(either(s, 'userLimit')) ?? 0,
    bitrate: num(either(s, 'bitrate')) ?? 64000,
    videoQualityMode: str(either(s, 'videoQualityMode')) ?? '720p',
    defaultFramerate: num(either(s, 'defaultFramerate')) ?? 60,
    threadAutoArchive: num(either(s, 'threadAutoArchive')) ?? 1440,
    threadCreationCooldown: num(either(s, 'threadCreationCooldown')) ?? 0,
    forumLayout: str(either(s, 'forumLayout')) ?? channel.forum_layout ?? null,
    theater: channel.type === 'theater' ? (theater?.settings ?? { ...DEFAULT_THEATER }) : null,
    domains: theater?.domains ?? [],
    overwrites,
  };
}

// ---------------------------------------------------------------- comparing

/** Equal after dropping empty entries and sorting by type and id, field by field. */
export function sameOverwrites(a: readonly PermissionOverwrite[], b: readonly PermissionOverwrite[]): boolean {
  const x = normalizeOverwrites(a);
  const y = normalizeOverwrites(b);
  return x.length === y.length && x.every((o, i) => o.target_type === y[i].target_type && String(o.target_id) === String(y[i].target_id) && o.allow === y[i].allow && o.deny === y[i].deny);
}

export function channelDraftChanged(loaded: ChannelDraft, draft: ChannelDraft): boolean {
  const { overwrites: lo, domains: ld, ...lr } = loaded;
  const { overwrites: dro, domains: dd, ...dr } = draft;
  return JSON.stringify(lr) !== JSON.stringify(dr) || ld.join('\n') !== dd.join('\n') || !sameOverwrites(lo, dro);
}

// ---------------------------------------------------------------- overwrites

const VIEW = PERMISSIONS.VIEW_CHANNELS;

export const findOverwrite = (overwrites: readonly PermissionOverwrite[], type: TargetType, id: string | number) =>
  overwrites.find((o) => o.target_type === type && String(o.target_id) === String(id));

export const isAdministratorRole = (role: RoleEntry): boolean => (toPermissionBits(role.permissions) & PERMISSIONS.ADMINISTRATOR) !== 0n;

/** The next state of a click: Inherit → Allow → Deny → Inherit. */
export const nextState = (state: OverwriteState): OverwriteState => (state === 'inherit' ? 'allow' : state === 'allow' ? 'deny' : 'inherit');

/** One click on a permission row of a target. */
export function cyclePermission(overwrites: readonly PermissionOverwrite[], type: TargetType, id: string | number, mask: bigint): PermissionOverwrite[] {
  return setOverwriteState(overwrites, type, id, mask, nextState(overwriteState(findOverwrite(overwrites, type, id), mask)));
}

export const defaultRole = (roles: readonly RoleEntry[]) => roles.find((r) => r.isDefault) ?? null;
export const ownerMember = (members: readonly MemberEntry[]) => members.find((m) => m.isOwner) ?? null;

/** Private when the default role's overwrite denies viewing. */
export function isPrivate(overwrites: readonly PermissionOverwrite[], roles: readonly RoleEntry[]): boolean {
  const role = defaultRole(roles);
  return role !== null && overwriteState(findOverwrite(overwrites, 'role', role.id), VIEW) === 'deny';
}

/**
 * On: viewing denied to the default role, allowed to every administrator role
 * and to the owner. Off: viewing back to inherit on every overwrite; those
 * left empty disappear.
 */
export function setPrivate(overwrites: readonly PermissionOverwrite[], on: boolean, roles: readonly RoleEntry[], members: readonly MemberEntry[]): PermissionOverwrite[] {
  let next = [...overwrites];
  if (!on) {
    for (const o of overwrites) next = setOverwriteState(next, o.target_type, o.target_id, VIEW, 'inherit');
    return next;
  }
  const base = defaultRole(roles);
  if (base) next = setOverwriteState(next, 'role', base.id, VIEW, 'deny');
  for (const r of roles) if (!r.isDefault && isAdministratorRole(r)) next = setOverwriteState(next, 'role', r.id, VIEW, 'allow');
  const owner = ownerMember(members);
  if (owner) next = setOverwriteState(next, 'user', owner.id, VIEW, 'allow');
  return next;
}

/** Adding a target: while private it is allowed to view; otherwise nothing changes until a permission is set. */
export function addTarget(overwrites: readonly PermissionOverwrite[], type: TargetType, id: string | number, privateChannel: boolean): PermissionOverwrite[] {
  return privateChannel ? setOverwriteState(overwrites, type, id, VIEW, 'allow') : [...overwrites];
}

export interface AccessRow {
  type: TargetType;
  id: string | number;
  name: string;
  subtitle: string;
  access: boolean;
}

/**
 * The "Roles" and "Members" lists: the default role, administrator roles and
 * roles with overwrites (or added in this draft); the owner and members with
 * overwrites (or added).
 */
export function accessLists(overwrites: readonly PermissionOverwrite[], roles: readonly RoleEntry[], members: readonly MemberEntry[], added: ReadonlySet<string> = new Set()) {
  // one pass over the overwrites: realms have thousands of members
  const byKey = new Map<string, PermissionOverwrite>();
  for (const o of overwrites) if (!byKey.has(targetKey(o.target_type, o.target_id))) byKey.set(targetKey(o.target_type, o.target_id), o);
  const listed = (key: string) => byKey.has(key) || added.has(key);
  const access = (key: string) => overwriteState(byKey.get(key), VIEW) !== 'deny';
  const roleRows: AccessRow[] = [];
  for (const r of roles) {
    const key = targetKey('role', r.id);
    const admin = isAdministratorRole(r);
    if (!r.isDefault && !admin && !listed(key)) continue;
    roleRows.push({ type: 'role', id: r.id, name: r.name, subtitle: r.isDefault ? 'Default members role' : admin ? 'Administrator' : 'Role', access: access(key) });
  }
  const memberRows: AccessRow[] = [];
  for (const m of members) {
    const key = targetKey('user', m.id);
    if (!m.isOwner && !listed(key)) continue;
    memberRows.push({ type: 'user', id: m.id, name: m.name, subtitle: m.isOwner ? 'Server Owner' : 'Member', access: access(key) });
  }
  return { roles: roleRows, members: memberRows };
}

/** Why a target cannot be removed, or null when it can. */
export function removalRefusal(type: TargetType, id: string | number, roles: readonly RoleEntry[], members: readonly MemberEntry[]): string | null {
  if (type === 'role') {
    const role = roles.find((r) => String(r.id) === String(id));
    if (role?.isDefault) return 'Default role cannot be removed.';
    if (role && isAdministratorRole(role)) return `${role.name} role cannot be removed because it has Co-Owner Permissions Enabled.`;
    return null;
  }
  return members.find((m) => String(m.id) === String(id))?.isOwner ? 'Server owner cannot be removed.' : null;
}

/** "X" in the channel editor: the target stays with viewing denied. */
export const removeChannelAccess = (overwrites: readonly PermissionOverwrite[], type: TargetType, id: string | number) => setOverwriteState(overwrites, type, id, VIEW, 'deny');

/** "X" in the category editor: the target's overwrite goes entirely. */
export const removeCategoryAccess = (overwrites: readonly PermissionOverwrite[], type: TargetType, id: string | number) =>
  overwrites.filter((o) => !(o.target_type === type && String(o.target_id) === String(id)));

/** The first target shown: the default role, else the owner, else the first role, else the first member. */
export function firstTarget(roles: readonly RoleEntry[], members: readonly MemberEntry[]): string | null {
  const r = defaultRole(roles);
  if (r) return targetKey('role', r.id);
  const o = ownerMember(members);
  if (o) return targetKey('user', o.id);
  if (roles[0]) return targetKey('role', roles[0].id);
  return members[0] ? targetKey('user', members[0].id) : null;
}

/** A selected target that left the lists falls back to the default role, else the owner, else none. */
export function keepTarget(selected: string | null, rows: { roles: AccessRow[]; members: AccessRow[] }, roles: readonly RoleEntry[], members: readonly MemberEntry[]): string | null {
  const all = [...rows.roles, ...rows.members].map((r) => targetKey(r.type, r.id));
  if (selected && all.includes(selected)) return selected;
  const r = defaultRole(roles);
  if (r) return targetKey('role', r.id);
  const o = ownerMember(members);
  return o ? targetKey('user', o.id) : null;
}

/** The PUT body: the normalised list with exact numbers. */
export function overwritesBody(overwrites: readonly PermissionOverwrite[]) {
  return { overwrites: normalizeOverwrites(overwrites).map((o) => ({ targetType: o.target_type, targetId: o.target_id, allow: o.allow, deny: o.deny })) };
}

// ---------------------------------------------------------------- settings

export const clampSlowmode = (value: number): number => (Number.isFinite(value) ? Math.min(SLOWMODE_MAX, Math.max(0, Math.trunc(value))) : 0);

/** Domain entries are trimmed and lower-cased; empty or repeated ones are not added. */
export function addDomain(domains: readonly string[], input: string): string[] {
  const d = input.trim().toLowerCase();
  return d && !domains.includes(d) ? [...domains, d] : [...domains];
}

export const ARCHIVE_CHOICES = [
  { value: 60, label: '1 Hour' },
  { value: 1440, label: '24 Hours' },
  { value: 4320, label: '3 Days' },
  { value: 10080, label: '7 Days' },
  { value: 0, label: 'Never' },
] as const;

export const MAX_DURATION_CHOICES = [
  { value: 600, label: '10 minutes' },
  { value: 1800, label: '30 minutes' },
  { value: 3600, label: '1 hour' },
  { value: 7200, label: '2 hours' },
  { value: 14400, label: '4 hours' },
  { value: 0, label: 'No limit' },
] as const;

export const archiveLabel = (minutes: number) => ARCHIVE_CHOICES.find((c) => c.value === minutes)?.label ?? `${minutes} minutes`;

/** The "Current Draft:" line. */
export function draftSummary(draft: ChannelDraft, categoryName: string | null): string {
  return [
    categoryName ?? 'Uncategorized',
    draft.slowmode > 0 ? `Slowmode ${draft.slowmode}s` : 'Slowmode Off',
    archiveLabel(draft.threadAutoArchive),
    draft.allowDisplayName ? 'Display-preserving name' : 'Slugified name',
    draft.nsfw ? 'NSFW' : 'SFW',
  ].join(' • ');
}

/** The seven settings of the settings PATCH. */
export function settingsBody(draft: ChannelDraft) {
  return {
    slowmode: clampSlowmode(draft.slowmode),
    userLimit: draft.userLimit,
    bitrate: draft.bitrate,
    videoQualityMode: draft.videoQualityMode,
    defaultFramerate: draft.defaultFramerate,
    threadAutoArchive: draft.threadAutoArchive,
    threadCreationCooldown: draft.threadCreationCooldown,
  };
}

export function channelBody(draft: ChannelDraft) {
  if (draft.type === 'rules') return { name: draft.name, allowDisplayName: true };
  return {
    name: draft.name,
    description: draft.description,
    type: draft.type,
    categoryId: draft.categoryId,
    allowDisplayName: draft.allowDisplayName,
    nsfw: draft.nsfw,
    ...(draft.type === 'forum' ? { forumLayout: draft.forumLayout } : {}),
  };
}

export function theaterBody(t: TheaterSettings) {
  const b = (v: boolean) => (v ? 1 : 0);
  return {
    theater_max_duration_seconds: t.maxDuration,
    theater_open_queuing: b(t.openQueuing),
    theater_auto_advance: b(t.autoAdvance),
    theater_reactions_enabled: b(t.reactions),
    theater_skip_voting_enabled: b(t.skipVoting),
    theater_queue_voting_enabled: b(t.queueVoting),
  };
}

/** Domains to post and to delete to go from what the realm holds to the draft. */
export function domainChanges(held: readonly string[], draft: readonly string[]) {
  return { added: draft.filter((d) => !held.includes(d)), removed: held.filter((d) => !draft.includes(d)) };
}
