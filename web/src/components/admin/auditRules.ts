// The audit log viewer's rules: action categories, the page query, and how
// an entry reads (actor, humanised action, detail rows).

export const AUDIT_CATEGORIES: ReadonlyArray<{ id: string; label: string; types: readonly string[] }> = [
  {
    id: 'member',
    label: 'Member',
    types: ['MEMBER_KICK', 'MEMBER_BAN', 'MEMBER_UNBAN', 'MEMBER_TIMEOUT', 'MEMBER_TIMEOUT_REMOVE', 'MEMBER_JOIN', 'MEMBER_LEAVE', 'MEMBER_NICKNAME_UPDATE', 'MEMBER_ROLES_UPDATE', 'MEMBER_BASE_ROLE_UPDATE', 'MEMBER_VOICE_MUTE', 'MEMBER_VOICE_DISCONNECT', 'MEMBER_VOICE_MOVE'],
  },
  { id: 'message', label: 'Message', types: ['MESSAGE_DELETE'] },
  {
    id: 'channel',
    label: 'Channel',
    types: ['CHANNEL_CREATE', 'CHANNEL_UPDATE', 'CHANNEL_DELETE', 'CHANNEL_OVERWRITE_CREATE', 'CHANNEL_OVERWRITE_UPDATE', 'CHANNEL_OVERWRITE_DELETE', 'CATEGORY_CREATE', 'CATEGORY_UPDATE', 'CATEGORY_DELETE', 'CATEGORY_OVERWRITE_CREATE', 'CATEGORY_OVERWRITE_UPDATE', 'CATEGORY_OVERWRITE_DELETE'],
  },
  { id: 'role', label: 'Role', types: ['ROLE_CREATE', 'ROLE_UPDATE', 'ROLE_DELETE'] },
  {
    id: 'server',
    label: 'Server',
    types: ['SERVER_UPDATE', 'SERVER_ICON_UPDATE', 'SERVER_BANNER_UPDATE', 'MODERATION_SETTINGS_UPDATE', 'TEMPLATE_IMPORT', 'AUDIT_RETENTION_UPDATE', 'theater_youtube_cookies_updated', 'theater_youtube_cookies_cleared'],
  },
  { id: 'invite', label: 'Invite', types: ['INVITE_CREATE', 'INVITE_DELETE'] },
  { id: 'webhook', label: 'Webhook', types: ['WEBHOOK_CREATE', 'WEBHOOK_UPDATE', 'WEBHOOK_DELETE'] },
  { id: 'bot', label: 'Bot', types: ['BOT_CREATE', 'BOT_UPDATE', 'BOT_DELETE', 'BOT_TOKEN_REGENERATE', 'BOT_ENABLE', 'BOT_DISABLE'] },
  { id: 'expression', label: 'Expression', types: ['EXPRESSION_CREATE', 'EXPRESSION_UPDATE', 'EXPRESSION_DELETE'] },
];

export const RETENTION_CHOICES: ReadonlyArray<number | null> = [30, 90, 365, null];

/** "MEMBER_KICK" → "Member Kick", "theater_youtube_cookies_updated" → "Theater Youtube Cookies Updated". */
export const humanize = (constant: string) =>
  constant
    .split('_')
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase())
    .join(' ');

/** The selection after picking a whole category: adds its missing types, or removes them all when all were selected. */
export function toggleCategory(selected: readonly string[], types: readonly string[]): string[] {
  const all = types.every((t) => selected.includes(t));
  if (all) return selected.filter((t) => !types.includes(t));
  return [...selected, ...types.filter((t) => !selected.includes(t))];
}

export const toggleType = (selected: readonly string[], type: string) => (selected.includes(type) ? selected.filter((t) => t !== type) : [...selected, type]);

/** The actions filter's label. */
export const actionsLabel = (selected: readonly string[]) => (selected.length === 0 ? 'All actions' : selected.length === 1 ? humanize(selected[0]) : `${selected.length} actions`);

export interface AuditFilter {
  types: readonly string[];
  actorId: string;
  /** "YYYY-MM-DD" or "" */
  from: string;
  to: string;
}

export const NO_FILTER: AuditFilter = { types: [], actorId: '', from: '', to: '' };

