import { WEB_DOMAIN } from '../../markup/inviteRules';
import { memberRoleIds, type AdminRole } from './roleRules';

// Rules of the members and invites tabs.

export interface AdminMember {
  id: string | number;
  username: string;
  avatar: string | null;
  isOwner: boolean;
  /** the legacy realm role text ("admin", "member" ...) */
  role: string | null;
  roleIds: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Members of the admin list; entries without an id or username are left out. */
export function readMembers(list: readonly unknown[]): AdminMember[] {
  const out: AdminMember[] = [];
  for (const item of list) {
    if (!isObject(item)) continue;
    const id = item.id;
    if (!((typeof id === 'string' && id !== '') || (typeof id === 'number' && Number.isFinite(id))) || typeof item.username !== 'string') continue;
    out.push({
      id,
      username: item.username,
      avatar: typeof item.avatar === 'string' && item.avatar ? item.avatar : null,
      isOwner: item.isOwner === true || item.is_owner === true || item.is_owner === 1,
      role: typeof item.role === 'string' ? item.role : null,
      roleIds: memberRoleIds(item) ?? [],
    });
  }
  return out;
}

/** What a search matches members on: their usernames in lower case, in the members' order. */
export const memberSearchKeys = (members: readonly AdminMember[]) => members.map((m) => m.username.toLowerCase());

/** The members whose username holds the search, in any case; `keys`: the members' search keys, made once per list. */
export const filterMembers = (members: readonly AdminMember[], query: string, keys: readonly string[] = memberSearchKeys(members)) => {
  const q = query.trim().toLowerCase();
  return q ? members.filter((_, i) => keys[i].includes(q)) : [...members];
};

/** The member's role ids after one toggle (default roles are never toggled). */
export function toggledRoleIds(member: AdminMember, role: AdminRole): string[] {
  const id = String(role.id);
  return member.roleIds.includes(id) ? member.roleIds.filter((r) => r !== id) : [...member.roleIds, id];
}

// ---------------------------------------------------------------- invites

export interface InviteRow {
  code: string;
  channelName: string | null;
  creator: string;
  uses: number;
  maxUses: number;
  expiresAt: number | null;
}

export function readInvites(list: readonly unknown[]): InviteRow[] {
  const out: InviteRow[] = [];
  for (const item of list) {
    if (!isObject(item) || typeof item.code !== 'string' || item.code === '') continue;
    const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
    out.push({
      code: item.code,
      channelName: typeof item.channel_name === 'string' && item.channel_name ? item.channel_name : null,
      creator: typeof item.creator_username === 'string' ? item.creator_username : '',
      uses: count(item.current_uses),
      maxUses: count(item.max_uses),
      expiresAt: typeof item.expires_at === 'number' && Number.isFinite(item.expires_at) ? item.expires_at : null,
    });
  }
  return out;
}

/** "Never", "Expired", whole days + "d", whole hours + "h", or "<1h". */
export function inviteExpiry(expiresAt: number | null, nowSeconds: number): string {
  if (expiresAt === null) return 'Never';
  const left = expiresAt - nowSeconds;
  if (left <= 0) return 'Expired';
  const days = Math.floor(left / 86_400);
  if (days > 0) return `${days}d`;
  const hours = Math.floor(left / 3_600);
  return hours > 0 ? `${hours}h` : '<1h';
}

export const inviteUses = (row: InviteRow) => `${row.uses} / ${row.maxUses === 0 ? '∞' : row.maxUses}`;

/**
 * The link copied for an invite: on an http(s) page its own origin; inside the
 * program (whose page is on its own scheme) the service's web domain.
 */
export function inviteCopyLink(code: string, pageOrigin: string, webDomain: string = WEB_DOMAIN): string {
  const path = `/invite/${encodeURIComponent(code)}`;
  return /^https?:\/\//i.test(pageOrigin) ? `${pageOrigin}${path}` : `https://${webDomain}${path}`;
}
