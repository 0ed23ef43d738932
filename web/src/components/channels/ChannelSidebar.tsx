import { memo, useCallback, useEffect, useMemo, useState, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useChannelRights } from '../../permissions';
import { useAuthStore } from '../../stores/authStore';
import { channelDisplayName, useChannelStore, type RealmCategory, type RealmChannel } from '../../stores/channelStore';
import { startMessageRealtime } from '../../stores/messageRealtime';
import { useServerStore } from '../../stores/serverStore';
import { useUIStore } from '../../stores/uiStore';
import { countBadge } from '../layout';
import { ContextMenu, type MenuItem } from './ContextMenu';
import { categoryDrop, channelDrop, dropIndexOver, groupChannels } from './dropOrder';

// The channel list of the realm in view: header, the "System" group, the
// channels by category with drag-and-drop ordering, badges and menus.

const TYPE_ICON: Record<string, string> = { voice: '🔊', media: '🖼', announcement: '📢', forum: '💬', theater: '🎬', rules: '📜' };

type Menu = { x: number; y: number; items: MenuItem[] } | null;
type DropMark = { group: string | null; index: number } | null;
type Drag = { kind: 'channel' | 'category'; id: string } | null;

const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});
const nowSeconds = () => Math.floor(Date.now() / 1000);

/** The realm's name in the header. */
function useRealmName(): string {
  const central = useAuthStore((s) => s.user?.accountType === 'central');
  const sessionName = useAuthStore((s) => s.serverInfo?.name);
  const entryName = useServerStore((s) => s.servers.find((e) => e.url === s.activeServerUrl)?.name);
  return (central ? entryName : sessionName) || 'Vantoria';
}

interface RowProps {
  channel: RealmChannel;
  active: boolean;
  unread: number;
  mention: number;
  muted: boolean;
  draggable: boolean;
  dropMark: 'before' | 'after' | null;
  onOpen: (id: string) => void;
  onMenu: (e: React.MouseEvent, channel: RealmChannel) => void;
  onDragStart: (id: string) => void;
  onDragOverRow: (e: DragEvent, channel: RealmChannel) => void;
  onDropRow: (e: DragEvent, channel: RealmChannel) => void;
}

// Where a channel dragged over a row would land: its group, and the index
// before or after the row by the pointer's half of it.
function rowDropTarget(e: DragEvent, channel: RealmChannel) {
  e.preventDefault();
  e.stopPropagation();
  const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
  const group = channel.category_id ?? null;
  const rowIndex = groupChannels(useChannelStore.getState().channels, group).findIndex((c) => c.id === channel.id);
  return { group, index: dropIndexOver(rowIndex, e.clientY < rect.top + rect.height / 2) };
}

const ChannelRow = memo(function ChannelRow({ channel, active, unread, mention, muted, draggable, dropMark, onOpen, onMenu, onDragStart, onDragOverRow, onDropRow }: RowProps) {
  const { t } = useTranslation();
  return (
    <li
      data-testid={`channel-row-${channel.id}`}
      data-channel-id={channel.id}
      draggable={draggable}
      onDragStart={(e) => {
        e.dataTransfer.setData('text/plain', channel.id);
        e.dataTransfer.effectAllowed = 'move';
        onDragStart(channel.id);
      }}
      onDragOver={(e) => onDragOverRow(e, channel)}
      onDrop={(e) => onDropRow(e, channel)}
      onContextMenu={(e) => onMenu(e, channel)}
      className={`relative ${dropMark === 'before' ? 'border-t-2 border-accent' : dropMark === 'after' ? 'border-b-2 border-accent' : ''}`}
    >
      <button
        type="button"
        onClick={() => onOpen(channel.id)}
        aria-current={active ? 'page' : undefined}
        className={`flex w-full items-center gap-1.5 rounded px-2 py-1 text-left text-sm ${active ? 'bg-bg-hover text-text-primary' : unread > 0 && !muted ? 'font-semibold text-text-primary hover:bg-bg-hover' : 'text-text-secondary hover:bg-bg-hover'}`}
      >
        <span aria-hidden className="w-4 text-center text-text-muted">
          {TYPE_ICON[channel.type] ?? '#'}
        </span>
        <span className="min-w-0 flex-1 truncate">{channelDisplayName(channel, t)}</span>
        {channel.nsfw ? <span className="rounded bg-danger/30 px-1 text-[10px]">18+</span> : null}
        {muted && (
          <span title="Muted" aria-label="Muted">
            🔕
          </span>
        )}
        {mention > 0 ? (
          <span data-testid="mention-badge" className="rounded-full bg-danger px-1.5 text-xs text-white">
            {countBadge(mention)}
          </span>
        ) : unread > 0 ? (
          <span data-testid="unread-badge" className="rounded-full bg-white px-1.5 text-xs text-black">
            {countBadge(unread)}
          </span>
        ) : null}
      </button>
    </li>
  );
});

