import * as v from 'valibot';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { safeStateStorage } from '../lib/persistStorage';
import { STORAGE_KEYS } from '../lib/storageKeys';

// Shortcuts to channels, direct chats and group chats on the taskbar, kept on
// this device; the direct-chat pins of a central account also follow it
// through the central server (sync.ts).

export type PinnedItem =
  | { type: 'channel'; serverUrl: string; channelId: string; name: string; channelType?: string }
  | { type: 'dm'; otherUserId: string; username: string; avatar: string | null }
  | { type: 'group'; groupId: string; name: string };
export type DmPin = Extract<PinnedItem, { type: 'dm' }>;

export type DockSide = 'bottom' | 'top' | 'left' | 'right';
export const DOCK_SIDES: readonly DockSide[] = ['bottom', 'top', 'left', 'right'];

export interface PendingPin {
  item: PinnedItem;
  action: 'pin' | 'unpin';
}

interface PinFields {
  pinnedItems: PinnedItem[];
  dockSide: DockSide;
  locked: boolean;
  rotated: boolean;
  pendingConfirm: PendingPin | null;
}

interface PinActions {
  addPin: (item: PinnedItem) => void;
  removePin: (key: string) => void;
  togglePin: (item: PinnedItem) => void;
  isPinned: (key: string) => boolean;
  reorderPins: (keys: readonly string[]) => void;
  setDmPins: (pins: readonly DmPin[]) => void;
  clearPins: () => void;
  requestTogglePin: (item: PinnedItem, skipConfirm: boolean) => void;
  confirmPendingPin: () => void;
  cancelPendingPin: () => void;
  setDockSide: (side: DockSide) => void;
  toggleLocked: () => void;
  toggleRotated: () => void;
}

/** "channel:<realm url>:<channel id>", "dm:<user id>" or "group:<group id>". */
export function pinKey(item: PinnedItem): string {
  if (item.type === 'channel') return `channel:${item.serverUrl}:${item.channelId}`;
  if (item.type === 'dm') return `dm:${item.otherUserId}`;
  return `group:${item.groupId}`;
}

/** The name the confirmation uses: "#" + a channel's name, the username, or the group's name. */
export const pinDisplayName = (item: PinnedItem): string => (item.type === 'channel' ? `#${item.name}` : item.type === 'dm' ? item.username : item.name);

