import { ReactionSchema, readRecords } from '../api/schemas';
import type { RealmMessage, RealmReaction } from './messageTypes';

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

/** Finds the pending entry an incoming message answers (by nonce, else by author, text, attachments and time). */
export function findPendingMatch(list: readonly RealmMessage[], incoming: RealmMessage, myId: string | null): number {
  if (incoming.client_nonce) {
    const i = list.findIndex((m) => isPending(m) && m.client_nonce === incoming.client_nonce);
    if (i >= 0) return i;
  }
  if (myId === null || String(incoming.user_id) !== myId) return -1;
  return list.findIndex(
    (m) =>
      isPending(m) &&
      (m.content ?? '') === (incoming.content ?? '') &&
      attachmentCount(m) === attachmentCount(incoming) &&
      Math.abs(m.created_at - incoming.created_at) < RECONCILE_WINDOW_S,
  );
}

/** Merges an incoming message: replaces the pending entry it answers, else appends it unless its id is there. */
export function mergeIncoming(list: readonly RealmMessage[], incoming: RealmMessage, myId: string | null): { list: RealmMessage[]; answered: string | null } {
  const i = findPendingMatch(list, incoming, myId);
  if (i >= 0) {
    const answered = list[i].client_nonce ?? list[i].id;
    const without = list.filter((m, j) => j === i || m.id !== incoming.id);
    const at = without.indexOf(list[i]);
    const next = [...without];
    next[at] = incoming;
    return { list: next, answered };
  }
  if (list.some((m) => m.id === incoming.id)) return { list: list as RealmMessage[], answered: null };
  return { list: [...list, incoming], answered: null };
}

/** Replaces one message by id; the same list when nothing matched. */
export function updateById(list: readonly RealmMessage[], id: string, change: (m: RealmMessage) => RealmMessage): RealmMessage[] {
  const i = list.findIndex((m) => m.id === id);
  if (i < 0) return list as RealmMessage[];
  const next = [...list];
  next[i] = change(list[i]);
  return next;
}

/** The newest `max` messages of a list (background snapshots keep no more). */
export const newestOf = (list: readonly RealmMessage[], max: number): RealmMessage[] =>
  list.length > max ? list.slice(list.length - max) : (list as RealmMessage[]);
