import { isOfflineStatus, mergeMember, type Member } from './member';

// The member list's entries: every online user over its member record, every
// other member offline, filtered to who can see the channel, then the online
// ones grouped by hoisted role and the offline ones in one group.

export interface MemberEntry extends Member {
  offline: boolean;
}

export interface MemberGroup {
  key: string;
  name: string;
  header: string;
  icon: string | null;
  position: number;
  offline: boolean;
  entries: MemberEntry[];
}

// Entries are kept per source record: records the store left unchanged give
// the same entry object, so the list's rows that did not change are not redrawn.
const onlineEntries = new WeakMap<Member, { member: Member | undefined; entry: MemberEntry }>();
const offlineEntries = new WeakMap<Member, MemberEntry>();

function onlineEntry(u: Member, member: Member | undefined): MemberEntry {
  const kept = onlineEntries.get(u);
  if (kept && kept.member === member) return kept.entry;
  const merged = mergeMember(u, undefined, member);
  const offline = isOfflineStatus(merged.status);
  const entry: MemberEntry = { ...merged, ...(offline ? { status: 'invisible' } : {}), offline };
  onlineEntries.set(u, { member, entry });
  return entry;
}

function offlineEntry(m: Member): MemberEntry {
  let entry = offlineEntries.get(m);
  if (!entry) {
    entry = { ...m, status: 'invisible', offline: true };
    offlineEntries.set(m, entry);
  }
  return entry;
}

/** Online users first (offline when their status reads so), then members not online; only `visible` ids when given. */
export function memberEntries(
  online: readonly Member[],
  members: readonly Member[],
  memberById: ReadonlyMap<string, Member>,
  visible: ReadonlySet<string> | null,
): MemberEntry[] {
  return collectEntries(online, members, memberById, visible, null);
}

/** `memberEntries`; `sources` (when given) gets where each entry comes from: i for online[i], -1 - i for members[i]. */
function collectEntries(
  online: readonly Member[],
  members: readonly Member[],
  memberById: ReadonlyMap<string, Member>,
  visible: ReadonlySet<string> | null,
  sources: number[] | null,
): MemberEntry[] {
  const out: MemberEntry[] = [];
  const seen = new Set<string>();
  for (let i = 0; i < online.length; i++) {
    const u = online[i];
    if (seen.has(u.id)) continue;
    seen.add(u.id);
    if (visible && !visible.has(u.id)) continue;
    out.push(onlineEntry(u, memberById.get(u.id)));
    sources?.push(i);
  }
  for (let i = 0; i < members.length; i++) {
    const m = members[i];
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    if (visible && !visible.has(m.id)) continue;
    out.push(offlineEntry(m));
    sources?.push(-1 - i);
  }
  return out;
}

const MEMBERS_KEY = '\u0000members';

/** The groups in order: hoisted roles by position (highest first), "Members" (-1), then "Offline". */
export function groupMembers(entries: readonly MemberEntry[]): MemberGroup[] {
  const byRole = new Map<string, MemberGroup>();
  const members: MemberGroup = { key: MEMBERS_KEY, name: 'Members', header: '', icon: null, position: -1, offline: false, entries: [] };
  const offline: MemberGroup = { key: '\u0000offline', name: 'Offline', header: '', icon: null, position: -Infinity, offline: true, entries: [] };
  for (const e of entries) {
    if (e.offline) {
      offline.entries.push(e);
      continue;
    }
    const name = typeof e.roleName === 'string' ? e.roleName : '';
    if (e.roleHoist !== true || name === '') {
      members.entries.push(e);
      continue;
    }
    let group = byRole.get(name);
    if (!group) {
      const position = typeof e.rolePosition === 'number' && Number.isFinite(e.rolePosition) ? e.rolePosition : 0;
      group = { key: `role:${name}`, name, header: '', icon: typeof e.roleIcon === 'string' && e.roleIcon !== '' ? e.roleIcon : null, position, offline: false, entries: [] };
      byRole.set(name, group);
    }
    group.entries.push(e);
  }
  if (byRole.size === 0) members.name = 'Online';
  const online = [...byRole.values(), members].filter((g) => g.entries.length > 0);
  // a stable sort keeps first-seen order between equal positions
  online.sort((a, b) => b.position - a.position);
  for (const g of online) g.header = `${g.name} — ${g.entries.length}`;
  offline.header = `Offline - ${offline.entries.length}`;
  return offline.entries.length > 0 ? [...online, offline] : online;
}

