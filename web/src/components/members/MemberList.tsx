import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createApi } from '../../api/realm';
import { layoutEntry, layoutMembers, type LayoutRow, type MemberEntry, type MemberGroup, type MemberLayout } from '../../members/groups';
import { readMemberList } from '../../members/member';
import { useMembersStore } from '../../members/store';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import { hasPermission, PERMISSIONS, usePermissionView } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { useChannelStore } from '../../channels/store';
import { userRealmId } from '../../messages/identity';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { roleIconSource } from '../messages';
import { MemberRow } from './MemberRow';
import { insideWindowAt } from '../ui';

// The member list beside a channel: who can see the channel, online ones
// grouped by hoisted role, then the offline ones. Only the rows in view are
// drawn, so a realm of thousands scrolls as lightly as a small one.

const HEADER_PX = 32;
const ROW_PX = 44;

type Row = LayoutRow;

const rowKey = (row: Row) => (row.kind === 'header' ? `h:${row.group.key}` : `m:${row.id}`);

/** Whether two row lists have the same rows in the same places (so the same keys and sizes). */
function sameShape(a: readonly Row[], b: readonly Row[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x.kind === 'header' ? y.kind !== 'header' || x.group.key !== y.group.key : y.kind !== 'member' || x.id !== y.id) return false;
  }
  return true;
}

/** The ids who can see `channelId` (null: everyone, also when the realm does not say). */
function useVisibleIds(channelId: string | null, realmUrl: string | null, memberCount: number): ReadonlySet<string> | null {
  const [visible, setVisible] = useState<{ key: string; ids: ReadonlySet<string> | null } | null>(null);
  const key = `${realmUrl ?? ''}\u0000${channelId ?? ''}\u0000${memberCount}`;
  useEffect(() => {
    if (!channelId || !realmUrl) return;
    let live = true;
    createApi(realmUrl)
      .get('/api/users', { params: { channelId } })
      .then(
        (r) => live && setVisible({ key, ids: Array.isArray(r.data) ? new Set(readMemberList(r.data).map((m) => m.id)) : null }),
        () => live && setVisible({ key, ids: null }),
      );
    return () => {
      live = false;
    };
  }, [channelId, realmUrl, key]);
  if (!channelId || !visible) return null;
  // until the new answer comes the last set stays (the count changes with every join)
  return visible.ids;
}

function debugList(rows: number, groups: readonly MemberGroup[]): void {
  try {
    if (localStorage.getItem(STORAGE_KEYS.debugPresence) !== '1') return;
  } catch {
    return;
  }
  console.debug('[presence-debug] member-list', rows, groups.map((g) => g.header));
}

interface MenuState {
  x: number;
  y: number;
  entry: MemberEntry;
}

function MemberMenu({ menu, onClose }: { menu: MenuState; onClose: () => void }) {
  const view = usePermissionView();
  // read from the token: asked only while the menu is open, not on every draw of the list
  const ownId = useAuthStore((s) => (s.user ? userRealmId(realmInView()) : null));
  const self = ownId !== null && menu.entry.id === ownId;
  const canKick = !self && hasPermission(view.permissions, PERMISSIONS.KICK_MEMBER);
  const canBan = !self && hasPermission(view.permissions, PERMISSIONS.BAN_MEMBER);
  useEffect(() => {
    const close = () => onClose();
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    // a click anywhere closes the menu (its own items act first)
    document.addEventListener('click', close);
    document.addEventListener('keydown', onKey);
    window.addEventListener('blur', close);
    return () => {
      document.removeEventListener('click', close);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', close);
    };
  }, [onClose]);
  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});
  const target = { userId: menu.entry.id, username: menu.entry.username };
  const item = 'block w-full rounded px-2 py-1 text-left text-sm hover:bg-bg-hover';
  return (
    <div role="menu" data-testid="member-menu" className="fixed z-50 min-w-40 rounded bg-bg-elevated p-1 shadow-lg" ref={insideWindowAt(menu.x, menu.y)} style={{ left: menu.x, top: menu.y }}>
      <button type="button" role="menuitem" className={item} onClick={() => copy(menu.entry.username)}>
        Copy Username
      </button>
      <button type="button" role="menuitem" className={item} onClick={() => copy(menu.entry.id)}>
        Copy ID
      </button>
      {canKick && (
        <button type="button" role="menuitem" className={`${item} text-danger`} onClick={() => useUIStore.getState().openModal('kickMember', target)}>
          Kick Member
        </button>
      )}
      {canBan && (
        <button type="button" role="menuitem" className={`${item} text-danger`} onClick={() => useUIStore.getState().openModal('banMember', target)}>
          Ban Member
        </button>
      )}
    </div>
  );
}

