import type { RealmCategory, RealmChannel } from '../../channels/store';

// Where a dragged channel lands: the id order of the target group after the
// drop, and whether it first changes category.

export interface ChannelDrop {
  /** the target group's ids in their new order */
  order: string[];
  /** the category to move to first (undefined: it stays in its group) */
  moveTo?: string | null;
  /** false when the order is what it was: nothing is sent */
  changed: boolean;
}

/** The channels as the list shows them: one whose category does not exist is listed without a category. */
export function listedChannels(channels: readonly RealmChannel[], categories: readonly Pick<RealmCategory, 'id'>[]): RealmChannel[] {
  const known = new Set(categories.map((c) => c.id));
  return channels.map((c) => (c.category_id === null || c.category_id === undefined || known.has(c.category_id) ? c : { ...c, category_id: null }));
}

/** The channels of a group (null: uncategorised, rules excluded) in channel order. */
export const groupChannels = (channels: readonly RealmChannel[], categoryId: string | null): RealmChannel[] =>
  channels.filter((c) => (c.category_id ?? null) === categoryId && c.type !== 'rules');

/**
 * Drops `draggedId` into the group `targetCategory` at `index` (the position
 * in the group's list before the drop; the list's length appends).
 */
export function channelDrop(channels: readonly RealmChannel[], draggedId: string, targetCategory: string | null, index: number): ChannelDrop {
  const dragged = channels.find((c) => c.id === draggedId);
  const group = groupChannels(channels, targetCategory).map((c) => c.id);
  if (!dragged) return { order: group, changed: false };
  const sameGroup = (dragged.category_id ?? null) === targetCategory;
  const from = group.indexOf(draggedId);
  const rest = group.filter((id) => id !== draggedId);
  // coming from above within the same group, the places below it move up by one
  let at = sameGroup && from >= 0 && from < index ? index - 1 : index;
  at = Math.max(0, Math.min(at, rest.length));
  const order = [...rest.slice(0, at), draggedId, ...rest.slice(at)];
  const changed = !sameGroup || order.some((id, i) => id !== group[i]);
  return { order, changed, ...(sameGroup ? {} : { moveTo: targetCategory }) };
}

/** The drop index over a row: before it in its upper half, else after it. */
export const dropIndexOver = (rowIndex: number, upperHalf: boolean): number => (upperHalf ? rowIndex : rowIndex + 1);

/** Category order after dropping `draggedId` on `targetId`: it takes the target's index. */
export function categoryDrop(ids: readonly string[], draggedId: string, targetId: string): { order: string[]; changed: boolean } {
  const to = ids.indexOf(targetId);
  if (to < 0 || draggedId === targetId || !ids.includes(draggedId)) return { order: [...ids], changed: false };
  const rest = ids.filter((id) => id !== draggedId);
  const order = [...rest.slice(0, to), draggedId, ...rest.slice(to)];
  return { order, changed: order.some((id, i) => id !== ids[i]) };
}
