import { useEffect, useMemo, useState } from 'react';
import { useDirectChatStore } from '../../dms/store';
import type { Conversation } from '../../dms/records';
import { useFriendsStore } from '../../friends/store';
import { ConversationView } from './ConversationView';
import { PRESENCE_DOT_CLASS, conversationSortTime, placeholderAvatar, presenceDot, rowTime } from './rowRules';
import { PinToggle } from '../pins';

// The home hub's "dms" tab: the conversation rows in the sidebar, the open
// conversation in the hub.

/** The time now, moved on every `everyMs` (for relative times). */
function useNow(everyMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}

const nameOf = (c: Conversation): string => c.otherDisplayName || c.otherUsername || 'Unknown user';

export function DirectChatRows() {
  const conversations = useDirectChatStore((s) => s.conversations);
  const activeId = useDirectChatStore((s) => s.activeConversationId);
  const friends = useFriendsStore((s) => s.friends);
  const now = useNow(30_000);
  // the friend list's status stands in for a conversation that carries none
  const friendStatus = useMemo(() => new Map(friends.map((f) => [f.id, f.status ?? null])), [friends]);
  const sorted = useMemo(
    () => [...conversations].sort((a, b) => conversationSortTime(b.lastMessageAt) - conversationSortTime(a.lastMessageAt)),
    [conversations],
  );
  if (sorted.length === 0) return <p className="px-2 py-1 text-sm text-text-hint">No DMs yet.</p>;
  return (
    <ul className="flex flex-col gap-0.5" data-testid="dm-list">
      {sorted.map((c) => {
        const avatar = c.otherAvatar ?? placeholderAvatar(c.otherUsername ?? '');
        const at = conversationSortTime(c.lastMessageAt);
        const dot = presenceDot(c.otherStatus ?? (c.otherUserId ? friendStatus.get(c.otherUserId) : null));
        return (
          <li key={c.id} className="group flex items-center">
            <button
              type="button"
              data-testid="dm-row"
              data-conversation-id={c.id}
              aria-current={c.id === activeId ? 'page' : undefined}
              onClick={() => void openConversation({ conversationId: c.id })}
              className={`flex min-w-0 flex-1 items-center gap-2 rounded px-2 py-1 text-left text-sm ${c.id === activeId ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
            >
              <span className="relative shrink-0">
                {avatar ? (
                  <img src={avatar} alt="" className="h-6 w-6 rounded-full" />
                ) : (
                  <span aria-hidden className="flex h-6 w-6 items-center justify-center rounded-full bg-bg-deepest text-xs">
                    {nameOf(c).charAt(0).toUpperCase()}
                  </span>
                )}
                <span data-testid="presence-dot" data-presence={dot} className={`absolute -bottom-0.5 -right-0.5 h-2.5 w-2.5 rounded-full border-2 border-bg-sidebar ${PRESENCE_DOT_CLASS[dot]}`} />
              </span>
              <span className="min-w-0 flex-1 truncate">{nameOf(c)}</span>
              {at > 0 && (
                <span className="shrink-0 text-xs text-text-hint" data-testid="dm-row-time">
                  {rowTime(at, now)}
                </span>
              )}
              {c.unreadCount > 0 && (
                <span className="rounded-full bg-danger-fill px-1.5 text-xs text-white" data-testid="dm-unread">
                  {c.unreadCount > 99 ? '99+' : c.unreadCount}
                </span>
              )}
            </button>
            {c.otherUserId && <PinToggle item={{ type: 'dm', otherUserId: c.otherUserId, username: c.otherUsername ?? '', avatar: c.otherAvatar ?? null }} />}
          </li>
        );
      })}
    </ul>
  );
}

export function DirectChatHub() {
  const active = useDirectChatStore((s) => s.conversations.find((c) => c.id === s.activeConversationId) ?? null);
  if (!active) return <p className="m-auto text-text-hint">Select a conversation to start messaging</p>;
  return <ConversationView key={active.id} conversation={active} />;
}

export type OpenTarget = { userId: string; username?: string | null; avatar?: string | null } | { conversationId: string };

/**
 * Opens a direct conversation in the home hub: by the other user (made when new) or by a known conversation. Used by
 * pins, friends, profiles and notifications.
 */
export async function openConversation(target: OpenTarget): Promise<void> {
  const store = useDirectChatStore.getState();
  if ('conversationId' in target) {
    const c = store.conversations.find((x) => x.id === target.conversationId);
    if (!c?.otherUserId) return;
    return store.openConversation(c.otherUserId, c.otherUsername ?? null, c.otherAvatar ?? null);
  }
  return store.openConversation(target.userId, target.username ?? null, target.avatar ?? null);
}
