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
  const out: MemberEntry[] = [];
  const seen = new Set<string>();
  for (const u of online) {
    if (seen.has(u.id)) continue;
    seen.add(u.id);
    if (visible && !visible.has(u.id)) continue;
    out.push(onlineEntry(u, memberById.get(u.id)));
  }
  for (const m of members) {
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    if (visible && !visible.has(m.id)) continue;
    out.push(offlineEntry(m));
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
