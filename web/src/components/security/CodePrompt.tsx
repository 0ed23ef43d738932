import { useState, type FormEvent, type ReactNode } from 'react';
import { Button, DialogActions, Input, Modal } from '../ui';

/** Asks for the account's authenticator code; answers it, or null when cancelled. `children` show above the question. */
export function CodePrompt({ message, onDone, children }: { message: string; onDone: (code: string | null) => void; children?: ReactNode }) {
  const [code, setCode] = useState('');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (code.trim()) onDone(code.trim());
  };
  return (
    <Modal open onClose={() => onDone(null)} title="2FA code">
      <form onSubmit={submit} data-testid="device-code-prompt">
        {children}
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

export interface PendingPrompt {
  message: string;
  extra?: ReactNode;
  resolve: (code: string | null) => void;
}

/** A code prompt driven by promises: `ask` opens it and answers the code (null when cancelled); render `element`. */
export function useCodePrompt() {
  const [prompt, setPrompt] = useState<PendingPrompt | null>(null);
  const ask = (message: string, extra?: ReactNode) => new Promise<string | null>((resolve) => setPrompt({ message, extra, resolve }));
  const element = prompt && (
    <CodePrompt
      message={prompt.message}
      onDone={(code) => {
        prompt.resolve(code);
        setPrompt(null);
      }}
    >
      {prompt.extra}
    </CodePrompt>
  );
  return { ask, element };
}
