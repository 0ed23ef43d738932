import { useState } from 'react';
import { useUIStore } from '../../layout/store';
import { Button, DialogActions, FormError, Modal } from '../ui';
import { REASON_MAX, REMOVAL_TEXTS, removeMember, type RemovalKind } from './moderation';

export interface MemberRemovalDialogProps {
  kind: RemovalKind;
  open: boolean;
  userId: string;
  username: string;
  onClose: () => void;
}

/** Asks before removing a member from the current realm, with an optional reason; a refusal keeps it open with why. */
export function MemberRemovalDialog({ kind, open, userId, username, onClose }: MemberRemovalDialogProps) {
  const texts = REMOVAL_TEXTS[kind];
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const close = () => {
    if (busy) return;
    setReason('');
    setError(null);
    onClose();
  };

  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await removeMember(kind, userId, reason);
      setBusy(false);
      setReason('');
      onClose();
    } catch (err) {
      setBusy(false);
      setError(err instanceof Error ? err.message : texts.failed);
    }
  };

  return (
    <Modal open={open} onClose={close} title={texts.title}>
      <div className="flex flex-col gap-3" data-testid={`${kind}-member-dialog`}>
        <p className="text-sm text-text-secondary">
          {texts.before}
          <strong className="text-text-primary">{username}</strong>
          {texts.after}
        </p>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-semibold text-text-secondary">Reason (optional)</span>
          <input
            className="rounded border border-border bg-bg-input px-3 py-2 text-text-primary placeholder:text-text-hint focus:border-accent focus:outline-none"
            value={reason}
            maxLength={REASON_MAX}
            placeholder="Enter a reason..."
            disabled={busy}
            onChange={(e) => setReason(e.target.value.slice(0, REASON_MAX))}
          />
        </label>
        <FormError error={error} />
      </div>
      <DialogActions>
        <Button variant="secondary" onClick={close} disabled={busy}>
          Cancel
        </Button>
        <Button variant="danger" onClick={() => void confirm()} disabled={busy}>
          {busy ? texts.busy : texts.title}
        </Button>
      </DialogActions>
    </Modal>
  );
}

/** The target of a member dialog from the modal's data. */
function targetOf(data: unknown): { userId: string; username: string } | null {
  if (typeof data !== 'object' || data === null) return null;
  const d = data as Record<string, unknown>;
  const userId = typeof d.userId === 'string' || typeof d.userId === 'number' ? String(d.userId) : '';
  if (!userId) return null;
  return { userId, username: typeof d.username === 'string' ? d.username : userId };
}

function ModalRemoval({ kind, modalId }: { kind: RemovalKind; modalId: string }) {
  const open = useUIStore((s) => s.activeModal === modalId);
  const data = useUIStore((s) => (s.activeModal === modalId ? s.modalData : null));
  const closeModal = useUIStore((s) => s.closeModal);
  const target = targetOf(data);
  // a fresh dialog for each target: no reason or error carries over
  return <MemberRemovalDialog key={target?.userId ?? ''} kind={kind} open={open && target !== null} userId={target?.userId ?? ''} username={target?.username ?? ''} onClose={closeModal} />;
}

export function KickMemberDialog() {
  return <ModalRemoval kind="kick" modalId="kickMember" />;
}

export function BanMemberDialog() {
  return <ModalRemoval kind="ban" modalId="banMember" />;
}
