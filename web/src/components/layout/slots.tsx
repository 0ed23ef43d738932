import type { ReactNode } from 'react';
import { useBotStore } from '../../bots/store';
import { BotDmsPanel } from '../bots';
import { ProfileBarPanels } from '../calls';
import { ChannelSidebar } from '../channels';
import { ChannelContent, ThreadPanel } from '../chat';
import { HomeHub, HomeSidebar } from '../home';
import type { HomeTab } from './homeTabs';
import { MemberList, UserProfileBar } from '../members';
import { useFriendsStore } from '../../friends/store';

// Places in the layout whose views arrive with their own work. Each keeps
// the place, its size and its test id so the frame can be built around it.

function Slot({ id, className = '', children }: { id: string; className?: string; children?: React.ReactNode }) {
  return (
    <div data-slot={id} data-testid={`slot-${id}`} className={className}>
      {children}
    </div>
  );
}

/** The user's profile bar, with the count of friend requests waiting and the panels it carries above the user. */
function ProfileBar({ panels }: { panels?: ReactNode }) {
  const requests = useFriendsStore((st) => st.incoming.length);
  return <UserProfileBar friendRequests={requests} panels={panels} />;
}

/**
 * The channel sidebar; with `withUser` (a local account's layout, and the
 * mobile layout's sliding sidebar) the profile bar below it, carrying
 * `panels` (by default the status panels and the docked control bar).
 */
export function ChannelSidebarSlot({ className = '', withUser = false, panels }: { className?: string; withUser?: boolean; panels?: ReactNode }) {
  return (
    <Slot id="channel-sidebar" className={`flex flex-col bg-bg-sidebar ${className}`}>
      <ChannelSidebar />
      {withUser && (
        <div className="flex shrink-0 bg-bg-deepest text-sm">
          <ProfileBar panels={panels ?? <ProfileBarPanels />} />
        </div>
      )}
    </Slot>
  );
}

export function HomeSidebarSlot({ tab, onTab }: { tab: HomeTab; onTab: (tab: HomeTab) => void }) {
  return (
    <Slot id="home-sidebar" className="flex w-60 shrink-0 flex-1 flex-col gap-1 overflow-y-auto bg-bg-sidebar p-2">
      <HomeSidebar tab={tab} onTab={onTab} />
    </Slot>
  );
}

export function HomeHubSlot({ tab }: { tab: HomeTab }) {
  return (
    <Slot id="home-hub" className="flex min-h-0 min-w-0 flex-1 flex-col">
      <HomeHub tab={tab} />
    </Slot>
  );
}

/** The user panel under the sidebars; `panels` (status panels, the docked control bar) sit above the user. */
export function UserPanelSlot({ panels }: { panels?: ReactNode }) {
  return (
    <Slot id="user-panel" className="flex shrink-0 bg-bg-deepest text-sm">
      <ProfileBar panels={panels} />
    </Slot>
  );
}

export function ChannelContentSlot() {
  // the Bot DMs panel takes the channel's place while open
  const botDmsOpen = useBotStore((s) => s.botDmsOpen);
  return (
    <Slot id="channel-content" className="flex min-h-0 min-w-0 flex-1 flex-col">
      {botDmsOpen ? <BotDmsPanel /> : <ChannelContent />}
    </Slot>
  );
}

export function ThreadPanelSlot() {
  return (
    <Slot id="thread-panel" className="flex min-h-0 shrink-0">
      <ThreadPanel />
    </Slot>
  );
}

export function MemberListSlot({ width }: { width: number }) {
  return (
    <Slot id="member-list" className="flex min-h-0 shrink-0 flex-col bg-bg-sidebar">
      <div className="flex min-h-0 flex-1 flex-col" style={{ width }}>
        <MemberList />
      </div>
    </Slot>
  );
}
