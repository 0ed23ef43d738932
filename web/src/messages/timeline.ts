import { ReactionSchema, readRecords } from '../api/schemas';
import { mentionAliasOf, namesHandle } from '../markup/mentions';
import type { RealmMessage, RealmReaction, TimedMessage } from './model';

// Pure list operations of the message store. Lists are never changed in
// place: every change makes a new array, and messages that did not change
// keep their identity, so memoised rows are not drawn again.

export const PAGE_SIZE = 50;
/** The largest `limit` an older page asks for. */
export const MAX_PAGE_LIMIT = 1_000;

export type OlderPageStep =
  /** keep the page; `hasMore` is false once a page holds fewer than asked (the beginning) */
  | { step: 'done'; hasMore: boolean }
  /** ask the same cursor again with this larger limit */
  | { step: 'larger'; limit: number }
  /** ask from the cursor's second itself, past the messages of that second */
  | { step: 'pastSecond' };

/**
 * What an older page means. It is asked with `limit` from one second past
 * the list's oldest message, so the messages sharing that second come back
 * too. A page that adds nothing although it is full, all of one second,
 * means that second holds more messages than `limit`: the same cursor is
 * asked again with twice the limit, up to MAX_PAGE_LIMIT. Only a page of
 * fewer than asked is the beginning. Past the cap (or a full page of known
 * messages over several seconds) the next ask starts at the second itself;
 * the rest of that second stays out of reach.
 */
export function olderPageStep(page: readonly RealmMessage[], added: number, limit: number): OlderPageStep {
  if (added > 0 || page.length < limit) return { step: 'done', hasMore: page.length >= limit };
  const oneSecond = page.every((m) => m.created_at === page[0].created_at);
  if (oneSecond && limit < MAX_PAGE_LIMIT) return { step: 'larger', limit: Math.min(limit * 2, MAX_PAGE_LIMIT) };
  return { step: 'pastSecond' };
}

/** Pending-entry matching without a nonce: same author, text and attachments within 120 s. */
export const RECONCILE_WINDOW_S = 120;

export const isPending = (m: RealmMessage): boolean => m.status !== undefined;

export function attachmentCount(m: Pick<RealmMessage, 'attachments' | 'attachment_url'>): number {
  if (Array.isArray(m.attachments)) return m.attachments.length;
  return m.attachment_url ? 1 : 0;
}

export function withReacted(reactions: unknown, userId: string | null): RealmReaction[] | undefined {
  if (!Array.isArray(reactions)) return undefined;
  return readRecords(ReactionSchema, reactions).map((r) => ({
    ...r,
    reacted: userId !== null && r.users.some((u) => String(u) === userId),
  }));
}

/** An older page (oldest first) in front of the list; messages already there are dropped. */
export function prependOlder(list: readonly RealmMessage[], page: readonly RealmMessage[]): { list: RealmMessage[]; added: number } {
  const ids = new Set(list.map((m) => m.id));
  const fresh = page.filter((m) => !ids.has(m.id) && (ids.add(m.id), true));
  return { list: fresh.length ? [...fresh, ...list] : (list as RealmMessage[]), added: fresh.length };
}

/**
 * The newest page (oldest first) merged with what the list already holds,
 * in its place: confirmed messages older than the page stay in front,
 * messages the page holds keep the list's copy at the page's place, and
 * everything else (arrived while the page was loading, pending sends) goes
 * after it in its order. `gap` is true when the page does not reach the
 * list's confirmed messages, so messages may be missing between them: the
 * older ones are then dropped (they load again by paging). `reachesOlder`
 * is true when the list already held messages of or before the page.
 */
export function mergeNewest(
  list: readonly RealmMessage[],
  page: readonly RealmMessage[],
): { list: RealmMessage[]; gap: boolean; reachesOlder: boolean } {
  if (list.length === 0) return { list: dedupe(page), gap: false, reachesOlder: false };
  if (page.length === 0) return { list: list as RealmMessage[], gap: false, reachesOlder: false };
  const existing = new Map(list.map((m) => [m.id, m]));
  const pageIds = new Set(page.map((m) => m.id));
  const first = page[0].created_at;
  const confirmed = list.filter((m) => !isPending(m));
  const overlaps = confirmed.some((m) => pageIds.has(m.id));
  const older = confirmed.filter((m) => !pageIds.has(m.id) && m.created_at < first);
  const gap = !overlaps && older.length > 0 && page.length >= PAGE_SIZE;
  const olderIds = new Set(older.map((m) => m.id));
  const middle = dedupe(page.map((m) => existing.get(m.id) ?? m));
  const rest = list.filter((m) => !pageIds.has(m.id) && !olderIds.has(m.id));
  return { list: [...(gap ? [] : older), ...middle, ...rest], gap, reachesOlder: overlaps || older.length > 0 };
}

