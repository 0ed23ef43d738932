import { DndContext, MouseSensor, TouchSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, horizontalListSortingStrategy, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { DOCK_SIDES, pinKey, usePinnedItemsStore, type DockSide, type PinnedItem } from '../../pins';
import { useAuthStore } from '../../auth/store';
import { useChannelStore } from '../../channels/store';
import { useServerStore } from '../../realms/store';
import { useDirectChatStore } from '../../dms/store';
import { useGroupChatStore } from '../../dms/groups';
import { Button, insideWindowAt, Modal } from '../ui';
import { openPin } from './openPin';
import { nearestEdge, reorderedKeys } from './taskbarRules';

const countText = (n: number) => (n > 99 ? '99+' : String(n));

/** A count kept by channel id; anything else reads as none. */
function countIn(counts: unknown, id: string): number {
  if (typeof counts !== 'object' || counts === null || !Object.hasOwn(counts, id)) return 0;
  const n = (counts as Record<string, unknown>)[id];
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0;
}

/** The chip's badge: a channel's mentions (red) or unread (white) while its realm is in view; a chat's unread count. */
function useBadge(item: PinnedItem): { count: number; mention: boolean } {
  const dmUnread = useDirectChatStore((s) => (item.type === 'dm' ? (s.conversations.find((c) => c.otherUserId === item.otherUserId)?.unreadCount ?? 0) : 0));
  const groupUnread = useGroupChatStore((s) => (item.type === 'group' ? (s.groups.find((g) => g.id === item.groupId)?.unreadCount ?? 0) : 0));
  const viewUrl = useAuthStore((s) => s.serverUrl);
  const inView = item.type === 'channel' && viewUrl === item.serverUrl;
  const channelId = item.type === 'channel' ? item.channelId : '';
  const realmUrl = item.type === 'channel' ? item.serverUrl : '';
  const liveMentions = useChannelStore((s) => (inView ? countIn(s.mentionByChannel, channelId) : 0));
  const liveUnread = useChannelStore((s) => (inView ? countIn(s.unreadByChannel, channelId) : 0));
  // a realm not in view: the counts kept in its saved view
  const savedMentions = useServerStore((s) => (!inView && realmUrl && Object.hasOwn(s.snapshots, realmUrl) ? countIn(s.snapshots[realmUrl].mentionByChannel, channelId) : 0));
  const savedUnread = useServerStore((s) => (!inView && realmUrl && Object.hasOwn(s.snapshots, realmUrl) ? countIn(s.snapshots[realmUrl].unreadByChannel, channelId) : 0));
  const mentions = inView ? liveMentions : savedMentions;
  const unread = inView ? liveUnread : savedUnread;
  if (item.type === 'dm') return { count: dmUnread, mention: false };
  if (item.type === 'group') return { count: groupUnread, mention: false };
  return mentions > 0 ? { count: mentions, mention: true } : { count: unread, mention: false };
}

function Chip({ item, vertical, rotated, onOpen }: { item: PinnedItem; vertical: boolean; rotated: boolean; onOpen: () => void }) {
  const key = pinKey(item);
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: key });
  const badge = useBadge(item);
  const label = item.type === 'channel' ? `#${item.name}` : item.type === 'dm' ? item.username : item.name;
  const icon = item.type === 'channel' ? '#' : item.type === 'dm' ? (item.username.charAt(0).toUpperCase() || '@') : '👥';
  return (
    <button
      type="button"
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      data-testid="taskbar-chip"
      data-pin-key={key}
      title={label}
      onClick={onOpen}
      style={{ transform: CSS.Translate.toString(transform), transition, zIndex: isDragging ? 20 : undefined, writingMode: vertical && rotated ? 'vertical-rl' : undefined }}
      className={`relative flex max-w-[10rem] shrink-0 items-center gap-1.5 rounded bg-bg-sidebar px-2 py-1 text-sm text-text-primary hover:bg-bg-hover ${vertical ? 'w-full' : ''}`}
    >
      <span aria-hidden className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-bg-deepest text-xs">
        {icon}
      </span>
      <span className="min-w-0 truncate">{label}</span>
      {badge.count > 0 && (
        <span data-testid="taskbar-badge" className={`rounded-full px-1.5 text-xs ${badge.mention || item.type !== 'channel' ? 'bg-danger-fill text-white' : 'bg-white text-black'}`}>
          {countText(badge.count)}
        </span>
      )}
    </button>
  );
}

