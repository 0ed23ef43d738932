import { LazyDialogSlot } from './LazyDialogSlot';

export function ProfileSettingsModal() {
  return <LazyDialogSlot id="profileSettings" title="Personal Settings" />;
}
