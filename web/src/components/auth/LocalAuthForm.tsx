import { useState, type FormEvent } from 'react';
import { Button, Input } from '../ui';
import { localRegistrationError } from '../../auth/authRules';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { FormError } from './AuthCard';

/** Sign-in or registration of a local account on the session's realm. */
export function LocalAuthForm({ registrationOpen, note }: { registrationOpen: boolean; note: boolean }) {
  const [registering, setRegistering] = useState(false);
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const error = useAuthStore((s) => s.error);
  const loading = useAuthStore((s) => s.loading);

  const typing = (apply: () => void) => {
    apply();
    if (useAuthStore.getState().error) useAuthStore.getState().clearError();
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (loading) return;
    const store = useAuthStore.getState();
    if (registering) {
      const problem = localRegistrationError(username, password, confirm);
      if (problem) {
        useAuthStore.setState({ error: problem });
        return;
      }
      void store.localRegister(username, password);
    } else if (username && password) {
      void store.localLogin(username, password);
    }
  };

  const mode = (next: boolean) => {
    useAuthStore.getState().clearError();
    setRegistering(next);
  };

  return (
    <form className="flex flex-col gap-3" onSubmit={submit}>
      <Input label={T.username} autoFocus autoComplete="username" value={username} onChange={(e) => typing(() => setUsername(e.target.value))} />
      <Input
        label={T.password}
        type="password"
        autoComplete={registering ? 'new-password' : 'current-password'}
        value={password}
        onChange={(e) => typing(() => setPassword(e.target.value))}
      />
      {registering && (
        <Input
          label={T.confirmPassword}
          type="password"
          autoComplete="new-password"
          value={confirm}
          onChange={(e) => typing(() => setConfirm(e.target.value))}
        />
      )}
      <FormError text={error} />
      <Button type="submit" busy={loading} disabled={loading}>
        {registering ? T.createAccount : T.logIn}
      </Button>
      {registrationOpen && (
        <Button variant="ghost" size="sm" onClick={() => mode(!registering)}>
          {registering ? T.logIn : T.register}
        </Button>
      )}
      {note && <p className="text-center text-xs text-text-hint">{T.localAccountsNote}</p>}
    </form>
  );
}
