import { useState } from 'react';
import type { LockType } from '../../notes/store';
import { Button, DialogActions, Input, Modal, Radio } from '../ui';
import { pinError } from './noteRules';

export type LockChoice = { kind: 'none' } | { kind: 'pin'; pin: string } | { kind: '2fa' };

const OPTIONS = [
  { kind: 'none', label: 'No Lock', hint: 'Note opens without a code.' },
  { kind: 'pin', label: 'PIN Lock', hint: 'Encrypts the note with a PIN. If lost, the note is unrecoverable.' },
  { kind: '2fa', label: '2FA Lock', hint: 'Requires your authenticator code to open.' },
] as const;

/**
 * "Note Lock Settings". The authenticator lock is offered to central accounts
 * only: a local account has no authenticator code to open the note with.
 */
export function NoteLockDialog({
  open,
  current,
  allow2fa,
  onClose,
  onApply,
}: {
  open: boolean;
  current: LockType;
  allow2fa: boolean;
  onClose: () => void;
  onApply: (choice: LockChoice) => Promise<boolean>;
}) {
  const [kind, setKind] = useState<LockChoice['kind']>(current ?? 'none');
  const [pin, setPin] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const close = () => {
    setPin('');
    setConfirm('');
    setError(null);
    onClose();
  };

  const save = async () => {
    if (kind === 'pin') {
      const problem = pinError(pin, confirm);
      if (problem) return setError(problem);
    }
    setBusy(true);
    setError(null);
    const ok = await onApply(kind === 'pin' ? { kind, pin } : { kind });
    setBusy(false);
    if (ok) close();
    else setError('Failed to update note lock.');
  };

  return (
    <Modal open={open} onClose={close} title="Note Lock Settings">
      <div className="flex flex-col gap-3">
        {OPTIONS.filter((o) => o.kind !== '2fa' || allow2fa).map((o) => (
          <label key={o.kind} className="flex cursor-pointer items-start gap-2">
            <Radio name="note-lock" checked={kind === o.kind} onChange={() => setKind(o.kind)} className="mt-1" />
            <span>
              <span className="block font-semibold text-text-primary">{o.label}</span>
              <span className="block text-sm text-text-hint">{o.hint}</span>
            </span>
          </label>
        ))}
        {kind === 'pin' && (
          <>
            <Input label="New PIN" type="password" autoComplete="new-password" placeholder="At least 4 characters" value={pin} onChange={(e) => setPin(e.target.value)} />
            <Input label="Confirm PIN" type="password" autoComplete="new-password" placeholder="Repeat your PIN" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
          </>
        )}
        {error && (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        )}
        <DialogActions>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={busy}>
            Save
          </Button>
        </DialogActions>
      </div>
    </Modal>
  );
}
