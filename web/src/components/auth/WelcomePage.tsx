import { useState } from 'react';
import { Button } from '../ui';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { AuthCard, FormError } from './AuthCard';
import { CentralAuth } from './CentralAuth';
import { ConnectServerForm } from './ConnectServerForm';

/** The signed-out start page: a central account, or a realm with its own accounts. */
export function WelcomePage() {
  const [view, setView] = useState<'choose' | 'central' | 'connect'>('choose');
  const error = useAuthStore((s) => s.error);

  const go = (next: typeof view) => {
    useAuthStore.getState().clearError();
    useAuthStore.getState().clearCentralReg();
    setView(next);
  };

  if (view === 'choose') {
    return (
      <AuthCard title={T.chooseConnection}>
        {/* A session that ended shows why here. */}
        <FormError text={error} />
        <Choice title={T.loginRegister} hint={T.loginRegisterHint} onClick={() => go('central')} />
        <Choice title={T.connectToServer} hint={T.connectToServerHint} onClick={() => go('connect')} />
      </AuthCard>
    );
  }

  return (
    <AuthCard title={view === 'central' ? T.loginRegister : T.connectToServer}>
      {view === 'central' ? <CentralAuth /> : <ConnectServerForm />}
      <Button variant="ghost" size="sm" onClick={() => go('choose')}>
        {T.back}
      </Button>
    </AuthCard>
  );
}

function Choice({ title, hint, onClick }: { title: string; hint: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex flex-col items-start gap-1 rounded-lg border border-border bg-bg-deepest p-4 text-left transition-colors hover:border-accent"
    >
      <span className="font-semibold text-text-primary">{title}</span>
      <span className="text-sm text-text-secondary">{hint}</span>
    </button>
  );
}
