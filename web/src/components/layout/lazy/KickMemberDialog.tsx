import { LazyDialogSlot } from './LazyDialogSlot';

export function KickMemberDialog() {
  return <LazyDialogSlot id="kickMember" title="Kick Member" />;
}
