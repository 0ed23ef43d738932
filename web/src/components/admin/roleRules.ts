import * as v from 'valibot';
import { RoleSchema, readRecordList } from '../../api/schemas';
import { toPermissionBits } from '../../permissions';
import { asList } from './adminRequest';

// The role editor's rules: reading roles, categories and members, the order
// and grouping of the list, member counts, edit copies and the bit toggle.

export type RoleId = string | number;

export interface AdminRole {
  id: RoleId;
  name: string;
  color: string | null;
  permissions: number;
  mentionable: boolean;
  hoist: boolean;
  category_id: RoleId | null;
  position: number;
  is_default: boolean;
  icon: string | null;
  style_type: string;
  style_colors: string | null;
}

export interface RoleCategory {
  id: RoleId;
  name: string;
  position: number;
}

const flag = (value: unknown) => value === true || value === 1 || value === '1';
const idOrNull = (value: unknown): RoleId | null => (typeof value === 'string' && value !== '') || (typeof value === 'number' && Number.isFinite(value)) ? value : null;
const textOrNull = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

export function readRoles(reply: unknown): AdminRole[] {
  return readRecordList(RoleSchema, asList(reply, 'roles'), 'role').map((r) => {
    const raw = r as Record<string, unknown>;
    return {
      id: r.id,
      name: r.name,
      color: textOrNull(r.color),
      permissions: r.permissions,
      mentionable: flag(raw.mentionable),
      hoist: flag(raw.hoist),
      category_id: idOrNull(raw.category_id),
      position: typeof r.position === 'number' ? r.position : 0,
      is_default: flag(r.is_default),
      icon: textOrNull(raw.icon),
      style_type: typeof raw.style_type === 'string' && raw.style_type ? raw.style_type : 'solid',
      style_colors: textOrNull(raw.style_colors),
    };
  });
}

const CategorySchema = v.looseObject({ id: v.union([v.pipe(v.string(), v.nonEmpty()), v.pipe(v.number(), v.finite())]), name: v.optional(v.string(), ''), position: v.optional(v.fallback(v.number(), 0), 0) });

export function readCategories(reply: unknown): RoleCategory[] {
  return readRecordList(CategorySchema, asList(reply, 'categories'), 'role category').map((c) => ({ id: c.id, name: c.name, position: c.position }));
}

/** A member's role ids: `roleIds`, else `role_ids`, else `roles` (ids or {id}); null when it names none of them. */
export function memberRoleIds(member: unknown): string[] | null {
  if (typeof member !== 'object' || member === null) return null;
  const m = member as Record<string, unknown>;
  const list = [m.roleIds, m.role_ids, m.roles].find((x, i) => Array.isArray(x) && Object.hasOwn(m, ['roleIds', 'role_ids', 'roles'][i]));
  if (!Array.isArray(list)) return null;
  return list
    .map((x) => (typeof x === 'object' && x !== null ? (x as Record<string, unknown>).id : x))
    .filter((x): x is string | number => typeof x === 'string' || typeof x === 'number')
    .map(String);
}

