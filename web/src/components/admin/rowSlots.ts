/**
 * Drawn rows of a virtual list, each kept for as long as the list is shown: a row goes on showing the item it
 * shows while that item stays in view, a row whose item left takes one that came (before a hidden one does), and
 * rows left over stay drawn, hidden, with their last item until an item needs them. The rows never change order, so the page moves no
 * element: a search or a scroll rewrites a few rows in place instead of building new ones.
 */
export interface RowSlot<T> {
  item: T;
  shown: boolean;
}

/** The rows for the items in view (`wanted`, by `idOf`), from the rows drawn before. */
export function fillRowSlots<T>(previous: readonly RowSlot<T>[], wanted: readonly T[], idOf: (item: T) => string): RowSlot<T>[] {
  const slots = previous.map((slot) => ({ item: slot.item, shown: false }));
  const byId = new Map<string, number>();
  previous.forEach((slot, i) => {
    const id = idOf(slot.item);
    if (!byId.has(id)) byId.set(id, i);
  });
  const rest: T[] = [];
  for (const item of wanted) {
    const at = byId.get(idOf(item));
    if (at !== undefined && !slots[at].shown) slots[at] = { item, shown: true };
    else rest.push(item);
  }
  // rows that were shown take new items first, so shown rows stay shown and hidden ones stay hidden
  const free = [...previous.keys()].filter((i) => !slots[i].shown).sort((a, b) => Number(previous[b].shown) - Number(previous[a].shown));
  let next = 0;
  for (const item of rest) {
    if (next < free.length) slots[free[next++]] = { item, shown: true };
    else slots.push({ item, shown: true });
  }
  return slots;
}
