import { useState } from 'react';
import { Button } from '../ui';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { CentralLoginForm } from './CentralLoginForm';
import { CentralRegisterForm } from './CentralRegisterForm';

/** Central sign-in and registration, switched by two tabs. */
export function CentralAuth() {
  const [tab, setTab] = useState<'login' | 'register'>('login');
  const choose = (next: 'login' | 'register') => {
    const { clearError, clearCentralReg } = useAuthStore.getState();
    clearError();
    clearCentralReg();
    setTab(next);
  };
  return (
    <div className="flex flex-col gap-4">
      <div role="tablist" className="grid grid-cols-2 gap-2">
        <Button role="tab" aria-selected={tab === 'login'} variant={tab === 'login' ? 'primary' : 'secondary'} size="sm" onClick={() => choose('login')}>
          {T.login}
        </Button>
        <Button role="tab" aria-selected={tab === 'register'} variant={tab === 'register' ? 'primary' : 'secondary'} size="sm" onClick={() => choose('register')}>
          {T.register}
        </Button>
      </div>
      {tab === 'login' ? <CentralLoginForm /> : <CentralRegisterForm onDone={() => choose('login')} />}
    </div>
  );
}
