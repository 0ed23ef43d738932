import { lazy, Suspense, useEffect, useState, type FormEvent } from 'react';
import { Button, Input, Spinner } from '../ui';
import { authApi } from '../../api/central';
import { filterTotpDigits } from '../../auth/authRules';
import { useAuthStore } from '../../auth/store';
import { AUTH_TEXTS as T } from '../../auth/texts';
import { FormError } from './AuthCard';

const CaptchaWidget = lazy(() => import('./CaptchaWidget'));

interface CaptchaConfig {
  enabled: boolean;
  siteKey: string;
}

/** The central server's captcha setting; off when it cannot be read (this build has no site key of its own). */
async function fetchCaptchaConfig(): Promise<CaptchaConfig> {
  try {
    const { data } = await authApi.get<{ enabled?: unknown; siteKey?: unknown }>('/api/register/hcaptcha-config');
    return { enabled: data?.enabled === true, siteKey: typeof data?.siteKey === 'string' ? data.siteKey : '' };
  } catch {
    return { enabled: false, siteKey: '' };
  }
}

export function CentralRegisterForm({ onDone }: { onDone: () => void }) {
  const [username, setUsername] = useState('');
  const [captcha, setCaptcha] = useState<CaptchaConfig | null>(null);
  const [captchaToken, setCaptchaToken] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [showManual, setShowManual] = useState(false);
  const [created, setCreated] = useState(false);
  const error = useAuthStore((s) => s.error);
  const loading = useAuthStore((s) => s.loading);
  const pending = useAuthStore((s) => s.centralRegPending);
  const { centralRegisterStart, centralRegisterConfirm, clearCentralReg, clearError } = useAuthStore.getState();

  useEffect(() => {
    let current = true;
    void fetchCaptchaConfig().then((config) => current && setCaptcha(config));
    return () => {
      current = false;
    };
  }, []);

  const needsCaptcha = captcha !== null && captcha.enabled && captcha.siteKey !== '';
  const clearOnType = () => {
    if (useAuthStore.getState().error) clearError();
  };

  if (created) {
    return (
      <div className="flex flex-col gap-3 text-center">
        <p className="text-lg font-semibold text-success">{T.accountCreated}</p>
        <p className="text-sm text-text-secondary">{T.accountCreatedHint}</p>
        <Button onClick={onDone}>{T.goToLogin}</Button>
      </div>
    );
  }

  if (pending) {
    const confirm = async (e: FormEvent) => {
      e.preventDefault();
      if (code.length === 6 && (await centralRegisterConfirm(code))) {
        setCreated(true);
      }
    };
    return (
      <form className="flex flex-col gap-3" onSubmit={(e) => void confirm(e)}>
        <p className="text-sm text-text-secondary">{T.scanQr}</p>
        {pending.qrCode && <img src={pending.qrCode} alt={T.qrAlt} className="mx-auto h-48 w-48 bg-white p-2" />}
        <Button variant="ghost" size="sm" onClick={() => setShowManual((v) => !v)}>
          {showManual ? T.hideManualCode : T.showManualCode}
        </Button>
        {showManual && <code className="select-all break-all rounded bg-bg-deepest p-2 text-center text-sm">{pending.manualCode}</code>}
        <Input
          autoFocus
          label={T.authenticatorCode}
          inputMode="numeric"
          autoComplete="one-time-code"
          value={code}
          onChange={(e) => {
            setCode(filterTotpDigits(e.target.value));
            clearOnType();
          }}
        />
        <FormError text={error} />
        <Button type="submit" busy={loading} disabled={loading || code.length !== 6}>
          {T.confirm}
        </Button>
        <Button variant="ghost" size="sm" onClick={clearCentralReg}>
          {T.back}
        </Button>
      </form>
    );
  }

  const start = (e: FormEvent) => {
    e.preventDefault();
    if (!username.trim() || (needsCaptcha && !captchaToken)) return;
    void centralRegisterStart(username.trim(), captchaToken);
  };

  return (
    <form className="flex flex-col gap-3" onSubmit={start}>
      <Input
        autoFocus
        label={T.username}
        autoComplete="username"
        value={username}
        onChange={(e) => {
          setUsername(e.target.value);
          clearOnType();
        }}
      />
      {needsCaptcha && (
        <Suspense fallback={<Spinner className="mx-auto" />}>
          <CaptchaWidget siteKey={captcha.siteKey} onToken={setCaptchaToken} />
        </Suspense>
      )}
      <FormError text={error} />
      <Button type="submit" busy={loading} disabled={loading || captcha === null || !username.trim() || (needsCaptcha && !captchaToken)}>
        {T.continue}
      </Button>
      <p className="text-center text-xs text-text-hint">{T.centralAccountsNote}</p>
    </form>
  );
}