/** The list without a second item of one key (the first stays). */
function unique(items: readonly PinnedItem[]): PinnedItem[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const key = pinKey(item);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/**
 * The list with its direct-chat slots refilled in order from `pins`: other
 * items keep their places, surplus pins go right after the last direct-chat
 * slot (at the end when there was none), and slots left over disappear.
 */
export function placeDmPins(items: readonly PinnedItem[], pins: readonly DmPin[]): PinnedItem[] {
  const others = new Set(items.filter((i) => i.type !== 'dm').map(pinKey));
  const incoming = unique(pins).filter((p) => !others.has(pinKey(p)));
  const out: PinnedItem[] = [];
  let next = 0;
  const lastSlot = items.reduce((last, item, index) => (item.type === 'dm' ? index : last), -1);
  items.forEach((item, index) => {
    if (item.type !== 'dm') out.push(item);
    else if (next < incoming.length) out.push(incoming[next++]);
    if (index === lastSlot) while (next < incoming.length) out.push(incoming[next++]);
  });
  while (next < incoming.length) out.push(incoming[next++]);
  return out;
}

/** Items in the order of `keys`, then those not named in their old order. */
export function orderPins(items: readonly PinnedItem[], keys: readonly string[]): PinnedItem[] {
  const byKey = new Map(items.map((i) => [pinKey(i), i]));
  const named = unique(keys.flatMap((k) => (byKey.has(k) ? [byKey.get(k)!] : [])));
  const placed = new Set(named.map(pinKey));
  return [...named, ...items.filter((i) => !placed.has(pinKey(i)))];
}

const text = v.pipe(v.string(), v.nonEmpty());
const PinSchema = v.variant('type', [
  v.object({ type: v.literal('channel'), serverUrl: text, channelId: text, name: v.string(), channelType: v.optional(v.string()) }),
  v.object({ type: v.literal('dm'), otherUserId: text, username: v.string(), avatar: v.optional(v.fallback(v.nullable(v.string()), null), null) }),
  v.object({ type: v.literal('group'), groupId: text, name: v.string() }),
]);

/** The pins of a stored or received list that have a known shape; the rest are left out. */
export function readPins(list: unknown): PinnedItem[] {
  if (!Array.isArray(list)) return [];
  return unique(list.flatMap((x) => {
    const r = v.safeParse(PinSchema, x);
    return r.success ? [r.output] : [];
  }));
}

/** A direct-chat pin of the server's list ({otherUserId, username, avatar}). */
export function readDmPins(list: unknown): DmPin[] {
  return readPins(Array.isArray(list) ? list.map((p) => (typeof p === 'object' && p !== null ? { ...p, type: 'dm' } : p)) : []) as DmPin[];
}

type Persisted = Pick<PinFields, 'pinnedItems' | 'dockSide' | 'locked' | 'rotated'>;

function readPersisted(value: unknown): Partial<Persisted> {
  if (typeof value !== 'object' || value === null) return {};
  const p = value as Record<string, unknown>;
  const out: Partial<Persisted> = { pinnedItems: readPins(p.pinnedItems) };
  if (DOCK_SIDES.includes(p.dockSide as DockSide)) out.dockSide = p.dockSide as DockSide;
  if (typeof p.locked === 'boolean') out.locked = p.locked;
  if (typeof p.rotated === 'boolean') out.rotated = p.rotated;
  return out;
}

export const usePinnedItemsStore = create<PinFields & PinActions>()(
  persist(
    (set, get) => ({
      pinnedItems: [],
      dockSide: 'bottom',
      locked: false,
      rotated: false,
      pendingConfirm: null,

      addPin: (item) => {
        if (get().isPinned(pinKey(item))) return;
        set((s) => ({ pinnedItems: [...s.pinnedItems, item] }));
      },
      removePin: (key) => set((s) => ({ pinnedItems: s.pinnedItems.filter((i) => pinKey(i) !== key) })),
      togglePin: (item) => (get().isPinned(pinKey(item)) ? get().removePin(pinKey(item)) : get().addPin(item)),
      isPinned: (key) => get().pinnedItems.some((i) => pinKey(i) === key),
      reorderPins: (keys) => set((s) => ({ pinnedItems: orderPins(s.pinnedItems, keys) })),
      setDmPins: (pins) => set((s) => ({ pinnedItems: placeDmPins(s.pinnedItems, pins) })),
      clearPins: () => set({ pinnedItems: [], pendingConfirm: null }),
      requestTogglePin: (item, skipConfirm) => {
        if (skipConfirm) get().togglePin(item);
        else set({ pendingConfirm: { item, action: get().isPinned(pinKey(item)) ? 'unpin' : 'pin' } });
      },
      confirmPendingPin: () => {
        const pending = get().pendingConfirm;
        if (!pending) return;
        set({ pendingConfirm: null });
        if (pending.action === 'pin') get().addPin(pending.item);
        else get().removePin(pinKey(pending.item));
      },
      cancelPendingPin: () => set({ pendingConfirm: null }),
      setDockSide: (side) => set({ dockSide: side }),
      toggleLocked: () => set((s) => ({ locked: !s.locked })),
      toggleRotated: () => set((s) => ({ rotated: !s.rotated })),
    }),
    {
      name: STORAGE_KEYS.pinnedItems,
      version: 0,
      storage: createJSONStorage(() => safeStateStorage),
      partialize: (s): Persisted => ({ pinnedItems: s.pinnedItems, dockSide: s.dockSide, locked: s.locked, rotated: s.rotated }),
      merge: (persisted, current) => ({ ...current, ...readPersisted(persisted) }),
    },
  ),
);
