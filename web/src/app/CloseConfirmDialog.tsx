import { ConfirmDialog } from '../components/ui';

export const CLOSE_TITLE = 'Close Vantoria While In Call?';
export const CLOSE_MESSAGE =
  'You are still connected to a voice session. Closing Vantoria will disconnect you from voice or calls. Enable Close Button Minimizes to Tray if you want Vantoria to stay connected in the background.';

/** Asked when the window is closed during a voice session or call. */
export function CloseConfirmDialog({ open, onClose, onStay }: { open: boolean; onClose: () => void; onStay: () => void }) {
  return (
    <ConfirmDialog
      open={open}
      title={CLOSE_TITLE}
      message={CLOSE_MESSAGE}
      confirmText="Close App"
      cancelText="Stay Open"
      variant="danger"
      onConfirm={onClose}
      onCancel={onStay}
    />
  );
}