function dedupe(list: readonly RealmMessage[]): RealmMessage[] {
  const seen = new Set<string>();
  return list.filter((m) => !seen.has(m.id) && (seen.add(m.id), true));
}

// A busy channel appends many messages a second to long lists, so merges find
// messages through an index kept beside each list (id to position, and where
// the pending entries are) instead of scanning the list. A list made by the
// functions below takes the index of the list it came from over, so the cost
// of a merge follows the size of the batch, not the length of the list.
interface ListIndex {
  ids: Map<string, number>;
  /** positions of pending entries, oldest first */
  pending: number[];
}

const indexes = new WeakMap<readonly RealmMessage[], ListIndex>();

function indexOf(list: readonly RealmMessage[]): ListIndex {
  let idx = indexes.get(list);
  if (!idx) {
    idx = { ids: new Map(), pending: [] };
    list.forEach((m, i) => {
      idx!.ids.set(m.id, i);
      if (isPending(m)) idx!.pending.push(i);
    });
    indexes.set(list, idx);
  }
  return idx;
}

/** Moves the index of `from` to `to` (same positions), leaving `from` to be indexed again if used. */
function handOver(from: readonly RealmMessage[], to: readonly RealmMessage[], idx: ListIndex): void {
  indexes.delete(from);
  indexes.set(to, idx);
}

/** The position of a message by id, or -1. */
export function positionOf(list: readonly RealmMessage[], id: string): number {
  const i = indexOf(list).ids.get(id);
  return i !== undefined && list[i]?.id === id ? i : -1;
}

function pendingMatch(list: readonly RealmMessage[], idx: ListIndex, incoming: RealmMessage, myId: string | null): number {
  if (idx.pending.length === 0) return -1;
  if (incoming.client_nonce) {
    const i = idx.pending.find((p) => list[p].client_nonce === incoming.client_nonce);
    if (i !== undefined) return i;
  }
  if (myId === null || String(incoming.user_id) !== myId) return -1;
  const i = idx.pending.find((p) => {
    const m = list[p];
    return (m.content ?? '') === (incoming.content ?? '') && attachmentCount(m) === attachmentCount(incoming) && Math.abs(m.created_at - incoming.created_at) < RECONCILE_WINDOW_S;
  });
  return i ?? -1;
}

/**
 * Merges incoming messages in their order: each replaces the pending entry it
 * answers (by nonce, else by author, text, attachments and time), else is
 * appended unless its id is already there. The same list when nothing
 * changed; `answered` names the nonces of the replaced pending entries.
 */
export function mergeBatch(list: readonly RealmMessage[], batch: readonly RealmMessage[], myId: string | null): { list: RealmMessage[]; answered: string[] } {
  const idx = indexOf(list);
  const answered: string[] = [];
  let next: RealmMessage[] | null = null;
  // ids that were already in the list elsewhere when a pending entry took them, with the position that keeps them
  const kept = new Map<string, number>();
  for (const incoming of batch) {
    const current: readonly RealmMessage[] = next ?? list;
    const p = pendingMatch(current, idx, incoming, myId);
    if (p >= 0) {
      next ??= list.slice();
      const entry = next[p];
      answered.push(entry.client_nonce ?? entry.id);
      idx.pending = idx.pending.filter((x) => x !== p);
      if (idx.ids.get(entry.id) === p) idx.ids.delete(entry.id);
      // the message may be there already (a page brought it first): the pending entry's place wins
      if (idx.ids.has(incoming.id) && idx.ids.get(incoming.id) !== p) kept.set(incoming.id, p);
      next[p] = incoming;
      idx.ids.set(incoming.id, p);
      continue;
    }
    if (idx.ids.has(incoming.id)) continue;
    next ??= list.slice();
    next.push(incoming);
    idx.ids.set(incoming.id, next.length - 1);
  }
  if (!next) return { list: list as RealmMessage[], answered };
  if (kept.size) {
    // rare: drop the other copies, then index afresh
    indexes.delete(list);
    const out = next.filter((m, i) => !kept.has(m.id) || kept.get(m.id) === i);
    return { list: out, answered };
  }
  handOver(list, next, idx);
  return { list: next, answered };
}

