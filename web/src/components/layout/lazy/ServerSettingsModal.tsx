import { LazyDialogSlot } from './LazyDialogSlot';

export function ServerSettingsModal() {
  return <LazyDialogSlot id="adminSettings" title="Server Settings" />;
}
