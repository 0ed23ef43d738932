import { useEffect, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { useFriendsStore } from '../../friends/store';
import { DirectChatHub, GroupChatHub, useGroupChatStore } from '../dms';
import { AddFriendForm, FriendList, PendingLists, StoreError } from '../friends';
import type { HomeTab } from '../layout';
import { Discovery } from './Discovery';
import { homeHubParts, useWatched } from './parts';
import { useRepeat } from './useRepeat';

// The home hub's main area: the header with the tab's title and the chosen
// section, and the hub's refresh rhythm.

export const FRIENDS_REFRESH_MS = 5_000;
export const REQUESTS_REFRESH_MS = 10_000;

const FRIEND_TABS: readonly HomeTab[] = ['notifications', 'friends', 'pending', 'dms', 'groupChats'];

const TITLE_KEYS: Partial<Record<HomeTab, string>> = {
  notifications: 'nav.notifications',
  friends: 'nav.friendsList',
  pending: 'nav.pendingRequests',
  add: 'nav.addFriend',
  discover: 'nav.discoverServers',
  notes: 'nav.myNotes',
};

function HubTitle({ tab }: { tab: HomeTab }) {
  const { t } = useTranslation();
  const noteTitle = useWatched((p) => p.openNoteTitle);
  const key = TITLE_KEYS[tab];
  const title = key ? t(key) : t('nav.home');
  const Extra = tab === 'notes' ? homeHubParts.current().NotesHeaderExtra : null;
  return (
    <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
      <h1 className="min-w-0 flex-1 truncate font-semibold" data-testid="hub-title">
        {tab === 'notes' && noteTitle ? `${title} / ${noteTitle}` : title}
      </h1>
      {Extra && <Extra />}
    </header>
  );
}

/** The hub's loads while a tab is shown: forced friends every 5 s (with the open group), requests every 10 s. */
function useHubRhythm(tab: HomeTab) {
  useRepeat(
    () => {
      void useFriendsStore.getState().fetchFriends({ force: true });
      if (tab === 'groupChats') {
        const open = useGroupChatStore.getState().activeGroupId;
        if (open) void useGroupChatStore.getState().loadGroupDetail(open);
      }
    },
    FRIENDS_REFRESH_MS,
    FRIEND_TABS.includes(tab),
  );
  useRepeat(() => void useFriendsStore.getState().fetchRequests({ force: true }), REQUESTS_REFRESH_MS, tab === 'pending');
  useEffect(() => {
    if (tab === 'notifications') homeHubParts.current().refreshNotifications();
    if (tab === 'groupChats') void useGroupChatStore.getState().loadGroups();
  }, [tab]);
}

function Placeholder() {
  return <div className="flex-1" />;
}

function Section({ children }: { children: React.ReactNode }) {
  return <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">{children}</div>;
}

export function HomeHub({ tab }: { tab: HomeTab }) {
  useHubRhythm(tab);
  const parts = homeHubParts.current();
  const Part: ComponentType = (tab === 'notifications' ? parts.NotificationsPanel : tab === 'notes' ? parts.NotesPanel : null) ?? Placeholder;
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="home-hub" data-tab={tab}>
      <HubTitle tab={tab} />
      {tab === 'friends' && <FriendList />}
      {tab === 'pending' && (
        <Section>
          <PendingLists />
          <StoreError />
        </Section>
      )}
      {tab === 'add' && (
        <Section>
          <AddFriendForm />
        </Section>
      )}
      {tab === 'discover' && <Discovery />}
      {(tab === 'notifications' || tab === 'notes') && <Part />}
      {tab === 'dms' && <DirectChatHub />}
      {tab === 'groupChats' && <GroupChatHub />}
    </div>
  );
}
