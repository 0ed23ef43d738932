import { useState, type FormEvent } from 'react';
import { Button, DialogActions, Input, Modal } from '../ui';

/** Asks for the account's authenticator code; answers it, or null when cancelled. */
export function CodePrompt({ message, onDone }: { message: string; onDone: (code: string | null) => void }) {
  const [code, setCode] = useState('');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (code.trim()) onDone(code.trim());
  };
  return (
    <Modal open onClose={() => onDone(null)} title="2FA code">
      <form onSubmit={submit} data-testid="device-code-prompt">
        <p className="mb-3 text-sm">{message}</p>
        <Input label="Code" value={code} onChange={(e) => setCode(e.target.value)} autoFocus autoComplete="one-time-code" inputMode="numeric" />
        <DialogActions>
          <Button type="button" variant="secondary" onClick={() => onDone(null)}>
            Cancel
          </Button>
          <Button type="submit" disabled={!code.trim()}>
            Continue
          </Button>
        </DialogActions>
      </form>
    </Modal>
  );
}
