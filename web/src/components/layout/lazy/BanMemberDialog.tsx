import { LazyDialogSlot } from './LazyDialogSlot';

export function BanMemberDialog() {
  return <LazyDialogSlot id="banMember" title="Ban Member" />;
}