/** How many members hold each role (by id as text); members without ids count for the role named like their legacy `role`. */
export function memberCounts(members: readonly unknown[], roles: readonly AdminRole[]): Map<string, number> {
  const counts = new Map<string, number>(roles.map((r) => [String(r.id), 0]));
  const byName = new Map(roles.map((r) => [r.name.toLowerCase(), String(r.id)]));
  for (const member of members) {
    const ids = memberRoleIds(member);
    let held: string[] = ids ?? [];
    if (!ids || ids.length === 0) {
      const legacy = (member as Record<string, unknown> | null)?.role;
      const id = typeof legacy === 'string' ? byName.get(legacy.toLowerCase()) : undefined;
      held = id === undefined ? [] : [id];
    }
    for (const id of new Set(held)) if (counts.has(id)) counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return counts;
}

export interface RoleSection {
  key: string;
  title: string;
  roles: AdminRole[];
}

/** Default roles first, then higher position, then name; filtered by `query`; grouped into sections (empty ones left out). */
export function roleSections(roles: readonly AdminRole[], categories: readonly RoleCategory[], query: string): RoleSection[] {
  const q = query.trim().toLowerCase();
  const ordered = roles
    .filter((r) => !q || r.name.toLowerCase().includes(q))
    .sort((a, b) => Number(b.is_default) - Number(a.is_default) || b.position - a.position || a.name.localeCompare(b.name));
  const cats = [...categories].sort((a, b) => a.position - b.position || a.name.localeCompare(b.name));
  const known = new Set(cats.map((c) => String(c.id)));
  const sections: RoleSection[] = [
    { key: 'default', title: 'Default Role', roles: ordered.filter((r) => r.is_default) },
    ...cats.map((c) => ({ key: `cat-${c.id}`, title: c.name, roles: ordered.filter((r) => !r.is_default && r.category_id !== null && String(r.category_id) === String(c.id)) })),
    { key: 'none', title: 'Uncategorized', roles: ordered.filter((r) => !r.is_default && (r.category_id === null || !known.has(String(r.category_id)))) },
  ];
  return sections.filter((s) => s.roles.length > 0);
}

// ---------------------------------------------------------------- permission bits

export const OVERFLOW_TEXT = 'Permission bit overflow: unable to store this permission value safely.';

/** A stored value whose bits cannot be edited without losing some: a negative number is not a bit set this editor can write back. */
export const permissionsLocked = (permissions: number) => typeof permissions === 'number' && permissions < 0;

/**
 * `permissions` with the bits of `mask` flipped, as a JSON number. A mask of
 * 0 changes nothing; a result beyond 2^53 - 1 is refused with `OVERFLOW_TEXT`.
 */
export function toggleBits(permissions: number, mask: bigint): { value: number } | { error: string } {
  if (mask === 0n) return { value: permissions };
  const next = toPermissionBits(permissions) ^ mask;
  if (next > BigInt(Number.MAX_SAFE_INTEGER)) return { error: OVERFLOW_TEXT };
  return { value: Number(next) };
}

/** A row is on when its mask is not 0 and every bit of it is set. */
export const rowOn = (permissions: number, mask: bigint) => mask !== 0n && (toPermissionBits(permissions) & mask) === mask;

// ---------------------------------------------------------------- edit copies

const EDITED: ReadonlyArray<keyof AdminRole> = ['name', 'color', 'permissions', 'mentionable', 'hoist', 'category_id', 'style_type', 'style_colors'];

export const roleChanged = (role: AdminRole, copy: AdminRole) => EDITED.some((k) => (k === 'category_id' ? String(role[k] ?? '') !== String(copy[k] ?? '') : role[k] !== copy[k]));

/** The body of a role's save. */
export function roleSaveBody(copy: AdminRole) {
  return {
    name: copy.name,
    color: copy.color,
    permissions: copy.permissions,
    mentionable: copy.mentionable,
    hoist: copy.hoist,
    categoryId: copy.category_id,
    style_type: copy.style_type,
    style_colors: copy.style_colors,
  };
}

export const NEW_ROLE_COLOR = '#99AAB5';

// ---------------------------------------------------------------- appearance

export type NameStyle = 'solid' | 'gradient' | 'glow' | 'rgb_flow';
export const NAME_STYLES: ReadonlyArray<{ id: NameStyle; label: string }> = [
  { id: 'solid', label: 'Solid' },
  { id: 'gradient', label: 'Gradient' },
  { id: 'glow', label: 'Glow' },
  { id: 'rgb_flow', label: 'RGB Flow' },
];
export const DEFAULT_STYLE_COLORS: readonly [string, string] = ['#ff0000', '#0000ff'];
const HEX = /^#[0-9a-f]{6}$/i;

export const isTwoColorStyle = (style: string) => style === 'gradient' || style === 'rgb_flow';
export const nameStyleOf = (style: string): NameStyle => (NAME_STYLES.some((s) => s.id === style) ? (style as NameStyle) : 'solid');

/** The two colours of a stored `style_colors`; anything without two colours reads as red and blue. */
export function readStyleColors(stored: string | null): [string, string] {
  try {
    const list: unknown = JSON.parse(stored ?? '');
    if (Array.isArray(list) && list.length >= 2 && HEX.test(String(list[0])) && HEX.test(String(list[1]))) return [String(list[0]), String(list[1])];
  } catch {
    // not JSON: the default pair
  }
  return [...DEFAULT_STYLE_COLORS];
}

export interface Appearance {
  style: NameStyle;
  color: string;
  colors: [string, string];
}

export const appearanceOf = (role: Pick<AdminRole, 'color' | 'style_type' | 'style_colors'>): Appearance => ({
  style: nameStyleOf(role.style_type),
  color: role.color ?? NEW_ROLE_COLOR,
  colors: readStyleColors(role.style_colors),
});

/** The role with an applied appearance: two-colour styles keep both (the first is the role's colour), others none. */
export function withAppearance<R extends Pick<AdminRole, 'color' | 'style_type' | 'style_colors'>>(role: R, a: Appearance): R {
  const two = isTwoColorStyle(a.style);
  return { ...role, color: two ? a.colors[0] : a.color, style_type: a.style, style_colors: two ? JSON.stringify(a.colors) : null };
}

/** How a name looks in this style (for the preview and the role list). */
export function nameStyleCss(a: Appearance): Record<string, string> {
  switch (a.style) {
    case 'gradient':
    case 'rgb_flow':
      return {
        backgroundImage: `linear-gradient(90deg, ${a.colors[0]}, ${a.colors[1]}${a.style === 'rgb_flow' ? `, ${a.colors[0]}` : ''})`,
        backgroundSize: a.style === 'rgb_flow' ? '200% 100%' : '100% 100%',
        WebkitBackgroundClip: 'text',
        backgroundClip: 'text',
        color: 'transparent',
      };
    case 'glow':
      return { color: a.color, textShadow: `0 0 6px ${a.color}` };
    default:
      return { color: a.color };
  }
}
