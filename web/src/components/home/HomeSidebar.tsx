import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFriendsStore } from '../../friends/store';
import { DirectChatRows, GroupChatRows, useDirectChatStore, useGroupChatStore } from '../dms';
import type { HomeTab } from '../layout';
import { homeHubParts, useWatched } from './parts';
import { badgeCount, unreadSum } from './rules';
import { useRepeat } from './useRepeat';

// The home hub's side column: its sections with their counts, the switch
// between direct and group chats, the ongoing calls and the chosen list.

export const DM_LIST_REFRESH_MS = 5_000;

function Badge({ count, testId }: { count: number; testId: string }) {
  if (count <= 0) return null;
  return (
    <span className="rounded-full bg-danger-fill px-1.5 text-xs text-white" data-testid={testId}>
      {badgeCount(count)}
    </span>
  );
}

function Entry({ label, active, onClick, children }: { label: string; active: boolean; onClick: () => void; children?: React.ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? 'page' : undefined}
      className={`flex items-center gap-2 rounded px-2 py-1 text-left text-sm ${active ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
    >
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {children}
    </button>
  );
}

export function HomeSidebar({ tab, onTab }: { tab: HomeTab; onTab: (tab: HomeTab) => void }) {
  const { t } = useTranslation();
  const notifications = useWatched((p) => p.notificationCount);
  const friendCount = useFriendsStore((s) => s.friends.length);
  const incoming = useFriendsStore((s) => s.incoming.length);
  const dmUnread = useDirectChatStore((s) => unreadSum(s.conversations));
  const groupUnread = useGroupChatStore((s) => unreadSum(s.groups));
  // the list below the switch follows the tab while it is one of the two
  const [kind, setKind] = useState<'dms' | 'groupChats'>(tab === 'groupChats' ? 'groupChats' : 'dms');
  const listKind = tab === 'dms' || tab === 'groupChats' ? tab : kind;
  const OngoingCalls = homeHubParts.current().OngoingCalls;

  // while the column is shown: the direct chats every 5 s, the group list once
  useRepeat(() => {
    const dms = useDirectChatStore.getState();
    if (dms.initialized) void dms.loadConversations();
  }, DM_LIST_REFRESH_MS);
  useEffect(() => void useGroupChatStore.getState().loadGroups(), []);

  const choose = (next: 'dms' | 'groupChats') => {
    setKind(next);
    onTab(next);
  };

  return (
    <nav className="flex min-h-0 flex-1 flex-col gap-1" aria-label={t('nav.home')} data-testid="home-sidebar">
      <h2 className="px-2 py-1 text-xs font-bold uppercase text-text-hint">{t('nav.home')}</h2>
      <Entry label={t('nav.notifications')} active={tab === 'notifications'} onClick={() => onTab('notifications')}>
        <Badge count={notifications} testId="notification-badge" />
      </Entry>
      <Entry label={friendCount > 0 ? `${t('nav.friendsList')} (${friendCount})` : t('nav.friendsList')} active={tab === 'friends'} onClick={() => onTab('friends')} />
      <Entry label={t('nav.pending')} active={tab === 'pending'} onClick={() => onTab('pending')}>
        <Badge count={incoming} testId="pending-badge" />
      </Entry>
      <Entry label={t('nav.addFriend')} active={tab === 'add'} onClick={() => onTab('add')} />
      <Entry label={t('nav.discoverServers')} active={tab === 'discover'} onClick={() => onTab('discover')} />
      <Entry label={t('nav.myNotes')} active={tab === 'notes'} onClick={() => onTab('notes')} />

      <div className="mt-2 grid grid-cols-2 gap-1 rounded bg-bg-deepest p-0.5" role="group">
        {(['dms', 'groupChats'] as const).map((id) => (
          <button
            key={id}
            type="button"
            aria-pressed={listKind === id}
            onClick={() => choose(id)}
            className={`flex items-center justify-center gap-1 rounded px-1 py-1 text-xs ${listKind === id ? 'bg-bg-hover text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
          >
            <span className="truncate">{id === 'dms' ? t('nav.directChats') : t('nav.groupChats')}</span>
            <Badge count={id === 'dms' ? dmUnread : groupUnread} testId={`${id}-unread-sum`} />
          </button>
        ))}
      </div>
      {OngoingCalls && <OngoingCalls />}
      {listKind === 'dms' ? <DirectChatRows /> : <GroupChatRows />}
    </nav>
  );
}
