import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ChangeEvent, type CSSProperties, type ReactNode } from 'react';
import { Button, Checkbox, FormError } from '../ui';
import { adminGet, adminPost, adminPut, asList, confirmAction, errorText, notify } from './adminRequest';
import { filterMembers, memberSearchKeys, readMembers, toggledRoleIds, type AdminMember } from './memberRules';
import { readRoles, type AdminRole } from './roleRules';
import { fillRowSlots, type RowSlot } from './rowSlots';

async function fetchMembers(): Promise<{ members: AdminMember[]; roles: AdminRole[] }> {
  const [users, roles] = await Promise.all([adminGet('/api/admin/users', 'Failed to load members'), adminGet('/api/admin/roles', 'Failed to load members')]);
  return { members: readMembers(asList(users, 'users')), roles: readRoles(roles) };
}

interface MemberActions {
  toggleRole: (member: AdminMember, role: AdminRole) => void;
  act: (member: AdminMember, kind: 'kick' | 'ban') => void;
}

/** Members with their roles: search, role toggles, kick and ban. */
export function MembersTab() {
  const [data, setData] = useState<{ members: AdminMember[]; roles: AdminRole[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState('');

  const fail = useCallback((err: unknown) => setError(errorText(err, 'Failed to load members')), []);
  const reload = useCallback(() => fetchMembers().then(setData, fail), [fail]);
  useEffect(() => {
    let live = true;
    fetchMembers().then(
      (next) => live && setData(next),
      (err: unknown) => live && fail(err),
    );
    return () => {
      live = false;
    };
  }, [fail]);

  // rows keep the same handlers across renders, so a row redraws only when its member or the roles change
  const latest = useRef<{ roles: AdminRole[]; reload: () => Promise<void> }>({ roles: [], reload: async () => {} });
  useLayoutEffect(() => {
    latest.current = { roles: data?.roles ?? [], reload };
  });
  const actions = useMemo<MemberActions>(
    () => ({
      toggleRole: async (member, role) => {
        const { roles, reload: again } = latest.current;
        const next = toggledRoleIds(member, role).map((id) => roles.find((r) => String(r.id) === id)?.id ?? id);
        try {
          await adminPut(`/api/admin/users/${encodeURIComponent(String(member.id))}/roles`, { roleIds: next }, 'Failed to update roles');
        } catch (err) {
          notify(errorText(err, 'Failed to update roles'));
        }
        await again();
      },
      act: async (member, kind) => {
        const question =
          kind === 'kick' ? `Kick ${member.username}?` : `Are you sure you want to ban ${member.username}? This action can be undone from the moderation section.`;
        if (!confirmAction(question)) return;
        try {
          await adminPost(`/api/admin/users/${encodeURIComponent(String(member.id))}/${kind}`, { reason: '' }, kind === 'kick' ? 'Failed to kick user' : 'Failed to ban user');
          notify(`${member.username} has been ${kind === 'kick' ? 'kicked' : 'banned'}`);
          await latest.current.reload();
        } catch (err) {
          notify(errorText(err, kind === 'kick' ? 'Failed to kick user' : 'Failed to ban user'));
        }
      },
    }),
    [],
  );

  const members = data?.members;
  const roles = data?.roles;
  // the list follows each keystroke in the same frame: filtering is a pass over the names, and the rows
  // already drawn are kept or rewritten in place (see MemberList)
  const searchKeys = useMemo(() => (members ? memberSearchKeys(members) : []), [members]);
  const shown = useMemo(() => (members ? filterMembers(members, query, searchKeys) : []), [members, query, searchKeys]);
  const roleById = useMemo(() => new Map((roles ?? []).map((r) => [String(r.id), r])), [roles]);
  const renderRow = useCallback((m: AdminMember, spare: boolean) => <MemberRow member={m} spare={spare} roles={roles ?? []} roleById={roleById} actions={actions} />, [roles, roleById, actions]);

  if (error) return <FormError error={error} className="rounded border border-danger p-3 text-sm" />;
  if (!data) return <p className="text-sm text-text-hint">Loading...</p>;

  return (
    <div className="flex flex-col gap-3" data-testid="admin-members">
      <p className="text-sm text-text-hint">{`Manage member roles and permissions. ${data.members.length} total members.`}</p>
      <input className="rounded border border-border bg-bg-input px-3 py-2 text-sm" placeholder="Search members" aria-label="Search members" value={query} onChange={(e) => setQuery(e.target.value)} />
      {shown.length === 0 && query.trim() !== '' && <p className="text-sm text-text-hint">{`No members found matching "${query}"`}</p>}
      <MemberList members={shown} query={query} renderRow={renderRow} />
    </div>
  );
}

/** A member with their roles; a `spare` row is a hidden one kept for reuse (see MemberList), named by no test id. */
const MemberRow = memo(function MemberRow({ member: m, spare, roles, roleById, actions }: { member: AdminMember; spare: boolean; roles: AdminRole[]; roleById: Map<string, AdminRole>; actions: MemberActions }) {
  // rows are kept and change member as the search changes: the ticks keep one handler that
  // acts on the member the row shows, so a new member redraws only the ticks that differ
  const shownMember = useRef(m);
  useLayoutEffect(() => {
    shownMember.current = m;
  });
  const toggle = useCallback((role: AdminRole) => void actions.toggleRole(shownMember.current, role), [actions]);
  return (
    <div className="flex flex-col gap-2 rounded border border-border px-3 py-2" data-testid={spare ? undefined : `member-${m.username}`}>
      <div className="flex flex-wrap items-center gap-2">
        <span className="flex h-7 w-7 items-center justify-center rounded-full bg-bg-hover text-xs font-semibold" aria-hidden>
          {m.username.charAt(0).toUpperCase()}
        </span>
        <span className="font-medium">{m.username}</span>
        {m.isOwner && <span className="rounded bg-accent/30 px-1.5 text-xs">Owner</span>}
        {!m.isOwner && m.role === 'admin' && <span className="rounded bg-bg-hover px-1.5 text-xs">Admin (Legacy)</span>}
        {m.roleIds.map((id) => {
          const r = roleById.get(id);
          return r ? (
            <span key={id} className="text-xs" style={r.color ? { color: r.color } : undefined}>
              {r.name}
            </span>
          ) : null;
        })}
        {!m.isOwner && (
          <span className="ml-auto flex gap-2">
            <Button size="sm" variant="secondary" onClick={() => void actions.act(m, 'kick')}>
              Kick
            </Button>
            <Button size="sm" variant="danger" onClick={() => void actions.act(m, 'ban')}>
              Ban
            </Button>
          </span>
        )}
      </div>
      <RoleTicks roles={roles} roleById={roleById} held={m.roleIds} onToggle={toggle} />
    </div>
  );
});

/**
 * A member's role toggles: one change handler that reads the role from the box, and each toggle redrawn only when
 * it turns on or off, so a member shown in a kept row costs the few toggles that differ, not a hundred.
 */
const RoleTicks = memo(function RoleTicks({ roles, roleById, held, onToggle }: { roles: AdminRole[]; roleById: Map<string, AdminRole>; held: string[]; onToggle: (role: AdminRole) => void }) {
  const on = new Set(held);
  const change = useCallback(
    (e: ChangeEvent<HTMLInputElement>) => {
      const role = roleById.get(e.currentTarget.dataset.role ?? '');
      if (role) onToggle(role);
    },
    [roleById, onToggle],
  );
  return (
    <div className="flex flex-wrap gap-3 text-xs">
      {roles.map((r) => {
        const id = String(r.id);
        return <RoleTick key={id} id={id} name={r.name} fixed={r.is_default} checked={r.is_default || on.has(id)} onChange={change} />;
      })}
    </div>
  );
});

const RoleTick = memo(function RoleTick({ id, name, fixed, checked, onChange }: { id: string; name: string; fixed: boolean; checked: boolean; onChange: (e: ChangeEvent<HTMLInputElement>) => void }) {
  return (
    <label className="flex items-center gap-1">
      <Checkbox data-role={id} checked={checked} disabled={fixed} onChange={onChange} />
      {name}
    </label>
  );
});

/**
 * The members, drawn only where the list is scrolled to: a realm of thousands
 * of members with a toggle per role stays quick to search and scroll.
 */
function MemberList({ members, query, renderRow }: { members: AdminMember[]; query: string; renderRow: (m: AdminMember, spare: boolean) => ReactNode }) {
  const scroller = useRef<HTMLDivElement>(null);
  // the same virtualizer on every render; it tells whether the list is being scrolled (and renders again when that changes)
  const shown = useRef<Virtualizer<HTMLDivElement, Element> | null>(null);
  // the virtualizer answers new functions on every render: this list is drawn as it is, unmemoised
  // eslint-disable-next-line react-hooks/incompatible-library
  const list = useVirtualizer({
    count: members.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 96,
    // a row carries a tick per role and is hundreds of pixels tall: one row beyond the view is enough to
    // scroll into, and it is drawn only while the list scrolls: at rest (as while searching) each row drawn
    // more is drawn again on every keystroke that changes who is shown, and nobody sees it
    overscan: shown.current?.isScrolling ? 1 : 0,
  });
  shown.current = list;
  // a row keeps its member while the member stays in view and otherwise takes one that came into view, so a
  // search or a scroll moves rows and rewrites a few in place instead of building rows of a hundred toggles;
  // rows left over stay hidden for the next search that widens the list
  const drawn = useRef<RowSlot<ShownMember>[]>([]);
  const wanted = list.getVirtualItems().map((item): ShownMember => ({ member: members[item.index], index: item.index, start: item.start }));
  const slots = fillRowSlots(drawn.current, wanted, shownId);
  const nodes = useRef<(HTMLDivElement | null)[]>([]);
  const keepNode = useCallback((node: HTMLDivElement | null) => {
    if (node) nodes.current[Number(node.dataset.slot)] = node;
  }, []);
  useLayoutEffect(() => {
    // a row shown anew or at another place is measured there
    slots.forEach((slot, at) => {
      const before = drawn.current[at];
      const node = nodes.current[at];
      if (node && slot.shown && !(before?.shown && before.item.index === slot.item.index)) list.measureElement(node);
    });
    drawn.current = slots;
  });
  return (
    // `data-query`: the search the list is drawn for
    <div ref={scroller} className="max-h-[60vh] overflow-y-auto" data-testid="member-list" data-query={query}>
      {/* clipped: a hidden row left below the end adds nothing to scroll through */}
      <div className="relative w-full overflow-clip" style={{ height: list.getTotalSize() }}>
        {slots.map(({ item, shown }, at) => (
          <div
            key={at}
            ref={keepNode}
            data-slot={at}
            data-index={shown ? item.index : undefined}
            className="absolute left-0 top-0 w-full pb-2"
            style={{ transform: `translateY(${item.start}px)`, ...(shown ? null : spareRowStyle) }}
          >
            {renderRow(item.member, !shown)}
          </div>
        ))}
      </div>
    </div>
  );
}

// a spare row skips its contents: hiding it with `visibility` (inherited) made showing or hiding a row restyle
// each of its hundreds of elements; engines without `content-visibility` still hide it that way
const spareRowStyle: CSSProperties =
  typeof CSS !== 'undefined' && CSS.supports('content-visibility', 'hidden') ? { contentVisibility: 'hidden' } : { visibility: 'hidden' };

interface ShownMember {
  member: AdminMember;
  index: number;
  start: number;
}

const shownId = (shown: ShownMember) => String(shown.member.id);
