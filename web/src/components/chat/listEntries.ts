import { showsHeader } from '../../messages/timeline';
import type { RealmMessage } from '../../messages/model';
import { BATCH_WINDOW_S, isMediaOnly } from './mediaBatches';

// The rows of a channel's list (single messages and media batches, each with
// its header flag), kept from one version of the list to the next: only the
// part that changed is grouped again. A new message at the end regroups the
// last row and the new ones; an older page at the start regroups the page and
// the row it meets; an edit regroups around the edited message. Past the
// change, the previous rows are taken over as they are.

export type ListRow =
  | { kind: 'single'; key: string; message: RealmMessage; showHeader: boolean }
  | { kind: 'batch'; key: string; messages: RealmMessage[]; showHeader: boolean };

export interface ListRows {
  messages: readonly RealmMessage[];
  rows: ListRow[];
  /** index of each row's first message */
  starts: number[];
  /** the first message index grouped anew (the list's length when nothing changed) */
  from: number;
}

/** A pending message keeps its nonce as its key once confirmed, so its row is not drawn anew. */
const keyOf = (m: RealmMessage) => (m.client_nonce && m.status === undefined ? m.client_nonce : m.id);

const joins = (first: RealmMessage, m: RealmMessage) =>
  isMediaOnly(m) && String(m.user_id) === String(first.user_id) && m.channel_id === first.channel_id && m.created_at - first.created_at >= 0 && m.created_at - first.created_at <= BATCH_WINDOW_S;

/** The row starting at message `i`, and where the next one starts. */
function rowAt(messages: readonly RealmMessage[], i: number): [ListRow, number] {
  const first = messages[i];
  let end = i + 1;
  if (isMediaOnly(first)) while (end < messages.length && joins(first, messages[end])) end += 1;
  const showHeader = showsHeader(first, messages[i - 1]);
  const row: ListRow =
    end - i >= 2 ? { kind: 'batch', key: `batch-${first.id}`, messages: messages.slice(i, end), showHeader } : { kind: 'single', key: keyOf(first), message: first, showHeader };
  return [row, end];
}

/** The last index k with sorted[k] <= value (-1 when none). */
function lastAtMost(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] <= value) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

function sameRow(a: ListRow, b: ListRow): boolean {
  if (a.key !== b.key || a.showHeader !== b.showHeader) return false;
  if (a.kind === 'single') return b.kind === 'single' && a.message === b.message;
  if (b.kind === 'single') return false;
  return a.messages.length === b.messages.length && a.messages.every((m, k) => m === b.messages[k]);
}

const firstOf = (row: ListRow) => (row.kind === 'batch' ? row.messages[0] : row.message);

/** The rows of `messages` (oldest first), reusing `previous` wherever the list did not change. */
export function groupRows(previous: ListRows | null, messages: readonly RealmMessage[]): ListRows {
  const old = previous?.messages ?? [];
  if (previous && old === messages) return previous;
  const oldLength = old.length;
  const length = messages.length;
  // the unchanged head and tail, by identity (the store copies only what it changes)
  let head = 0;
  const both = Math.min(oldLength, length);
  while (head < both && messages[head] === old[head]) head += 1;
  if (previous && head === oldLength && head === length) return { ...previous, messages, from: length };
  let tail = 0;
  while (tail < both - head && messages[length - 1 - tail] === old[oldLength - 1 - tail]) tail += 1;
  const shift = length - oldLength;
  const changedEnd = length - tail;

  // restart at the row holding the message before the change: a new message may join its batch
  const oldStarts = previous?.starts ?? [];
  const restartRow = head > 0 ? Math.max(0, lastAtMost(oldStarts, head - 1)) : 0;
  const rows = previous ? previous.rows.slice(0, restartRow) : [];
  const starts = oldStarts.slice(0, restartRow);
  let i = restartRow < oldStarts.length ? oldStarts[restartRow] : 0;
  const from = i;
  while (i < length) {
    // past the change, at a row start of the previous list: the rest is as it was
    if (previous && i >= changedEnd) {
      const k = lastAtMost(oldStarts, i - shift);
      if (k >= 0 && oldStarts[k] === i - shift) {
        // only the first row taken over can have a different message before it
        const first = previous.rows[k];
        const showHeader = showsHeader(firstOf(first), messages[i - 1]);
        rows.push(first.showHeader === showHeader ? first : { ...first, showHeader });
        starts.push(i);
        for (let r = k + 1; r < previous.rows.length; r += 1) {
          rows.push(previous.rows[r]);
          starts.push(oldStarts[r] + shift);
        }
        return { messages, rows, starts, from };
      }
    }
    const [row, next] = rowAt(messages, i);
    // a row regrouped as it was (the last one when a message came after it) stays the same record
    const before = previous && i < head && oldStarts[rows.length] === i ? previous.rows[rows.length] : undefined;
    rows.push(before && sameRow(before, row) ? before : row);
    starts.push(i);
    i = next;
  }
  return { messages, rows, starts, from };
}

/** The row that holds message `id`, or -1. */
export function rowOfMessage(rows: readonly ListRow[], id: string): number {
  for (let r = rows.length - 1; r >= 0; r -= 1) {
    const row = rows[r];
    if (row.kind === 'single' ? row.message.id === id : row.messages.some((m) => m.id === id)) return r;
  }
  return -1;
}

/** Groups successive versions of one list, each from the previous one. */
export function rowGrouper(): (messages: readonly RealmMessage[]) => ListRows {
  let last: ListRows | null = null;
  return (messages) => (last = groupRows(last, messages));
}

/**
 * `make` once per row record: a row that is still the same record (the grouping
 * keeps unchanged rows) gets back what was made for it.
 */
export function perRow<T>(make: (row: ListRow) => T): (row: ListRow) => T {
  const made = new WeakMap<ListRow, T>();
  return (row) => {
    if (made.has(row)) return made.get(row) as T;
    const value = make(row);
    made.set(row, value);
    return value;
  };
}
