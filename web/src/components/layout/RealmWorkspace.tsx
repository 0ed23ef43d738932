import { useTranslation } from 'react-i18next';
import { OwnerClaimBanner } from '../auth';
import { Button, ErrorBoundary } from '../ui';
import { useUIStore } from '../../layout/store';
import { ChannelContentSlot, MemberListSlot, ThreadPanelSlot } from './slots';
import { useCentralPresence } from './usePresence';

export const MEMBER_LIST_WIDTH_PX = 240;

/** The content of the realm in view, and the user's presence on it. */
export function RealmWorkspace({ realmUrl }: { realmUrl: string | null }) {
  const memberListOpen = useUIStore((s) => s.memberListOpen);
  const { t } = useTranslation();
  useCentralPresence(realmUrl);
  // A view that fails to draw keeps to this pane: the rail, the channel list and other realms stay usable.
  const fallback = (retry: () => void) => (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-text-hint" data-testid="realm-workspace-failed">
      <p>{t('chat.workspaceUnavailable')}</p>
      <Button variant="secondary" onClick={retry}>
        {t('common.retry')}
      </Button>
    </div>
  );
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="realm-workspace">
      <ErrorBoundary label="realm workspace" fallback={fallback} resetKey={realmUrl}>
        <OwnerClaimBanner />
        <div className="flex min-h-0 flex-1">
          <ChannelContentSlot />
          <ThreadPanelSlot />
          {memberListOpen && <MemberListSlot width={MEMBER_LIST_WIDTH_PX} />}
        </div>
      </ErrorBoundary>
    </div>
  );
}
