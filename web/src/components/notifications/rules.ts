import type { NotificationItem } from '../../notifications/records';
import { safeUrl } from '../../lib/safeUrl';

// How feed items read in the list: titles, times, filters and realm names.

export const FILTERS = ['all', 'unread', 'dms', 'mentions', 'friends'] as const;
export type NotificationFilter = (typeof FILTERS)[number];

export const FILTER_LABELS: Record<NotificationFilter, string> = { all: 'All', unread: 'Unread', dms: 'DMs', mentions: 'Mentions', friends: 'Friends' };

const nonEmpty = (...names: Array<string | null | undefined>): string | null => names.find((n): n is string => typeof n === 'string' && n.trim() !== '') ?? null;

export function titleOf(item: NotificationItem): string {
  const p = item.payload ?? {};
  switch (item.type) {
    case 'dm_message': {
      const name = nonEmpty(p.otherDisplayName, p.otherUsername, item.actorName) ?? 'Someone';
      return item.localPreviewText ? `${name}: ${item.localPreviewText}` : `${name} sent you a message`;
    }
    case 'server_mention': {
      const sender = nonEmpty(p.senderUsername, item.actorName) ?? 'Someone';
      return p.channelName ? `${sender} mentioned you in #${p.channelName}` : `${sender} mentioned you`;
    }
    case 'friend_request':
      return `${nonEmpty(p.fromUsername, item.actorName) ?? 'Someone'} sent you a friend request`;
    default:
      return item.type.replaceAll('_', ' ');
  }
}

/** "just now", "{m}m ago", "{h}h ago", "{d}d ago" from a time in seconds. */
export function timeAgo(createdAt: number | null, nowMs: number): string {
  if (createdAt === null) return '';
  const seconds = Math.max(0, Math.floor(nowMs / 1000 - createdAt));
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86_400)}d ago`;
}

export function matchesFilter(item: NotificationItem, filter: NotificationFilter, realm: string | null): boolean {
  if (realm !== null && (item.type !== 'server_mention' || item.sourceId !== realm)) return false;
  switch (filter) {
    case 'all':
      return true;
    case 'unread':
      return item.readAt === null;
    case 'dms':
      return item.type === 'dm_message';
    case 'mentions':
      return item.type === 'server_mention';
    case 'friends':
      return item.type === 'friend_request';
  }
}

export function filterCounts(items: readonly NotificationItem[]): Record<NotificationFilter, number> {
  return Object.fromEntries(FILTERS.map((f) => [f, items.filter((i) => matchesFilter(i, f, null)).length])) as Record<NotificationFilter, number>;
}

function hostOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

/**
 * The realms that have mention items, named from the registry or the address's host, sorted by name.
 * Only an absolute http(s) address is a realm; any other source never becomes an entry.
 */
export function mentionRealms(items: readonly NotificationItem[], registry: ReadonlyArray<{ url: string; name?: string | null }>): Array<{ url: string; name: string }> {
  const urls = new Set(items.filter((i) => i.type === 'server_mention' && safeUrl(i.sourceId) !== null).map((i) => i.sourceId!));
  return [...urls]
    .map((url) => ({ url, name: nonEmpty(registry.find((e) => e.url === url)?.name) ?? hostOf(url) }))
    .sort((a, b) => a.name.localeCompare(b.name));
}
