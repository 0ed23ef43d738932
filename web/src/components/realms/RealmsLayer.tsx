import { useRealtimeConnections } from '../../realtime/connections/connections';
import { CreateInviteDialog } from './InviteDialog';
import { RealmOnboarding } from './Onboarding';
import { AddServerDialog, LeaveServerDialog, OfflineServersDialog, RealmTrustPrompt } from './ServerDialogs';

/**
 * What the main layout mounts once for the realms: the real-time
 * connections, the add, leave, offline and invite dialogs, the realm change
 * prompt and the welcome board.
 */
export function RealmsLayer() {
  useRealtimeConnections();
  return (
    <>
      <AddServerDialog />
      <LeaveServerDialog />
      <OfflineServersDialog />
      <CreateInviteDialog />
      <RealmTrustPrompt />
      <RealmOnboarding />
    </>
  );
}
