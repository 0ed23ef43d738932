import { OwnerClaimBanner } from '../auth';
import { useUIStore } from '../../stores/uiStore';
import { ChannelContentSlot, MemberListSlot, ThreadPanelSlot } from './slots';
import { useCentralPresence } from './usePresence';

export const MEMBER_LIST_WIDTH_PX = 240;

/** The content of the realm in view, and the user's presence on it. */
export function RealmWorkspace({ realmUrl }: { realmUrl: string | null }) {
  const memberListOpen = useUIStore((s) => s.memberListOpen);
  useCentralPresence(realmUrl);
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="realm-workspace">
      <OwnerClaimBanner />
      <div className="flex min-h-0 flex-1">
        <ChannelContentSlot />
        <ThreadPanelSlot />
        {memberListOpen && <MemberListSlot width={MEMBER_LIST_WIDTH_PX} />}
      </div>
    </div>
  );
}
