import { useState } from 'react';
import { Button } from '../ui';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { AuthCard } from './AuthCard';
import { CentralAuth } from './CentralAuth';
import { LocalAuthForm } from './LocalAuthForm';

/** The sign-in page of the chosen realm, following its mode. */
export function RealmAuthPage() {
  const info = useAuthStore((s) => s.serverInfo);
  const serverUrl = useAuthStore((s) => s.serverUrl);
  const [kind, setKind] = useState<'local' | 'central'>('local');
  const mode = info?.mode;
  const shown = mode === 'decentral_only' ? 'local' : mode === 'central_only' ? 'central' : kind;

  const choose = (next: 'local' | 'central') => {
    useAuthStore.getState().clearError();
    setKind(next);
  };

  return (
    <AuthCard title={info?.name ?? serverUrl ?? undefined} subtitle={info?.description}>
      {mode !== 'decentral_only' && mode !== 'central_only' && (
        <div role="tablist" className="grid grid-cols-2 gap-2">
          <Button role="tab" aria-selected={shown === 'local'} variant={shown === 'local' ? 'primary' : 'secondary'} size="sm" onClick={() => choose('local')}>
            {T.localAccount}
          </Button>
          <Button role="tab" aria-selected={shown === 'central'} variant={shown === 'central' ? 'primary' : 'secondary'} size="sm" onClick={() => choose('central')}>
            {T.vantoriaAccount}
          </Button>
        </div>
      )}
      {shown === 'local' ? <LocalAuthForm registrationOpen={info?.registrationOpen === true} note={mode === 'mixed'} /> : <CentralAuth />}
      <Button variant="ghost" size="sm" onClick={() => useAuthStore.getState().disconnect()}>
        {T.differentServer}
      </Button>
    </AuthCard>
  );
}
