import { LazyDialogSlot } from './LazyDialogSlot';

export function CreateInviteModal() {
  return <LazyDialogSlot id="createInvite" title="Invite People" />;
}