/** Replaces one message by id; the same list when nothing matched. */
export function updateById(list: readonly RealmMessage[], id: string, change: (m: RealmMessage) => RealmMessage): RealmMessage[] {
  const i = positionOf(list, id);
  if (i < 0) return list as RealmMessage[];
  const idx = indexOf(list);
  const next = list.slice();
  const was = next[i];
  next[i] = change(was);
  if (next[i].id !== was.id || isPending(next[i]) !== isPending(was)) {
    indexes.delete(list);
    return next;
  }
  handOver(list, next, idx);
  return next;
}

/** Drops one message by id; the same list when it is not there. */
export function removeById(list: readonly RealmMessage[], id: string): RealmMessage[] {
  const i = positionOf(list, id);
  if (i < 0) return list as RealmMessage[];
  return [...list.slice(0, i), ...list.slice(i + 1)];
}

/**
 * Closes the gap a dropped connection (or a realm out of view) left: `fetched`
 * is what the realm answered from its newest message back (oldest first),
 * `held` the ids the list held before the drop, and `reached` whether the
 * pages reached one of those (or the channel's beginning). Merged into the
 * list as it is now: held messages older than the pages stay in front, the
 * pages follow (with the list's copies of messages it already had), and what
 * arrived since (or is pending) goes after them. Held messages the pages
 * passed over were deleted meanwhile and are dropped. When the pages did not
 * reach the held messages the older part is dropped instead of leaving a hole
 * (it pages in again from the new oldest message). With `reached` "pending"
 * (more pages to come) the pages so far go between the held messages and the
 * rest, so a long catch-up is drawn a page at a time. Placing goes by the
 * pages' time span, not by the held ids alone: messages older than the pages go
 * in front of them (dropped with the held part when the pages did not reach it),
 * newer ones after, even when the held ids were taken after they came.
 */
export function mergeCatchUp(list: readonly RealmMessage[], fetched: readonly RealmMessage[], held: ReadonlySet<string>, reached: boolean | 'pending'): RealmMessage[] {
  const pageIds = new Set(fetched.map((m) => m.id));
  const current = new Map(list.map((m) => [m.id, m]));
  const middle = dedupe(fetched.map((m) => current.get(m.id) ?? m));
  if (!middle.length) return reached === false ? list.filter((m) => !held.has(m.id)) : [...list.filter((m) => held.has(m.id)), ...list.filter((m) => !held.has(m.id))];
  const oldest = middle[0].created_at;
  const newest = middle[middle.length - 1].created_at;
  // where the pages meet the held messages
  let meet = list.length;
  if (reached === true) for (let i = 0; i < list.length; i += 1) if (held.has(list[i].id) && pageIds.has(list[i].id)) {
    meet = i;
    break;
  }
  const front: RealmMessage[] = [];
  const rest: RealmMessage[] = [];
  list.forEach((m, i) => {
    if (pageIds.has(m.id)) return;
    // own sends not yet answered stay last
    if (isPending(m)) rest.push(m);
    else if (held.has(m.id)) {
      // held but newer than the pages: it came after they were asked for (the held ids were taken late)
      if (m.created_at > newest) rest.push(m);
      else if (reached === 'pending' ? m.created_at <= oldest : reached && i < meet) front.push(m);
      // otherwise the pages passed over it (deleted meanwhile), or the held part is out of reach: dropped
    } else if (m.created_at < oldest) {
      // got since the drop but older than the pages (an older page, an earlier catch-up's pages)
      if (reached !== false) front.push(m);
    } else rest.push(m);
  });
  return [...front, ...middle, ...rest];
}

/** The newest `max` messages of a list (background snapshots keep no more). */
export const newestOf = (list: readonly RealmMessage[], max: number): RealmMessage[] =>
  list.length > max ? list.slice(list.length - max) : (list as RealmMessage[]);

export { mentionAliasOf, namesHandle };

// Rules of incoming messages: mentions, attachment bursts and grouping.

export interface MentionResult {
  /** the user is named by name or id */
  direct: boolean;
  /** the alias is named */
  alias: boolean;
  /** counts as a mention (direct, or the alias while the scope is "everyone") */
  mention: boolean;
}

export function mentionOf(content: string, username: string, accountId: string, alias: string, scope: 'everyone' | 'user'): MentionResult {
  const direct = namesHandle(content, `@${username}`) || namesHandle(content, `@${accountId}`);
  const named = namesHandle(content, alias);
  return { direct, alias: named, mention: direct || (named && scope === 'everyone') };
}

export const BURST_WINDOW_S = 10;
const BURST_FORGET_S = 30;

