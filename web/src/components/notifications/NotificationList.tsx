import { useEffect, useMemo, useState } from 'react';
import { useNotificationStore } from '../../notifications/store';
import type { NotificationItem } from '../../notifications/records';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { openConversation } from '../dms';
import { FILTERS, FILTER_LABELS, filterCounts, matchesFilter, mentionRealms, timeAgo, titleOf, type NotificationFilter } from './rules';
import { Select } from '../ui';

// The home hub's notifications: the central feed with its filters. Texts
// from the server are shown as text only.

/** What a click on an item opens: friend requests the pending requests, direct messages their conversation, mentions their realm. */
function openTarget(item: NotificationItem): void {
  if (item.type === 'friend_request') {
    useUIStore.getState().openModal('friends', { tab: 'pending' });
    return;
  }
  if (item.type === 'dm_message' && item.sourceId) {
    void openConversation({ conversationId: item.sourceId }).catch((error) => console.warn('[Notifications] opening the conversation failed:', error));
    return;
  }
  if (item.type === 'server_mention' && item.sourceId) {
    const registry = useServerStore.getState();
    if (registry.servers.some((e) => e.url === item.sourceId)) void registry.switchServer(item.sourceId);
  }
}

function Row({ item, now }: { item: NotificationItem; now: number }) {
  const unread = item.readAt === null;
  const onClick = () => {
    if (unread) void useNotificationStore.getState().markRead(item.id);
    openTarget(item);
  };
  return (
    <li>
      <button
        type="button"
        data-testid="notification-item"
        data-notification-id={item.id}
        data-unread={unread ? 'true' : undefined}
        onClick={onClick}
        className={`flex w-full flex-col gap-0.5 rounded px-3 py-2 text-left hover:bg-bg-hover ${unread ? 'bg-accent/10 font-semibold' : ''}`}
      >
        <span className="flex items-baseline gap-2">
          <span className="min-w-0 flex-1 truncate text-sm" data-testid="notification-title">
            {titleOf(item)}
          </span>
          <span className="shrink-0 text-xs font-normal text-text-hint">{timeAgo(item.createdAt, now)}</span>
        </span>
        {item.payload?.contentPreview && <span className="truncate text-xs font-normal text-text-secondary">{item.payload.contentPreview}</span>}
      </button>
    </li>
  );
}

export function NotificationList() {
  const items = useNotificationStore((s) => s.items);
  const totalUnread = useNotificationStore((s) => s.summary?.totalUnread ?? 0);
  const servers = useServerStore((s) => s.servers);
  const [filter, setFilter] = useState<NotificationFilter>('all');
  const [realm, setRealm] = useState<string | null>(null);
  const counts = useMemo(() => filterCounts(items), [items]);
  const realms = useMemo(() => mentionRealms(items, servers), [items, servers]);
  // a chosen realm that has gone: all realms again
  const chosen = realm !== null && realms.some((r) => r.url === realm) ? realm : null;
  if (realm !== null && chosen === null) setRealm(null);
  const shown = items.filter((i) => matchesFilter(i, filter, chosen));
  // the times move on while the list is open
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);

  return (
    <section className="flex min-h-0 flex-1 flex-col" data-testid="notification-list">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2">
        <div role="tablist" aria-label="Notification filters" className="flex flex-wrap gap-1">
          {FILTERS.map((f) => (
            <button
              key={f}
              type="button"
              role="tab"
              aria-selected={filter === f}
              onClick={() => setFilter(f)}
              className={`rounded px-2 py-1 text-sm ${filter === f ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
            >
              {FILTER_LABELS[f]}
              {counts[f] > 0 && <span className="ml-1 text-xs text-text-hint">{counts[f]}</span>}
            </button>
          ))}
        </div>
        <Select
          aria-label="Realm filter"
          title="Target server mentions from one connected realm."
          value={chosen ?? ''}
          onChange={(e) => {
            const url = e.currentTarget.value || null;
            setRealm(url);
            if (url) setFilter('mentions');
          }}
          className="rounded bg-bg-input px-2 py-1 text-sm"
        >
          <option value="">All realms</option>
          {realms.map((r) => (
            <option key={r.url} value={r.url}>
              {r.name}
            </option>
          ))}
        </Select>
        {(items.length > 0 || totalUnread > 0) && (
          <button type="button" className="ml-auto rounded px-2 py-1 text-sm text-accent-ink hover:bg-bg-hover" onClick={() => void useNotificationStore.getState().markAllRead()}>
            Mark all read
          </button>
        )}
      </div>
      {items.length === 0 ? (
        <p className="m-auto text-text-hint">You're all caught up.</p>
      ) : shown.length === 0 ? (
        <p className="m-auto text-text-hint">No notifications match these filters.</p>
      ) : (
        <ul className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto p-2">
          {shown.map((item) => (
            <Row key={item.id} item={item} now={now} />
          ))}
        </ul>
      )}
    </section>
  );
}

