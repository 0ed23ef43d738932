import { pinDisplayName, usePinnedItemsStore } from '../../pins';
import { ConfirmDialog } from '../ui';

/** "Pin to Taskbar" / "Unpin from Taskbar", asked for a pin button clicked without Shift. */
export function PinConfirmDialog() {
  const pending = usePinnedItemsStore((s) => s.pendingConfirm);
  const pin = pending?.action !== 'unpin';
  const name = pending ? pinDisplayName(pending.item) : '';
  const store = usePinnedItemsStore.getState;
  return (
    <ConfirmDialog
      open={pending !== null}
      title={pin ? 'Pin to Taskbar' : 'Unpin from Taskbar'}
      message={
        <>
          <p>{pin ? `Pin ${name} to the bottom taskbar?` : `Unpin ${name} from the bottom taskbar?`}</p>
          <p className="mt-2 text-xs text-text-hint">Tip: hold Shift while clicking to skip this confirmation.</p>
        </>
      }
      confirmText={pin ? 'Pin' : 'Unpin'}
      onConfirm={() => store().confirmPendingPin()}
      onCancel={() => store().cancelPendingPin()}
    />
  );
}
