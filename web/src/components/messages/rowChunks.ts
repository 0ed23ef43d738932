// A list cut into blocks of up to CHUNK_ROWS messages that keep their messages as the list grows at either end
// (older pages in front, new messages behind), and the comparisons that tell whether a memoised row or block
// draws again.

export const CHUNK_ROWS = 50;

export interface Chunk<T> {
  key: string;
  /** where the block starts in the list */
  start: number;
  items: T[];
}

/** Which block each message went to, and each block's last messages; kept for the life of one conversation's view. */
export interface ChunkMemory {
  keyOf: Map<string, string>;
  made: number;
  /** the messages each block held at the last cut: a block whose messages are the same keeps that array */
  items: Map<string, readonly unknown[]>;
}

export const chunkMemory = (): ChunkMemory => ({ keyOf: new Map(), made: 0, items: new Map() });

/**
 * The list cut into blocks. A message keeps the block it was first given. New messages behind a block fill it up to
 * `size`, then start new blocks; messages in front of the first block (or between two blocks) form blocks that end
 * where the known ones begin; messages inside a block join it. A block that would come apart (the list was
 * reordered) gives its later part new keys.
 */
export function chunkRows<T extends { id: string }>(list: readonly T[], memory: ChunkMemory, size = CHUNK_ROWS): Chunk<T>[] {
  const keys: (string | null)[] = list.map((m) => memory.keyOf.get(m.id) ?? null);
  // a key reappearing after another block's has come is taken away: its run would not be one block
  const ended = new Set<string>();
  let running: string | null = null;
  for (let i = 0; i < keys.length; i++) {
    const k = keys[i];
    if (k === null || k === running) continue;
    if (ended.has(k)) {
      keys[i] = null;
      continue;
    }
    if (running !== null) ended.add(running);
    running = k;
  }
  const counts = new Map<string, number>();
  for (const k of keys) if (k !== null) counts.set(k, (counts.get(k) ?? 0) + 1);
  const fresh = () => `c${memory.made++}`;
  const give = (i: number, key: string) => {
    keys[i] = key;
    memory.keyOf.set(list[i].id, key);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  };

  for (let i = 0; i < keys.length; ) {
    if (keys[i] !== null) {
      i++;
      continue;
    }
    let end = i;
    while (end < keys.length && keys[end] === null) end++;
    const before = i > 0 ? keys[i - 1] : null;
    const after = end < keys.length ? keys[end] : null;
    let from = i;
    if (before !== null && before === after) {
      // inside one block: it takes them all (it may grow past `size`)
      for (; from < end; from++) give(from, before);
    } else if (before !== null) {
      // the block in front takes them while it has room
      for (; from < end && (counts.get(before) ?? 0) < size; from++) give(from, before);
    }
    if (from < end) {
      if (after === null) {
        // behind everything: full blocks from the front, the last one open for what comes next
        for (let at = from; at < end; at += size) {
          const key = fresh();
          for (let j = at; j < Math.min(end, at + size); j++) give(j, key);
        }
      } else {
        // in front of a block: full blocks from the back, the first one partial
        for (let stop = end; stop > from; stop -= size) {
          const key = fresh();
          for (let j = Math.max(from, stop - size); j < stop; j++) give(j, key);
        }
      }
    }
    i = end;
  }

  const chunks: Chunk<T>[] = [];
  const items = new Map<string, readonly unknown[]>();
  for (let start = 0; start < list.length; ) {
    const key = keys[start]!;
    let end = start + 1;
    while (end < list.length && keys[end] === key) end++;
    const before = memory.items.get(key) as T[] | undefined;
    let same = before !== undefined && before.length === end - start;
    for (let j = start; same && j < end; j++) same = before![j - start] === list[j];
    const run = same ? before! : list.slice(start, end);
    items.set(key, run);
    chunks.push({ key, start, items: run });
    start = end;
  }
  memory.items = items;
  return chunks;
}

/** The id if one of `items` has it, else null: a block draws again only for marks that concern it. */
export function markIn(items: readonly { id: string }[], id: string | null): string | null {
  return id !== null && items.some((m) => m.id === id) ? id : null;
}

type Comparers<P> = { [K in keyof P]?: (a: P[K], b: P[K]) => boolean };

/**
 * Whether a memoised component's props are the same: every prop the same value, but the props in `special` compared
 * their own way (a block's `items` message by message, as its array is new on every cut; a message by what its row
 * shows).
 */
export function sameProps<P extends object>(special: Comparers<P>) {
  return (a: P, b: P): boolean => {
    const keys = Object.keys(a) as (keyof P)[];
    if (keys.length !== Object.keys(b).length) return false;
    return keys.every((key) => (special[key] ?? Object.is)(a[key], b[key]));
  };
}

/** Two lists of the same messages, in order (`same` compares two messages). */
export const sameItems =
  <T>(same: (a: T, b: T) => boolean = Object.is) =>
  (a: readonly T[], b: readonly T[]): boolean =>
    a === b || (a.length === b.length && a.every((m, i) => same(m, b[i])));

/** Props of a memoised block: `items` compared message by message. */
export const sameChunk = <P extends { items: readonly unknown[] }>(a: P, b: P): boolean => sameProps<P>({ items: sameItems() } as Comparers<P>)(a, b);