/** Seconds of a local day's start (or its 23:59:59 with `end`); null for text that is not a day. */
export function daySeconds(day: string, end = false): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  const date = end ? new Date(+m[1], +m[2] - 1, +m[3], 23, 59, 59) : new Date(+m[1], +m[2] - 1, +m[3]);
  return Number.isNaN(date.getTime()) ? null : Math.floor(date.getTime() / 1000);
}

/** The query of one page. */
export function auditQuery(filter: AuditFilter, cursor: string | null): URLSearchParams {
  const q = new URLSearchParams({ limit: '50' });
  if (filter.types.length > 0) q.set('action_types', filter.types.join(','));
  if (filter.actorId) q.set('actor_id', filter.actorId);
  const after = daySeconds(filter.from);
  const before = daySeconds(filter.to, true);
  if (after !== null) q.set('after', String(after));
  if (before !== null) q.set('before', String(before));
  if (cursor) q.set('cursor', cursor);
  return q;
}

export interface AuditEntry {
  id: string;
  actorId: string | null;
  action: string;
  at: number;
  details: Record<string, unknown> | null;
}

export interface AuditPage {
  entries: AuditEntry[];
  users: Map<string, { display_name: string | null; username: string | null }>;
  cursor: string | null;
  total: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const idText = (v: unknown) => (typeof v === 'string' && v !== '') || (typeof v === 'number' && Number.isFinite(v)) ? String(v) : null;

function detailsOf(v: unknown): Record<string, unknown> | null {
  if (isObject(v)) return v;
  if (typeof v === 'string' && v.trim().startsWith('{')) {
    try {
      const parsed: unknown = JSON.parse(v);
      return isObject(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }
  return null;
}

/** A page reply: entries {id, actor_id, action_type, created_at (s), details}; entries without an id or action are left out. */
export function readAuditPage(reply: unknown): AuditPage {
  const r = isObject(reply) ? reply : {};
  const logs = Array.isArray(r.logs) ? r.logs : [];
  const entries: AuditEntry[] = [];
  for (const item of logs) {
    if (!isObject(item)) continue;
    const id = idText(item.id);
    const action = typeof item.action_type === 'string' ? item.action_type : null;
    if (id === null || action === null) continue;
    entries.push({ id, actorId: idText(item.actor_id), action, at: typeof item.created_at === 'number' ? item.created_at : 0, details: detailsOf(item.details) });
  }
  const users = new Map<string, { display_name: string | null; username: string | null }>();
  if (isObject(r.users)) {
    for (const [id, u] of Object.entries(r.users)) {
      if (!isObject(u)) continue;
      users.set(id, { display_name: typeof u.display_name === 'string' && u.display_name ? u.display_name : null, username: typeof u.username === 'string' && u.username ? u.username : null });
    }
  }
  return { entries, users, cursor: idText(r.cursor), total: typeof r.total === 'number' ? r.total : entries.length };
}

/** The actor's name: the page's display name, else its username, else the member list's, else the id; "System" without actor. */
export function actorName(actorId: string | null, users: AuditPage['users'], members: ReadonlyMap<string, string>): string {
  if (actorId === null) return 'System';
  const u = users.get(actorId);
  return u?.display_name ?? u?.username ?? members.get(actorId) ?? actorId;
}

const valueText = (v: unknown) => (v === null || v === undefined ? '—' : typeof v === 'object' ? JSON.stringify(v) : String(v));

/** The detail lines of an entry: "Change" for before/after, each `changes` entry under its key, every other key as it is. */
export function detailRows(details: Record<string, unknown> | null): Array<{ label: string; value: string }> {
  if (!details) return [];
  const rows: Array<{ label: string; value: string }> = [];
  if (Object.hasOwn(details, 'before') || Object.hasOwn(details, 'after')) rows.push({ label: 'Change', value: `${valueText(details.before)} → ${valueText(details.after)}` });
  for (const [key, value] of Object.entries(details)) {
    if (key === 'before' || key === 'after') continue;
    if (key === 'changes' && isObject(value)) {
      for (const [field, change] of Object.entries(value)) {
        const c = isObject(change) ? change : { after: change };
        rows.push({ label: humanize(field), value: `${valueText(c.before)} → ${valueText(c.after)}` });
      }
      continue;
    }
    rows.push({ label: humanize(key), value: valueText(value) });
  }
  return rows;
}
