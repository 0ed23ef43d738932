import { useUIStore } from '../../../stores/uiStore';
import { Modal } from '../../ui';

/**
 * The frame of a dialog whose feature arrives with its own work: it opens
 * and closes with its id like the finished dialog will.
 */
export function LazyDialogSlot({ id, title }: { id: string; title: string }) {
  const open = useUIStore((s) => s.activeModal === id);
  const close = useUIStore((s) => s.closeModal);
  return (
    <Modal open={open} onClose={close} title={title}>
      <div data-testid={`lazy-dialog-${id}`} className="min-h-8" />
    </Modal>
  );
}
