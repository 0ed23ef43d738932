import { useState, type FormEvent } from 'react';
import { Button, Input } from '../ui';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { FormError } from './AuthCard';

export function ConnectServerForm() {
  const [address, setAddress] = useState('');
  const error = useAuthStore((s) => s.error);
  const loading = useAuthStore((s) => s.loading);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (address.trim() && !loading) void useAuthStore.getState().setServerUrl(address);
  };

  return (
    <form className="flex flex-col gap-3" onSubmit={submit}>
      <Input
        autoFocus
        label={T.serverUrl}
        placeholder={T.serverUrlPlaceholder}
        value={address}
        onChange={(e) => {
          setAddress(e.target.value);
          if (useAuthStore.getState().error) useAuthStore.getState().clearError();
        }}
      />
      <FormError text={error} />
      <Button type="submit" busy={loading} disabled={loading || !address.trim()}>
        {T.connect}
      </Button>
    </form>
  );
}
