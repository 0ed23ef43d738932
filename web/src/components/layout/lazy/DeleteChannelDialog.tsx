import { LazyDialogSlot } from './LazyDialogSlot';

export function DeleteChannelDialog() {
  return <LazyDialogSlot id="deleteChannel" title="Delete Channel" />;
}
