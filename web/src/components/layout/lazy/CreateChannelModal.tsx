import { LazyDialogSlot } from './LazyDialogSlot';

export function CreateChannelModal() {
  return <LazyDialogSlot id="createChannel" title="Create Channel" />;
}
