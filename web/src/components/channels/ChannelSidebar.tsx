import { DndContext, useDroppable, type ClientRect, type DragEndEvent, type DragMoveEvent, type DragStartEvent } from '@dnd-kit/core';
import { memo, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useChannelRights } from '../../permissions';
import { useAuthStore } from '../../auth/store';
import { channelDisplayName, useChannelStore, type RealmCategory, type RealmChannel } from '../../channels/store';
import { ThreadRows, ThreadToggle } from './ChannelThreads';
import { useThreadStore } from '../../messages/threads';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { countBadge } from '../layout';
import { dataOf, dropTargetOf, inUpperHalf, listCollisions, useDragHandle, useListSensors, type Accepts } from '../dnd';
import { ContextMenu, type MenuItem } from './ContextMenu';
import { categoryDrop, channelDrop, dropIndexOver, groupChannels, listedChannels } from './dropOrder';
import { own } from '../../lib/own';
import { dropVoiceMember, VoiceRowMarks, VoiceRowMembers, VoiceTextChatToggle, type VoiceMemberDrag } from '../voice';
import { BotDmsEntry } from '../bots';
import { useBotStore } from '../../bots/store';
import { TheaterRowMarks, TheaterRowMembers } from '../theater';
import { PinToggle } from '../pins';
import { pinKey, usePinnedItemsStore, type PinnedItem } from '../../pins';

// The channel list of the realm in view: header, the "System" group, the
// channels by category with drag-and-drop ordering, badges and menus.

const TYPE_ICON: Record<string, string> = { voice: '🔊', media: '🖼', announcement: '📢', forum: '💬', theater: '🎬', rules: '📜' };

type Menu = { x: number; y: number; items: MenuItem[] } | null;
type DropMark = { group: string | null; index: number } | null;
type Drag = { kind: 'channel' | 'category'; id: string } | VoiceMemberDrag | null;
/** What a channel or category is dropped on: a channel row, or a group's section. */
type Target = { kind: 'row'; channel: RealmChannel } | { kind: 'group'; group: string | null; length: number; category?: RealmCategory };

// Channels land on rows and sections, categories only on sections.
// A voice member lands only on another voice channel's row.
const accepts: Accepts = (dragged, target) =>
  dragged?.kind === 'voiceMember'
    ? target?.kind === 'row' && (target.channel as RealmChannel | undefined)?.type === 'voice'
    : dragged?.kind === 'channel' || target?.kind === 'group';
// Over a row inside a section, the row is the target.
const collisions = listCollisions(accepts, (target) => (target?.kind === 'row' ? 0 : 1));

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
  voiceDropTarget: boolean;
  onOpen: (id: string) => void;
  onMenu: (e: React.MouseEvent, channel: RealmChannel) => void;
}

// Where a channel dragged over a row would land: its group, and the index
// before or after the row by the half of it the drop falls in.
function rowDropTarget(event: DragMoveEvent | DragEndEvent, channel: RealmChannel, rect: ClientRect) {
  const group = channel.category_id ?? null;
  const { channels, categories } = useChannelStore.getState();
  const rowIndex = groupChannels(listedChannels(channels, categories), group).findIndex((c) => c.id === channel.id);
  return { group, index: dropIndexOver(rowIndex, inUpperHalf(event, rect)) };
}

const ChannelRow = memo(function ChannelRow({ channel, active, unread, mention, muted, draggable, dropMark, voiceDropTarget, onOpen, onMenu }: RowProps) {
  const { t } = useTranslation();
  const realmUrl = useAuthStore((s) => s.serverUrl);
  const id = `channel:${channel.id}`;
  const { attach, handleProps, style } = useDragHandle(id, { kind: 'channel', id: channel.id }, !draggable);
  const { setNodeRef: attachDrop } = useDroppable({ id, data: { kind: 'row', channel } satisfies Target });
  return (
    <li
      ref={(el) => {
        attach(el);
        attachDrop(el);
      }}
      data-testid={`channel-row-${channel.id}`}
      data-channel-id={channel.id}
      {...handleProps}
      style={style}
      onContextMenu={(e) => onMenu(e, channel)}
      data-voice-drop-target={voiceDropTarget ? 'true' : undefined}
      className={`relative ${dropMark === 'before' ? 'border-t-2 border-accent' : dropMark === 'after' ? 'border-b-2 border-accent' : ''} ${voiceDropTarget ? 'rounded bg-accent/20' : ''}`}
    >
      <div className="flex items-center">
        <button
          type="button"
          onClick={() => onOpen(channel.id)}
          aria-current={active ? 'page' : undefined}
          className={`flex min-w-0 flex-1 items-center gap-1.5 rounded px-2 py-1 text-left text-sm ${active ? 'bg-bg-hover text-text-primary' : unread > 0 && !muted ? 'font-semibold text-text-primary hover:bg-bg-hover' : 'text-text-secondary hover:bg-bg-hover'}`}
        >
          <span aria-hidden className="w-4 text-center text-text-hint">
            {Object.hasOwn(TYPE_ICON, channel.type) ? TYPE_ICON[channel.type] : '#'}
          </span>
          <span className="min-w-0 flex-1 truncate">{channelDisplayName(channel, t)}</span>
          {channel.type === 'voice' && <VoiceRowMarks channelId={channel.id} />}
          {channel.type === 'theater' && <TheaterRowMarks channelId={channel.id} />}
          {channel.nsfw ? <span className="rounded bg-danger/30 px-1 text-[10px]">18+</span> : null}
          {muted && (
            <span title="Muted" aria-label="Muted">
              🔕
            </span>
          )}
          {mention > 0 ? (
            <span data-testid="mention-badge" className="rounded-full bg-danger-fill px-1.5 text-xs text-white">
              {countBadge(mention)}
            </span>
          ) : unread > 0 ? (
            <span data-testid="unread-badge" className="rounded-full bg-white px-1.5 text-xs text-black">
              {countBadge(unread)}
            </span>
          ) : null}
        </button>
        {channel.type === 'voice' && <VoiceTextChatToggle channelId={channel.id} />}
        <ThreadToggle channel={channel} />
        {realmUrl && <PinToggle item={{ type: 'channel', serverUrl: realmUrl, channelId: channel.id, name: channel.name, channelType: channel.type }} />}
      </div>
      <ThreadRows channel={channel} />
      {channel.type === 'voice' && <VoiceRowMembers channel={channel} />}
      {channel.type === 'theater' && <TheaterRowMembers channelId={channel.id} />}
    </li>
  );
});