/** A row of the member list: a group's header, or the member at `index` of the online list (`online`) or of the members. */
export type LayoutRow = { kind: 'header'; group: MemberGroup } | { kind: 'member'; id: string; online: boolean; index: number };

/** The member list's groups and rows, and the lists they were made from. */
export interface MemberLayout {
  /** headers and who is where; the entries in them are those of when the groups were made (`layoutEntry` gives the current ones) */
  groups: readonly MemberGroup[];
  rows: readonly LayoutRow[];
  online: readonly Member[];
  members: readonly Member[];
  memberById: ReadonlyMap<string, Member>;
  visible: ReadonlySet<string> | null;
}

/** The value an online record's entry has for `key`: its own, else its member record's (as `onlineEntry` merges them). */
function entryField<K extends keyof Member>(u: Member, member: Member | undefined, key: K): Member[K] | undefined {
  return Object.hasOwn(u, key) ? u[key] : member?.[key];
}

/** Whether two records of the same member sort into the same group, with the same header if they come first in it. */
function sameGroupPlace(a: Member, b: Member, member: Member | undefined): boolean {
  return (
    isOfflineStatus(entryField(a, member, 'status')) === isOfflineStatus(entryField(b, member, 'status')) &&
    entryField(a, member, 'roleHoist') === entryField(b, member, 'roleHoist') &&
    entryField(a, member, 'roleName') === entryField(b, member, 'roleName') &&
    entryField(a, member, 'rolePosition') === entryField(b, member, 'rolePosition') &&
    entryField(a, member, 'roleIcon') === entryField(b, member, 'roleIcon')
  );
}

/**
 * The layout of the member list. When only the online list changed and every
 * member in it keeps its place and its group (a presence list that changes
 * statuses, activities or clients), `prev`'s groups and rows are kept and
 * only the lists the rows read their entries from are new: nothing of the
 * size of the realm is made again.
 */
export function layoutMembers(
  prev: MemberLayout | null,
  online: readonly Member[],
  members: readonly Member[],
  memberById: ReadonlyMap<string, Member>,
  visible: ReadonlySet<string> | null,
): MemberLayout {
  if (prev && prev.members === members && prev.memberById === memberById && prev.visible === visible && prev.online.length === online.length) {
    if (prev.online === online) return prev;
    let same = true;
    for (let i = 0; i < online.length && same; i++) {
      const a = prev.online[i];
      const b = online[i];
      same = a === b || (a.id === b.id && sameGroupPlace(a, b, memberById.get(a.id)));
    }
    if (same) return { ...prev, online };
  }
  const sources: number[] = [];
  const entries = collectEntries(online, members, memberById, visible, sources);
  const source = new Map<MemberEntry, number>();
  entries.forEach((e, i) => source.set(e, sources[i]));
  const groups = groupMembers(entries);
  const rows: LayoutRow[] = [];
  for (const group of groups) {
    rows.push({ kind: 'header', group });
    for (const e of group.entries) {
      const at = source.get(e) ?? 0;
      rows.push({ kind: 'member', id: e.id, online: at >= 0, index: at >= 0 ? at : -1 - at });
    }
  }
  return { groups, rows, online, members, memberById, visible };
}

/** The entry a member row of `layout` shows now. */
export function layoutEntry(layout: MemberLayout, row: Extract<LayoutRow, { kind: 'member' }>): MemberEntry {
  return row.online ? onlineEntry(layout.online[row.index], layout.memberById.get(row.id)) : offlineEntry(layout.members[row.index]);
}
