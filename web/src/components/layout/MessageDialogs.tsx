import { useEffect, useState } from 'react';
import { formatMessageTime } from '../../settings/clock';
import { useAuthStore } from '../../auth/store';
import { useUIStore } from '../../layout/store';
import { Button, ConfirmDialog, Modal, DialogActions } from '../ui';
import { deletePreviewOf } from './dialogRules';
import { layoutServices, type PinRecord } from './services';

function useDialog(id: string) {
  const open = useUIStore((s) => s.activeModal === id);
  const data = useUIStore((s) => (s.activeModal === id ? s.modalData : null));
  const closeModal = useUIStore((s) => s.closeModal);
  return { open, data, close: closeModal };
}

export function ConfirmLogoutDialog() {
  const { open, close } = useDialog('confirmLogout');
  return (
    <ConfirmDialog
      open={open}
      title="Log Out"
      message="Are you sure you want to log out? You will need to sign in again to access this server."
      cancelText="Cancel"
      confirmText="Log Out"
      variant="danger"
      onCancel={close}
      onConfirm={() => {
        useAuthStore.getState().logout();
        close();
      }}
    />
  );
}

export function DeleteMessageDialog() {
  const { open, data, close } = useDialog('deleteMessage');
  const preview = deletePreviewOf(data);
  const id = (data as { id?: unknown } | null)?.id;
  return (
    <ConfirmDialog
      open={open}
      title="Delete Message"
      cancelText="Cancel"
      confirmText="Delete Message"
      variant="danger"
      onCancel={close}
      onConfirm={() => {
        if (typeof id === 'string' || typeof id === 'number') layoutServices().deleteMessage(String(id));
        close();
      }}
      message={
        <div className="flex flex-col gap-3">
          <p>Are you sure you want to delete this message?</p>
          <div className="rounded border border-border bg-bg-input p-2 text-sm" data-testid="delete-preview">
            <div className="font-semibold">
              {preview.author}
              <span className="text-text-hint">{preview.tag}</span>
            </div>
            <div className="break-words">{preview.content}</div>
          </div>
          <p className="text-sm text-danger">This action cannot be undone.</p>
        </div>
      }
    />
  );
}

export function DeleteBatchDialog() {
  const { open, data, close } = useDialog('deleteBatch');
  const list = Array.isArray(data) ? data : [];
  return (
    <ConfirmDialog
      open={open && list.length > 0}
      title="Delete Media Batch"
      message={`Delete ${list.length} media messages from this batch?`}
      cancelText="Cancel"
      confirmText="Delete"
      variant="danger"
      onCancel={close}
      onConfirm={() => {
        for (const m of list) {
          const id = (m as { id?: unknown } | null)?.id;
          if (typeof id === 'string' || typeof id === 'number') layoutServices().deleteMessage(String(id));
        }
        close();
      }}
    />
  );
}

export function PinsDialog() {
  const { open, close } = useDialog('pins');
  return (
    <Modal open={open} onClose={close} title="Pinned Messages">
      {open && <PinsBody close={close} />}
    </Modal>
  );
}

function PinsBody({ close }: { close: () => void }) {
  const [channelId] = useState(() => layoutServices().activeChannelId());
  const [pins, setPins] = useState<PinRecord[] | null>(() => (channelId ? null : []));

  useEffect(() => {
    if (!channelId) return;
    let live = true;
    layoutServices()
      .fetchPins(channelId)
      .then(
        (list) => live && setPins(list),
        () => live && setPins([]),
      );
    return () => {
      live = false;
    };
  }, [channelId]);

  const canPin = channelId ? layoutServices().canPin(channelId) : false;
  const unpin = async (messageId: string) => {
    if (!channelId) return;
    try {
      await layoutServices().unpin(channelId, messageId);
      setPins((list) => list?.filter((p) => p.id !== messageId) ?? null);
    } catch {
      // the pin stays listed
    }
  };

  return (
    <>
      {pins === null ? (
        <p className="text-text-hint">Loading pins...</p>
      ) : pins.length === 0 ? (
        <p className="text-text-hint">No pinned messages in this channel.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {pins.map((p) => (
            <li key={p.id} className="rounded border border-border bg-bg-input p-2">
              <div className="flex items-center justify-between gap-2 text-sm">
                <span className="font-semibold">{p.username ?? ''}</span>
                <span className="text-xs text-text-hint">{typeof p.createdAt === 'number' ? formatMessageTime(p.createdAt) : ''}</span>
              </div>
              <div className="break-words text-sm">{p.content || '(no text)'}</div>
              {canPin && (
                <Button size="sm" variant="ghost" onClick={() => void unpin(p.id)}>
                  Unpin
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      <DialogActions>
        <Button variant="secondary" onClick={close}>
          Close
        </Button>
      </DialogActions>
    </>
  );
}