export function ChannelSidebar() {
  const channels = useChannelStore((s) => s.channels);
  const categories = useChannelStore((s) => s.categories);
  const activeId = useChannelStore((s) => s.activeChannelId);
  const unread = useChannelStore((s) => s.unreadByChannel);
  const mentions = useChannelStore((s) => s.mentionByChannel);
  const prefs = useChannelStore((s) => s.prefsByChannel);
  const rights = useChannelRights(null);
  const realmName = useRealmName();
  const [menu, setMenu] = useState<Menu>(null);
  const [drag, setDrag] = useState<Drag>(null);
  const [mark, setMark] = useState<DropMark>(null);
  const [overHeader, setOverHeader] = useState<string | null>(null);
  const canManage = rights.canManageChannels;

  useEffect(() => startMessageRealtime(), []);
  useEffect(() => {
    const s = useChannelStore.getState();
    void s.refreshCategoriesIfStale().catch(() => {});
    void s.refreshChannelsIfStale();
  }, []);

  const open = useCallback((id: string) => useChannelStore.getState().setActiveChannel(id), []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const openModal = useUIStore.getState().openModal;

  const channelMenu = useCallback(
    (e: React.MouseEvent, channel: RealmChannel) => {
      e.preventDefault();
      window.dispatchEvent(new Event('closeContextMenus'));
      const store = useChannelStore.getState();
      const muted = store.prefsByChannel[channel.id]?.muted ?? false;
      const rules = channel.type === 'rules';
      const items: MenuItem[] = [];
      if (!rules) {
        items.push({ label: muted ? 'Unmute Channel' : 'Mute Channel', onSelect: () => void store.setChannelPrefs(channel.id, { muted: !muted }).catch(() => {}) });
        items.push({
          label: 'Mark As Read',
          onSelect: () => {
            void store.setChannelPrefs(channel.id, { lastReadAt: nowSeconds() }).catch(() => {});
            store.resetCounts(channel.id);
          },
        });
      }
      items.push({ label: 'Copy Channel ID', onSelect: () => copy(channel.id) });
      if (canManage) {
        items.push({ label: rules ? 'Rename Channel' : 'Edit Channel', onSelect: () => openModal('editChannel', { channel }) });
        if (!rules) {
          items.push({ label: 'Duplicate Channel', onSelect: () => void store.duplicateChannel(channel.id).catch(() => {}) });
          items.push({ label: 'Delete Channel', danger: true, onSelect: () => openModal('deleteChannel', { id: channel.id, name: channel.name }) });
        }
      }
      setMenu({ x: e.clientX, y: e.clientY, items });
    },
    [canManage, openModal],
  );

  const categoryMenu = (e: React.MouseEvent, category: RealmCategory) => {
    e.preventDefault();
    e.stopPropagation();
    if (!canManage) return;
    window.dispatchEvent(new Event('closeContextMenus'));
    setMenu({
      x: e.clientX,
      y: e.clientY,
      items: [
        { label: 'Edit Category', onSelect: () => openModal('editCategory', { category }) },
        { label: 'Delete Category', danger: true, onSelect: () => openModal('deleteCategory', { id: category.id, name: category.name }) },
      ],
    });
  };

  const areaMenu = (e: React.MouseEvent) => {
    if (!canManage || e.defaultPrevented) return;
    e.preventDefault();
    window.dispatchEvent(new Event('closeContextMenus'));
    setMenu({
      x: e.clientX,
      y: e.clientY,
      items: [
        { label: 'Create Channel', onSelect: () => openModal('createChannel') },
        { label: 'Create Category', onSelect: () => openModal('createCategory') },
      ],
    });
  };

  // ---------------------------------------------------------------- dragging

  const dropChannel = useCallback(async (draggedId: string, group: string | null, index: number) => {
    const store = useChannelStore.getState();
    const result = channelDrop(store.channels, draggedId, group, index);
    if (!result.changed) return;
    try {
      if (result.moveTo !== undefined) await store.moveChannelCategory(draggedId, result.moveTo);
      await useChannelStore.getState().reorderChannels(result.order);
    } catch {
      // the list shown is fetched again by the store
    }
  }, []);

  const onDragOverRow = useCallback(
    (e: DragEvent, channel: RealmChannel) => {
      if (!canManage || drag?.kind !== 'channel') return;
      const { group, index } = rowDropTarget(e, channel);
      setMark((m) => (m?.group === group && m.index === index ? m : { group, index }));
    },
    [canManage, drag],
  );

  const onDropRow = useCallback(
    (e: DragEvent, channel: RealmChannel) => {
      if (!canManage || drag?.kind !== 'channel') return;
      const { group, index } = rowDropTarget(e, channel);
      setMark(null);
      setDrag(null);
      void dropChannel(drag.id, group, index);
    },
    [canManage, drag, dropChannel],
  );

  const onDragStartChannel = useCallback((id: string) => setDrag({ kind: 'channel', id }), []);

  const groupDropProps = (group: string | null, length: number, headerOf?: RealmCategory) => ({
    onDragOver: (e: DragEvent) => {
      if (!canManage || !drag) return;
      e.preventDefault();
      setOverHeader(group ?? '');
    },
    onDragLeave: () => setOverHeader(null),
    onDrop: (e: DragEvent) => {
      if (!canManage || !drag) return;
      e.preventDefault();
      setOverHeader(null);
      setMark(null);
      setDrag(null);
      if (drag.kind === 'category' && headerOf) {
        const result = categoryDrop(
          useChannelStore.getState().categories.map((c) => c.id),
          drag.id,
          headerOf.id,
        );
        if (result.changed) void useChannelStore.getState().reorderCategories(result.order).catch(() => {});
        return;
      }
      if (drag.kind !== 'channel') return;
      const channel = useChannelStore.getState().channels.find((c) => c.id === drag.id);
      if (headerOf && channel && (channel.category_id ?? null) !== group) {
        // onto a category header: only moved into it
        void useChannelStore.getState().moveChannelCategory(drag.id, group).catch(() => {});
        return;
      }
      void dropChannel(drag.id, group, mark?.group === group ? mark.index : length);
    },
  });

  const system = useMemo(() => channels.filter((c) => c.type === 'rules'), [channels]);
  const groups = useMemo(
    () => [
      { id: null as string | null, name: 'Uncategorized', category: undefined as RealmCategory | undefined, list: groupChannels(channels, null) },
      ...categories.map((c) => ({ id: c.id as string | null, name: c.name, category: c as RealmCategory | undefined, list: groupChannels(channels, c.id) })),
    ],
    [channels, categories],
  );

  const row = (channel: RealmChannel, group: string | null, index: number) => (
    <ChannelRow
      key={channel.id}
      channel={channel}
      active={channel.id === activeId}
      unread={unread[channel.id] ?? 0}
      mention={mentions[channel.id] ?? 0}
      muted={prefs[channel.id]?.muted ?? false}
      draggable={canManage && channel.type !== 'rules'}
      dropMark={mark && mark.group === group && drag?.id !== channel.id ? (mark.index === index ? 'before' : mark.index === index + 1 ? 'after' : null) : null}
      onOpen={open}
      onMenu={channelMenu}
      onDragStart={onDragStartChannel}
      onDragOverRow={onDragOverRow}
      onDropRow={onDropRow}
    />
  );

  return (
    <nav className="flex min-h-0 flex-1 flex-col" data-testid="channel-sidebar" onContextMenu={areaMenu} onDragEnd={() => (setDrag(null), setMark(null), setOverHeader(null))}>
      <header className="flex h-12 shrink-0 items-center border-b border-border px-3 font-semibold">
        {rights.canManageServer ? (
          <button type="button" title="Realm Settings" className="truncate hover:underline" onClick={() => openModal('adminSettings')}>
            {realmName}
          </button>
        ) : (
          <span className="truncate">{realmName}</span>
        )}
      </header>
      <div className="flex-1 overflow-y-auto px-2 py-2">
        {system.length > 0 && (
          <section className="mb-2">
            <h3 className="px-1 text-xs font-bold uppercase text-text-muted">System</h3>
            <ul>{system.map((c, i) => row(c, '__system', i))}</ul>
          </section>
        )}
        <div className="flex items-center px-1 text-xs font-bold uppercase text-text-muted">
          <span className="flex-1">Channels</span>
          {canManage && (
            <>
              <button type="button" title="Create Category" aria-label="Create Category" className="px-1 hover:text-text-primary" onClick={() => openModal('createCategory')}>
                ▤
              </button>
              <button type="button" title="Create Channel" aria-label="Create Channel" className="px-1 hover:text-text-primary" onClick={() => openModal('createChannel')}>
                +
              </button>
            </>
          )}
        </div>
        {groups.map((g) => (
          <section key={g.id ?? '__none'} className="mt-2" data-testid={`channel-group-${g.id ?? 'none'}`} {...groupDropProps(g.id, g.list.length, g.category)}>
            <h3
              className="flex items-center px-1 text-xs font-semibold uppercase text-text-muted"
              draggable={canManage && !!g.category}
              title={g.category && canManage ? 'Drag to reorder category' : undefined}
              onDragStart={(e) => {
                if (!g.category) return;
                e.dataTransfer.setData('text/plain', g.category.id);
                setDrag({ kind: 'category', id: g.category.id });
              }}
              onContextMenu={(e) => g.category && categoryMenu(e, g.category)}
            >
              <span className="flex-1 truncate">{g.name}</span>
              {overHeader === (g.id ?? '') && drag && <span className="text-accent normal-case">Drop to move</span>}
            </h3>
            {g.list.length === 0 ? <p className="px-2 py-1 text-xs text-text-muted">No channels</p> : <ul>{g.list.map((c, i) => row(c, g.id, i))}</ul>}
          </section>
        ))}
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={closeMenu} />}
    </nav>
  );
}
