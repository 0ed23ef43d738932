import { LazyDialogSlot } from './LazyDialogSlot';

export function EditChannelModal() {
  return <LazyDialogSlot id="editChannel" title="Edit Channel" />;
}
