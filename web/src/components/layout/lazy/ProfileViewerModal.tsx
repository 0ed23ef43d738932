import { LazyDialogSlot } from './LazyDialogSlot';

export function ProfileViewerModal() {
  return <LazyDialogSlot id="profileView" title="Profile" />;
}
