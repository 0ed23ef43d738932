import { LazyDialogSlot } from './LazyDialogSlot';

export function FriendsModal() {
  return <LazyDialogSlot id="friends" title="Friends" />;
}