export function ChannelSidebar() {
  const stored = useChannelStore((s) => s.channels);
  const categories = useChannelStore((s) => s.categories);
  const channels = useMemo(() => listedChannels(stored, categories), [stored, categories]);
  const activeId = useChannelStore((s) => s.activeChannelId);
  const unread = useChannelStore((s) => s.unreadByChannel);
  const mentions = useChannelStore((s) => s.mentionByChannel);
  const prefs = useChannelStore((s) => s.prefsByChannel);
  const rights = useChannelRights(null);
  const realmName = useRealmName();
  const [menu, setMenu] = useState<Menu>(null);
  const [drag, setDrag] = useState<Drag>(null);
  const [mark, setMark] = useState<DropMark>(null);
  const [voiceOver, setVoiceOver] = useState<string | null>(null);
  const [overHeader, setOverHeader] = useState<string | null>(null);
  const canManage = rights.canManageChannels;

  useEffect(() => {
    const s = useChannelStore.getState();
    void s.refreshCategoriesIfStale().catch(() => {});
    void s.refreshChannelsIfStale();
  }, []);

  const open = useCallback((id: string) => {
    const channels = useChannelStore.getState();
    // a click on the open channel loads its threads again (opening one loads them anyway)
    if (channels.activeChannelId === id) void useThreadStore.getState().fetchThreads(id).catch(() => {});
    channels.setActiveChannel(id);
    // the channel shows again in place of the Bot DMs, even when it was the open one
    useBotStore.getState().closeBotDms();
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const openModal = useUIStore.getState().openModal;

  const channelMenu = useCallback(
    (e: React.MouseEvent, channel: RealmChannel) => {
      e.preventDefault();
      window.dispatchEvent(new Event('closeContextMenus'));
      const store = useChannelStore.getState();
      const muted = own(store.prefsByChannel, channel.id)?.muted ?? false;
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
      const realmUrl = useAuthStore.getState().serverUrl;
      if (realmUrl) {
        const pin: PinnedItem = { type: 'channel', serverUrl: realmUrl, channelId: channel.id, name: channel.name, channelType: channel.type };
        const pinned = usePinnedItemsStore.getState().isPinned(pinKey(pin));
        items.push({ label: pinned ? 'Unpin from Taskbar' : 'Pin to Taskbar', onSelect: (event) => usePinnedItemsStore.getState().requestTogglePin(pin, event.shiftKey) });
      }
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
    const result = channelDrop(listedChannels(store.channels, store.categories), draggedId, group, index);
    if (!result.changed) return;
    try {
      if (result.moveTo !== undefined) await store.moveChannelCategory(draggedId, result.moveTo);
      await useChannelStore.getState().reorderChannels(result.order);
    } catch {
      // the list shown is fetched again by the store
    }
  }, []);

  const sensors = useListSensors(accepts);

  const onDragStart = useCallback((event: DragStartEvent) => setDrag(dataOf<Drag>(event.active.data) ?? null), []);

  const endDrag = useCallback(() => {
    setDrag(null);
    setVoiceOver(null);
    setMark(null);
    setOverHeader(null);
  }, []);

  const onDragMove = useCallback(
    (event: DragMoveEvent) => {
      const over = dropTargetOf<Target>(event);
      const target = over?.data;
      if (drag?.kind === 'voiceMember') return setVoiceOver(target?.kind === 'row' && target.channel.id !== drag.fromChannelId ? target.channel.id : null);
      if (!canManage || !drag || !over || !target) return setOverHeader(null);
      if (target.kind === 'group') return setOverHeader(target.group ?? '');
      setOverHeader(null);
      if (drag.kind !== 'channel') return;
      const { group, index } = rowDropTarget(event, target.channel, over.rect);
      setMark((m) => (m?.group === group && m.index === index ? m : { group, index }));
    },
    [canManage, drag],
  );

  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const over = dropTargetOf<Target>(event);
      const target = over?.data;
      const lastMark = mark;
      endDrag();
      if (drag?.kind === 'voiceMember') {
        if (target?.kind === 'row') void dropVoiceMember(drag, target.channel);
        return;
      }
      if (!canManage || !drag || !over || !target) return;
      if (target.kind === 'row') {
        if (drag.kind !== 'channel') return;
        const { group, index } = rowDropTarget(event, target.channel, over.rect);
        void dropChannel(drag.id, group, index);
        return;
      }
      const { group, length, category: headerOf } = target;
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
      const channel = channels.find((c) => c.id === drag.id);
      if (headerOf && channel && (channel.category_id ?? null) !== group) {
        // onto a category's section: only moved into it
        void useChannelStore.getState().moveChannelCategory(drag.id, group).catch(() => {});
        return;
      }
      void dropChannel(drag.id, group, lastMark?.group === group ? lastMark.index : length);
    },
    [canManage, drag, mark, endDrag, dropChannel, channels],
  );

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
      unread={own(unread, channel.id) ?? 0}
      mention={own(mentions, channel.id) ?? 0}
      muted={own(prefs, channel.id)?.muted ?? false}
      draggable={canManage && channel.type !== 'rules'}
      dropMark={mark && mark.group === group && drag?.id !== channel.id ? (mark.index === index ? 'before' : mark.index === index + 1 ? 'after' : null) : null}
      voiceDropTarget={voiceOver === channel.id}
      onOpen={open}
      onMenu={channelMenu}
    />
  );

  return (
    <nav className="flex min-h-0 flex-1 flex-col" data-testid="channel-sidebar" onContextMenu={areaMenu}>
      <header className="flex h-12 shrink-0 items-center border-b border-border px-3 font-semibold">
        {rights.canManageServer ? (
          <button type="button" title="Realm Settings" className="truncate hover:underline" onClick={() => openModal('adminSettings')}>
            {realmName}
          </button>
        ) : (
          <span className="truncate">{realmName}</span>
        )}
      </header>
      <DndContext sensors={sensors} collisionDetection={collisions} onDragStart={onDragStart} onDragMove={onDragMove} onDragOver={onDragMove} onDragEnd={onDragEnd} onDragCancel={endDrag}>
        <div className="flex-1 overflow-y-auto px-2 py-2">
          {system.length > 0 && (
            <section className="mb-2">
              <h3 className="px-1 text-xs font-bold uppercase text-text-hint">System</h3>
              <ul>{system.map((c, i) => row(c, '__system', i))}</ul>
            </section>
          )}
          <BotDmsEntry />
          <div className="flex items-center px-1 text-xs font-bold uppercase text-text-hint">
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
            <GroupSection key={g.id ?? '__none'} group={g.id} length={g.list.length} category={g.category}>
              <GroupHeader id={g.id ?? ''} category={canManage ? g.category : undefined} onMenu={(e) => g.category && categoryMenu(e, g.category)}>
                <span className="flex-1 truncate">{g.name}</span>
                {overHeader === (g.id ?? '') && drag && <span className="text-accent-ink normal-case">Drop to move</span>}
              </GroupHeader>
              {g.list.length === 0 ? <p className="px-2 py-1 text-xs text-text-hint">No channels</p> : <ul>{g.list.map((c, i) => row(c, g.id, i))}</ul>}
            </GroupSection>
          ))}
        </div>
      </DndContext>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={closeMenu} />}
    </nav>
  );
}

/** A group's section: where channels land at the end (or move into the category) and categories take its place. */
function GroupSection({ group, length, category, children }: { group: string | null; length: number; category?: RealmCategory; children: ReactNode }) {
  const { setNodeRef } = useDroppable({ id: `group:${group ?? ''}`, data: { kind: 'group', group, length, category } satisfies Target });
  return (
    <section ref={setNodeRef} className="mt-2" data-testid={`channel-group-${group ?? 'none'}`}>
      {children}
    </section>
  );
}

/** A group's header; a category's (given only to those who manage channels) is dragged to reorder the categories. */
function GroupHeader({ id, category, onMenu, children }: { id: string; category?: RealmCategory; onMenu: (e: React.MouseEvent) => void; children: ReactNode }) {
  const { attach, handleProps, style } = useDragHandle(`category:${id}`, { kind: 'category', id }, !category);
  return (
    <h3
      ref={attach}
      className="flex items-center px-1 text-xs font-semibold uppercase text-text-hint"
      title={category ? 'Drag to reorder category' : undefined}
      {...handleProps}
      style={style}
      onContextMenu={onMenu}
    >
      {children}
    </h3>
  );
}