/** Attachment bursts per author and channel: a follow-up counts no unread and plays no sound. */
export function createBurstTracker() {
  const last = new Map<string, number>();
  return (m: RealmMessage): boolean => {
    for (const [key, at] of last) if (Math.abs(m.created_at - at) > BURST_FORGET_S) last.delete(key);
    const attachmentOnly = (m.attachments?.length || m.attachment_url) && !(typeof m.content === 'string' ? m.content : '').trim();
    if (!attachmentOnly) return false;
    const key = `${m.user_id}\u0000${m.channel_id}`;
    const at = last.get(key);
    if (at !== undefined && Math.abs(m.created_at - at) <= BURST_WINDOW_S) return true;
    last.set(key, m.created_at);
    return false;
  };
}

export const GROUP_WINDOW_S = 300;

/** An item shows its header when first, by another author, or more than 300 s after the previous item. */
export function showsHeader(m: RealmMessage, prev: RealmMessage | undefined): boolean {
  if (!prev) return true;
  if (m.message_type === 'system' || prev.message_type === 'system') return true;
  return String(prev.user_id) !== String(m.user_id) || m.created_at - prev.created_at > GROUP_WINDOW_S;
}

// Direct and group chats hold their messages oldest first by `createdAt` (ms), merged by id.

const byTime = (a: TimedMessage, b: TimedMessage) => a.createdAt - b.createdAt;

/** Whether the messages from `from` to `to` (exclusive) are oldest first. */
function inOrder(list: readonly TimedMessage[], from: number, to = list.length): boolean {
  for (let i = Math.max(1, from); i < to; i++) if (list[i - 1].createdAt > list[i].createdAt) return false;
  return true;
}

/** Whether one of `ids` is among the messages at the list's end written at `from` or later (the list oldest first). */
function heldFrom(list: readonly TimedMessage[], from: number, ids: ReadonlySet<string>): boolean {
  for (let i = list.length - 1; i >= 0 && list[i].createdAt >= from; i--) if (ids.has(list[i].id)) return true;
  return false;
}

/**
 * Merged by id (the later copy wins), oldest first. Messages wholly older or newer than those held (as a page or a
 * new message comes) are put in front or behind without going through a map of every message; so are new messages
 * of the same time as the last one held (a busy chat's messages share their second), unless they are already there.
 */
export function mergeByTime<T extends TimedMessage>(list: readonly T[], more: readonly T[]): T[] {
  if (more.length === 0) return list as T[];
  const added = [...more].sort(byTime);
  const ids = new Set(added.map((m) => m.id));
  if (ids.size === added.length) {
    if (list.length === 0) return added;
    const last = list[list.length - 1].createdAt;
    if (added[added.length - 1].createdAt < list[0].createdAt) {
      const all = added.concat(list);
      if (inOrder(all, added.length)) return all;
    } else if (added[0].createdAt > last || (added[0].createdAt === last && !heldFrom(list, last, ids))) {
      const all = list.concat(added);
      if (inOrder(all, 1, list.length)) return all;
    }
  }
  const byId = new Map(list.map((m) => [m.id, m]));
  for (const m of more) byId.set(m.id, m);
  return [...byId.values()].sort(byTime);
}

/**
 * An older page (oldest first) put in front of the messages held. A page wholly older than the first message held, in
 * order and holding none of them (as the server sends it), goes in front as it is; anything else is merged by id
 * (the held copy wins) and sorted.
 */
export function withOlderByTime<T extends TimedMessage>(page: readonly T[], held: readonly T[]): T[] {
  if (page.length === 0) return held as T[];
  const all = [...page, ...held];
  let ordered = true;
  for (let i = 1; ordered && i < all.length; i++) ordered = all[i - 1].createdAt <= all[i].createdAt && (i !== page.length || all[i - 1].createdAt < all[i].createdAt);
  if (ordered) return all;
  const present = new Set(held.map((m) => m.id));
  return [...page.filter((m) => !present.has(m.id)), ...held].sort(byTime);
}

/**
 * Lists held whole by key: each `hold` counts until its answer is called (once), and `has` says whether any hold
 * of the key is still out (a jump paging to a message, a search reading the list).
 */
export function keyHolds() {
  const counts = new Map<string, number>();
  return {
    hold(key: string): () => void {
      counts.set(key, (counts.get(key) ?? 0) + 1);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        const n = (counts.get(key) ?? 1) - 1;
        if (n > 0) counts.set(key, n);
        else counts.delete(key);
      };
    },
    has: (key: string) => counts.has(key),
  };
}
