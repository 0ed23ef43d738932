import { isPlainObject } from '../lib/storage';

// A realm member as the realm sends it in its user list and presence updates,
// read field by field: a field of the wrong kind is left out, and a field the
// realm did not send stays absent (never undefined), so that overlaying
// records keeps what an update does not name.

export interface Member {
  id: string;
  username: string;
  displayName?: string | null;
  avatar?: string | null;
  accountType?: string | null;
  role?: string | null;
  isOwner?: boolean;
  isBot?: boolean;
  verified?: boolean;
  roleName?: string | null;
  roleHoist?: boolean;
  rolePosition?: number | null;
  roleIcon?: string | null;
  roleColor?: string | null;
  roleStyleType?: string | null;
  roleStyleColors?: string | null;
  status?: string | null;
  customStatusText?: string | null;
  activityType?: string | null;
  activityText?: string | null;
  /** seconds since the epoch */
  activityStartedAt?: number | null;
  clients?: string[] | null;
}

export const PRESENCE_FIELDS = ['status', 'customStatusText', 'activityType', 'activityText', 'activityStartedAt', 'clients'] as const;

type Kind = 'string' | 'boolean' | 'number' | 'flag' | 'strings';

const FIELDS: ReadonlyArray<[keyof Member, Kind, string?]> = [
  ['displayName', 'string'],
  ['avatar', 'string'],
  ['accountType', 'string'],
  ['role', 'string'],
  ['isOwner', 'flag'],
  ['isBot', 'flag'],
  ['verified', 'flag'],
  ['roleName', 'string'],
  ['roleHoist', 'flag'],
  ['rolePosition', 'number'],
  ['roleIcon', 'string'],
  ['roleColor', 'string'],
  ['roleStyleType', 'string'],
  ['roleStyleColors', 'string'],
  ['status', 'string'],
  ['customStatusText', 'string', 'custom_status_text'],
  ['activityType', 'string', 'activity_type'],
  ['activityText', 'string', 'activity_text'],
  ['activityStartedAt', 'number', 'activity_started_at'],
  ['clients', 'strings'],
];

const has = (o: object, k: string) => Object.hasOwn(o, k);

function valueOf(raw: unknown, kind: Kind): { ok: boolean; value?: unknown } {
  if (kind === 'flag') {
    // realms send 0/1 as often as booleans
    if (typeof raw === 'boolean') return { ok: true, value: raw };
    if (raw === 0 || raw === 1) return { ok: true, value: raw === 1 };
    if (raw === null) return { ok: true, value: false };
    return { ok: false };
  }
  if (raw === null) return { ok: true, value: null };
  if (kind === 'string') return typeof raw === 'string' ? { ok: true, value: raw } : { ok: false };
  if (kind === 'number') {
    if (typeof raw === 'number' && Number.isFinite(raw)) return { ok: true, value: raw };
    if (typeof raw === 'string' && raw.trim() !== '' && Number.isFinite(Number(raw))) return { ok: true, value: Number(raw) };
    return { ok: false };
  }
  return Array.isArray(raw) ? { ok: true, value: raw.filter((c): c is string => typeof c === 'string') } : { ok: false };
}

/** A member record, or null without an id and a username. */
export function readMember(raw: unknown): Member | null {
  if (!isPlainObject(raw)) return null;
  const id = raw.id;
  if ((typeof id !== 'string' || id === '') && (typeof id !== 'number' || !Number.isFinite(id))) return null;
  if (typeof raw.username !== 'string') return null;
  const out: Record<string, unknown> = { id: String(id), username: raw.username };
  for (const [key, kind, snake] of FIELDS) {
    const from = has(raw, key) ? key : snake && has(raw, snake) ? snake : null;
    if (from === null) continue;
    const read = valueOf(raw[from], kind);
    if (read.ok) out[key] = read.value;
  }
  return out as unknown as Member;
}

/** The members of a list reply (records that do not fit are left out). */
export function readMemberList(raw: unknown): Member[] {
  if (!Array.isArray(raw)) return [];
  const out: Member[] = [];
  for (const r of raw) {
    const m = readMember(r);
    if (m) out.push(m);
  }
  return out;
}

/**
 * The presence merge: a field the incoming record has (even as null) wins;
 * one it lacks is kept from the earlier record of the same list, else from
 * the record of the other list. Other fields overlay the same way.
 */
export function mergeMember(incoming: Member, earlier?: Member | null, other?: Member | null): Member {
  return { ...other, ...earlier, ...incoming };
}

/** Whether two records hold the same values (so the earlier object can be kept). */
export function sameMember(a: Member, b: Member): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    const x = (a as unknown as Record<string, unknown>)[k];
    const y = (b as unknown as Record<string, unknown>)[k];
    if (x === y) continue;
    if (Array.isArray(x) && Array.isArray(y) && x.length === y.length && x.every((v, i) => v === y[i])) continue;
    return false;
  }
  return true;
}

/** The status as compared: trimmed, lower case; "offline" reads as "invisible"; none is "online". */
export function statusOf(status: string | null | undefined): string {
  const s = typeof status === 'string' ? status.trim().toLowerCase() : '';
  if (s === '') return 'online';
  return s === 'offline' ? 'invisible' : s;
}

export const isOfflineStatus = (status: string | null | undefined): boolean => statusOf(status) === 'invisible';
