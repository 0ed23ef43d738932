import { useState, type FormEvent } from 'react';
import { usePersonalNotesStore, type NotePlaintext } from '../../notes/store';
import { Button, DialogActions, Input, Modal } from '../ui';
import { unlockErrorText } from './noteRules';

export function UnlockDialog({
  open,
  noteId,
  lockType,
  onClose,
  onOpened,
}: {
  open: boolean;
  noteId: string;
  lockType: 'pin' | '2fa';
  onClose: () => void;
  onOpened: (note: NotePlaintext, pin: string | null) => void;
}) {
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const pin = lockType === 'pin';

  const close = () => {
    setCode('');
    setError(null);
    onClose();
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!code || busy) return;
    setBusy(true);
    setError(null);
    const store = usePersonalNotesStore.getState();
    const opening = await store.openNoteContent(noteId, pin ? { pin: code } : { totpCode: code });
    setBusy(false);
    if (opening.ok) {
      store.clearError();
      setCode('');
      onOpened(opening.note, pin ? code : null);
      return;
    }
    setError(unlockErrorText(lockType, opening));
  };

  return (
    <Modal open={open} onClose={close} title="Unlock Note">
      <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-3">
        <p className="text-sm text-text-secondary">This note is protected by a {pin ? 'PIN' : '2FA Code'}.</p>
        <Input
          label={pin ? 'PIN' : '2FA Code'}
          type={pin ? 'password' : 'text'}
          inputMode={pin ? undefined : 'numeric'}
          autoComplete={pin ? 'off' : 'one-time-code'}
          placeholder={pin ? 'Enter your PIN' : 'Enter 6-digit code'}
          maxLength={pin ? undefined : 6}
          value={code}
          autoFocus
          onChange={(e) => setCode(e.target.value)}
          error={error}
        />
        <DialogActions>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={!code || busy}>
            Unlock
          </Button>
        </DialogActions>
      </form>
    </Modal>
  );
}