function GroupIcon({ icon, realmBase }: { icon: string; realmBase: string | null }) {
  const src = roleIconSource(icon, realmBase);
  return src ? <img src={src} alt="" width={14} height={14} loading="lazy" /> : <span aria-hidden>{icon}</span>;
}

export function MemberList() {
  const online = useMembersStore((s) => s.onlineUsers);
  const members = useMembersStore((s) => s.allMembers);
  const memberById = useMembersStore((s) => s.memberById);
  const channelId = useChannelStore((s) => s.activeChannelId);
  // the realm in view, followed as it changes
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const localUrl = useAuthStore((s) => s.serverUrl);
  const activeUrl = useServerStore((s) => s.activeServerUrl);
  const realmUrl = central ? activeUrl : localUrl;
  const visible = useVisibleIds(channelId, realmUrl, members.length);

  // the last layout is kept: a presence list that moves no one keeps its rows, and only rows in view read the new records
  const [kept, setKept] = useState<MemberLayout | null>(null);
  const memberLayout = useMemo(() => layoutMembers(kept, online, members, memberById, visible), [kept, online, members, memberById, visible]);
  if (memberLayout !== kept) setKept(memberLayout);
  const { groups, rows } = memberLayout;
  useEffect(() => debugList(rows.length, groups), [rows, groups]);

  const [menu, setMenu] = useState<MenuState | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const openMenu = useCallback((e: React.MouseEvent, entry: MemberEntry) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, entry });
  }, []);

  const scroller = useRef<HTMLDivElement>(null);
  // The virtualiser measures every row again when these change: they change only when rows are added, removed or
  // moved, not with each scroll nor when rows keep their places (a presence list changing statuses within a group).
  const [shape, setShape] = useState(rows);
  const sameRows = shape === rows || sameShape(shape, rows);
  if (!sameRows) setShape(rows);
  const layout = sameRows ? shape : rows;
  const estimateSize = useCallback((i: number) => (layout[i].kind === 'header' ? HEADER_PX : ROW_PX), [layout]);
  const getItemKey = useCallback((i: number) => rowKey(layout[i]), [layout]);
  const getScrollElement = useCallback(() => scroller.current, []);
  // eslint-disable-next-line react-hooks/incompatible-library
  const list = useVirtualizer({ count: rows.length, getScrollElement, estimateSize, overscan: 8, getItemKey });

  return (
    <aside className="flex h-full min-h-0 flex-col" aria-label="Members" data-testid="member-list-panel">
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto px-2" data-testid="member-list-scroller">
        <div className="relative w-full" style={{ height: list.getTotalSize() }}>
          {list.getVirtualItems().map((item) => {
            const row = rows[item.index];
            return (
              <div key={item.key} className="absolute left-0 top-0 w-full" style={{ height: item.size, transform: `translateY(${item.start}px)` }}>
                {row.kind === 'header' ? (
                  <h3 className="flex h-full items-end gap-1 px-2 pb-1 text-xs font-bold text-text-hint" data-testid="member-group-header">
                    {row.group.icon && <GroupIcon icon={row.group.icon} realmBase={realmUrl} />}
                    {row.group.header}
                  </h3>
                ) : (
                  <MemberRow entry={layoutEntry(memberLayout, row)} realmBase={realmUrl} onMenu={openMenu} />
                )}
              </div>
            );
          })}
        </div>
      </div>
      {menu && <MemberMenu menu={menu} onClose={closeMenu} />}
    </aside>
  );
}
