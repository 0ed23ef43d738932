import { ALL_PERMISSION_BITS, PERMISSIONS } from './catalogue';

// Tests of permission numbers against masks, channel overwrites and the
// role-view preview. Numbers from the realm arrive as JSON numbers and are
// turned into BigInt before any bit is looked at.

export type PermissionInput = number | bigint | string | null | undefined | unknown;

const TWO_32 = 1n << 32n;

/**
 * A permission value as an unsigned big integer: a non-number or non-finite
 * value gives 0, fractions are cut toward zero, and a negative value is read
 * as its unsigned 32-bit two's-complement form.
 */
export function toPermissionBits(value: PermissionInput): bigint {
  if (typeof value === 'bigint') return value < 0n ? ((value % TWO_32) + TWO_32) % TWO_32 : value;
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0n;
  const whole = BigInt(Math.trunc(value));
  if (whole >= 0n) return whole;
  return ((whole % TWO_32) + TWO_32) % TWO_32;
}

/** False for 0; true with ADMINISTRATOR; else true when every bit of `mask` is set. */
export function hasPermission(permissions: PermissionInput, mask: bigint): boolean {
  const bits = toPermissionBits(permissions);
  if (bits === 0n) return false;
  if ((bits & PERMISSIONS.ADMINISTRATOR) !== 0n) return true;
  return (bits & mask) === mask;
}

/** The channel's effective number when it is a number, else the user's. */
export function hasChannelPermission(userPermissions: PermissionInput, channelEffective: PermissionInput, mask: bigint): boolean {
  return hasPermission(typeof channelEffective === 'number' || typeof channelEffective === 'bigint' ? channelEffective : userPermissions, mask);
}

// ---------------------------------------------------------------- overwrites

export interface PermissionOverwrite {
  target_type: 'role' | 'user';
  target_id: string | number;
  allow: number;
  deny: number;
}

export type OverwriteState = 'inherit' | 'allow' | 'deny';

export function overwriteState(overwrite: PermissionOverwrite | null | undefined, mask: bigint): OverwriteState {
  if (!overwrite || mask === 0n) return 'inherit';
  if ((toPermissionBits(overwrite.allow) & mask) === mask) return 'allow';
  if ((toPermissionBits(overwrite.deny) & mask) === mask) return 'deny';
  return 'inherit';
}

const sameTarget = (o: PermissionOverwrite, type: string, id: string | number) => o.target_type === type && String(o.target_id) === String(id);

export function setOverwriteState(
  overwrites: readonly PermissionOverwrite[],
  targetType: 'role' | 'user',
  targetId: string | number,
  mask: bigint,
  state: OverwriteState,
): PermissionOverwrite[] {
  const current = overwrites.find((o) => sameTarget(o, targetType, targetId));
  let allow = toPermissionBits(current?.allow) & ~mask;
  let deny = toPermissionBits(current?.deny) & ~mask;
  if (state === 'allow') allow |= mask;
  if (state === 'deny') deny |= mask;
  const rest = overwrites.filter((o) => o !== current);
  if (allow === 0n && deny === 0n) return rest;
  const next: PermissionOverwrite = { target_type: targetType, target_id: targetId, allow: Number(allow), deny: Number(deny) };
  if (!current) return [...overwrites, next];
  return overwrites.map((o) => (o === current ? next : o));
}

export function normalizeOverwrites(overwrites: readonly PermissionOverwrite[]): PermissionOverwrite[] {
  return overwrites
    .map((o) => ({ ...o, allow: Number(toPermissionBits(o.allow)), deny: Number(toPermissionBits(o.deny)) }))
    .filter((o) => o.allow !== 0 || o.deny !== 0)
    .sort((a, b) => {
      const ka = `${a.target_type}:${a.target_id}`;
      const kb = `${b.target_type}:${b.target_id}`;
      return ka < kb ? -1 : ka > kb ? 1 : 0;
    });
}

// ---------------------------------------------------------------- role preview

export interface RoleLike {
  id: string | number;
  permissions: number;
  is_default?: number | boolean;
}

/** The default role's bits OR the chosen role's; with ADMINISTRATOR all 49 bits. No overwrites. */
export function previewEffectivePermissions(role: RoleLike | null, roles: readonly RoleLike[]): bigint {
  const base = roles.filter((r) => r.is_default === 1 || r.is_default === true).reduce((acc, r) => acc | toPermissionBits(r.permissions), 0n);
  const bits = base | toPermissionBits(role?.permissions);
  return (bits & PERMISSIONS.ADMINISTRATOR) !== 0n ? ALL_PERMISSION_BITS : bits;
}
