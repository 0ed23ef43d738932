import type { PublicKeyCredentialRequestOptionsJSON } from '@simplewebauthn/browser';
import { useEffect, useState, type FormEvent } from 'react';
import { Button, Input } from '../ui';
import { canSubmitCentralLogin, filterAuthCode } from '../../auth/authRules';
import { fetchPasskeyLoginOptions, signInWithPasskey } from '../../auth/passkey';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { FormError } from './AuthCard';

/** Wait after the last change of the user name before asking for its passkeys. */
const PASSKEY_LOOKUP_DELAY_MS = 500;

export function CentralLoginForm() {
  const [username, setUsername] = useState('');
  const [code, setCode] = useState('');
  // The passkey options of the name they were asked for; shown only while that name stands.
  const [passkey, setPasskey] = useState<{ name: string; options: PublicKeyCredentialRequestOptionsJSON | null } | null>(null);
  const error = useAuthStore((s) => s.error);
  const loading = useAuthStore((s) => s.loading);
  const { centralLogin, clearError } = useAuthStore.getState();

  useEffect(() => {
    const name = username.trim();
    if (!name) return;
    let current = true;
    const timer = setTimeout(() => {
      // no passkey lookup once a sign-in is under way or done (the form may stay
      // up for a moment while the signed-in layout loads)
      const { loading: signingIn, isAuthenticated } = useAuthStore.getState();
      if (signingIn || isAuthenticated) return;
      void fetchPasskeyLoginOptions(name).then((options) => {
        if (current) setPasskey({ name, options });
      });
    }, PASSKEY_LOOKUP_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [username]);

  const passkeyOptions = passkey && passkey.name === username.trim() ? passkey.options : null;

  const typing = (apply: () => void) => {
    apply();
    if (useAuthStore.getState().error) clearError();
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (canSubmitCentralLogin(username, code) && !loading) void centralLogin(username.trim(), code);
  };

  return (
    <form className="flex flex-col gap-3" onSubmit={submit}>
      <Input label={T.username} autoFocus autoComplete="username" value={username} onChange={(e) => typing(() => setUsername(e.target.value))} />
      <Input
        label={T.authenticatorCode}
        placeholder={T.codePlaceholder}
        autoComplete="one-time-code"
        value={code}
        onChange={(e) => typing(() => setCode(filterAuthCode(e.target.value)))}
      />
      <FormError text={error} />
      <Button type="submit" busy={loading} disabled={loading || !canSubmitCentralLogin(username, code)}>
        {T.logIn}
      </Button>
      {passkeyOptions && (
        <Button variant="secondary" disabled={loading} onClick={() => void signInWithPasskey(username.trim(), passkeyOptions)}>
          {T.usePasskey}
        </Button>
      )}
      <p className="text-center text-xs text-text-hint">{T.centralAccountsNote}</p>
    </form>
  );
}