/** The grip: dragged, it moves the bar to the window edge nearest the drop. */
function Grip({ vertical }: { vertical: boolean }) {
  const locked = usePinnedItemsStore((s) => s.locked);
  const dragging = useRef(false);
  const onDown = (e: ReactPointerEvent) => {
    if (locked || e.button !== 0) return;
    dragging.current = true;
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onUp = (e: ReactPointerEvent) => {
    if (!dragging.current) return;
    dragging.current = false;
    usePinnedItemsStore.getState().setDockSide(nearestEdge(e.clientX, e.clientY, window.innerWidth, window.innerHeight));
  };
  const title = locked ? 'Taskbar locked (right-click to unlock)' : 'Drag to move the taskbar to another edge';
  return (
    <span
      role="separator"
      aria-label={title}
      title={title}
      data-testid="taskbar-grip"
      onPointerDown={onDown}
      onPointerUp={onUp}
      className={`flex shrink-0 select-none items-center justify-center text-text-hint ${locked ? 'cursor-default opacity-40' : 'cursor-move'} ${vertical ? 'h-4 w-full' : 'h-full w-4'}`}
    >
      ⋮⋮
    </span>
  );
}

function LocationDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const side = usePinnedItemsStore((s) => s.dockSide);
  const names: Record<DockSide, string> = { bottom: 'Bottom (default)', top: 'Top', left: 'Left', right: 'Right' };
  return (
    <Modal open={open} onClose={onClose} title="Taskbar Location">
      <div className="flex flex-col gap-2">
        {DOCK_SIDES.map((s) => (
          <Button
            key={s}
            variant={s === side ? 'primary' : 'secondary'}
            aria-pressed={s === side}
            onClick={() => {
              usePinnedItemsStore.getState().setDockSide(s);
              onClose();
            }}
          >
            {names[s]}
          </Button>
        ))}
      </div>
    </Modal>
  );
}

function BarMenu({ at, onClose, onLocation }: { at: { x: number; y: number }; onClose: () => void; onLocation: () => void }) {
  const { locked, rotated, dockSide } = usePinnedItemsStore();
  const sideways = dockSide === 'left' || dockSide === 'right';
  useEffect(() => {
    const close = () => onClose();
    window.addEventListener('pointerdown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('keydown', close);
    };
  }, [onClose]);
  const item = 'block w-full px-3 py-1.5 text-left text-sm hover:bg-bg-hover disabled:cursor-not-allowed disabled:opacity-50';
  const act = (fn: () => void) => () => {
    fn();
    onClose();
  };
  return (
    <div
      role="menu"
      aria-label="Taskbar"
      className="fixed z-[1000] min-w-48 rounded bg-bg-elevated py-1 shadow-xl"
      ref={insideWindowAt(at.x, at.y)} style={{ left: at.x, top: at.y }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <button type="button" role="menuitemcheckbox" aria-checked={locked} className={item} onClick={act(() => usePinnedItemsStore.getState().toggleLocked())}>
        {locked ? '✓ ' : ''}Lock Bar In Position
      </button>
      <button type="button" role="menuitem" className={item} onClick={act(onLocation)}>
        Set Location…
      </button>
      <button
        type="button"
        role="menuitemcheckbox"
        aria-checked={rotated}
        disabled={!sideways}
        title={sideways ? 'Render pins vertically' : 'Only available when docked left or right'}
        className={item}
        onClick={act(() => usePinnedItemsStore.getState().toggleRotated())}
      >
        {rotated ? '✓ ' : ''}Rotate
      </button>
    </div>
  );
}

/** The taskbar of pinned items along the dock's edge. */
export default function Taskbar({ onHomeTab }: { onHomeTab: (tab: 'groupChats') => void }) {
  const items = usePinnedItemsStore((s) => s.pinnedItems);
  const side = usePinnedItemsStore((s) => s.dockSide);
  const rotated = usePinnedItemsStore((s) => s.rotated);
  const vertical = side === 'left' || side === 'right';
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [locationOpen, setLocationOpen] = useState(false);
  const sensors = useSensors(useSensor(MouseSensor, { activationConstraint: { distance: 5 } }), useSensor(TouchSensor, { activationConstraint: { delay: 250, tolerance: 5 } }));
  const keys = items.map(pinKey);
  const onDragEnd = (e: DragEndEvent) => {
    const next = reorderedKeys(keys, String(e.active.id), e.over ? String(e.over.id) : null);
    if (next) usePinnedItemsStore.getState().reorderPins(next);
  };
  return (
    <nav
      aria-label="Taskbar"
      data-testid="taskbar"
      data-side={side}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
      className={`flex shrink-0 gap-1 bg-bg-deepest p-1 ${vertical ? 'w-44 flex-col overflow-y-auto' : 'h-10 flex-row items-center overflow-x-auto'}`}
    >
      <Grip vertical={vertical} />
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={keys} strategy={vertical ? verticalListSortingStrategy : horizontalListSortingStrategy}>
          {items.map((item) => (
            <Chip key={pinKey(item)} item={item} vertical={vertical} rotated={rotated} onOpen={() => void openPin(item, onHomeTab)} />
          ))}
        </SortableContext>
      </DndContext>
      {menu && <BarMenu at={menu} onClose={() => setMenu(null)} onLocation={() => setLocationOpen(true)} />}
      <LocationDialog open={locationOpen} onClose={() => setLocationOpen(false)} />
    </nav>
  );
}
