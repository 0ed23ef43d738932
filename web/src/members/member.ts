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

const SKIP = Symbol('skip');

/** The value to keep for a field of that kind, or SKIP when it is of the wrong kind. */
function valueOf(raw: unknown, kind: Kind): unknown {
  if (kind === 'flag') {
    // realms send 0/1 as often as booleans
    if (typeof raw === 'boolean') return raw;
    if (raw === 0 || raw === 1) return raw === 1;
    return raw === null ? false : SKIP;
  }
  if (raw === null) return null;
  if (kind === 'string') return typeof raw === 'string' ? raw : SKIP;
  if (kind === 'number') {
    if (typeof raw === 'number') return Number.isFinite(raw) ? raw : SKIP;
    if (typeof raw === 'string' && raw.trim() !== '' && Number.isFinite(Number(raw))) return Number(raw);
    return SKIP;
  }
  return Array.isArray(raw) ? raw.filter((c): c is string => typeof c === 'string') : SKIP;
}

/** Whether `valueOf(raw, kind)` would keep a value (without making one). */
function fits(raw: unknown, kind: Kind): boolean {
  if (raw === null) return true;
  if (kind === 'flag') return typeof raw === 'boolean' || raw === 0 || raw === 1;
  if (kind === 'string') return typeof raw === 'string';
  if (kind === 'number') return typeof raw === 'number' ? Number.isFinite(raw) : typeof raw === 'string' && raw.trim() !== '' && Number.isFinite(Number(raw));
  return Array.isArray(raw);
}

/**
 * Whether `readMember(raw)` would give every field: merged over any earlier
 * record, such a record leaves nothing of it, so earlier lists do not matter.
 */
export function coversAllFields(raw: unknown): boolean {
  if (!isPlainObject(raw)) return false;
  for (const [key, kind, snake] of FIELDS) {
    const from = has(raw, key) ? key : snake && has(raw, snake) ? snake : null;
    if (from === null || !fits(raw[from], kind)) return false;
  }
  return true;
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
    const value = valueOf(raw[from], kind);
    if (value !== SKIP) out[key] = value;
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

const sameValue = (x: unknown, y: unknown): boolean =>
  x === y || (Array.isArray(x) && Array.isArray(y) && x.length === y.length && x.every((v, i) => v === y[i]));

// The other list's record each merged record was made over.
const madeOver = new WeakMap<Member, Member | null>();

/**
 * `mergeMember`, answering `earlier` itself when the merge changes nothing:
 * the same other-list record as before and no incoming field that differs.
 * A full list where few members changed then costs no copies.
 */
export function mergeKeeping(incoming: Member, earlier: Member | undefined, other: Member | undefined): Member {
  if (earlier && madeOver.get(earlier) === (other ?? null)) {
    let same = true;
    for (const k in incoming) {
      if (!sameValue((incoming as unknown as Record<string, unknown>)[k], (earlier as unknown as Record<string, unknown>)[k]) || !has(earlier, k)) {
        same = false;
        break;
      }
    }
    if (same) return earlier;
  }
  const merged = mergeMember(incoming, earlier, other);
  const kept = earlier && sameMember(earlier, merged) ? earlier : merged;
  madeOver.set(kept, other ?? null);
  return kept;
}

/** Whether `readMember(raw)` reads and every field it would give is already in `earlier` with the same value. */
function readsAsKept(raw: Record<string, unknown>, earlier: Member): boolean {
  const id = raw.id;
  if ((typeof id !== 'string' || id === '') && (typeof id !== 'number' || !Number.isFinite(id))) return false;
  if (typeof raw.username !== 'string' || String(id) !== earlier.id || raw.username !== earlier.username) return false;
  const kept = earlier as unknown as Record<string, unknown>;
  for (const [key, kind, snake] of FIELDS) {
    const from = has(raw, key) ? key : snake && has(raw, snake) ? snake : null;
    if (from === null) continue;
    const value = valueOf(raw[from], kind);
    if (value !== SKIP && (!has(kept, key) || !sameValue(value, kept[key]))) return false;
  }
  return true;
}

/**
 * `mergeKeeping(readMember(raw), earlier, other)`, without reading the record
 * when the merge keeps `earlier`: a full list where few members changed then
 * makes no new objects. null when the record does not read.
 */
export function mergeRawKeeping(raw: unknown, earlier: Member | undefined, other: Member | undefined): Member | null {
  if (earlier && isPlainObject(raw) && madeOver.get(earlier) === (other ?? null) && readsAsKept(raw, earlier)) return earlier;
  const incoming = readMember(raw);
  return incoming && mergeKeeping(incoming, earlier, other);
}

/** The id `readMember` would give the record, or null when it would not read it. */
export function rawMemberId(raw: unknown): string | null {
  if (!isPlainObject(raw) || typeof raw.username !== 'string') return null;
  const id = raw.id;
  if ((typeof id !== 'string' || id === '') && (typeof id !== 'number' || !Number.isFinite(id))) return null;
  return String(id);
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
