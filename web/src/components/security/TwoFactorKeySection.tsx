import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../ui';
import { confirmAuthenticatorChange, startAuthenticatorChange } from './api';
import { useCodePrompt } from './CodePrompt';
import { failureText } from './failure';

/** Replacing the authenticator secret: the current code, then the new secret's QR code and key, then a code of the new one. */
export function TwoFactorKeySection() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const prompt = useCodePrompt();

  const change = async () => {
    setResult(null);
    const current = await prompt.ask(t('security.change2faPromptCurrent'));
    if (current === null) return;
    setBusy(true);
    try {
      const secret = await startAuthenticatorChange(current);
      const next = await prompt.ask(
        t('security.change2faPromptNew'),
        <div className="mb-3 flex flex-col items-center gap-2 text-sm" data-testid="new-2fa-secret">
          <p>{t('security.change2faScan')}</p>
          {secret.qrCode && <img src={secret.qrCode} alt="QR" className="h-48 w-48 bg-white p-2" />}
          <p>
            {t('security.manualKey')}: <code className="select-all break-all">{secret.manualCode}</code>
          </p>
        </div>,
      );
      if (next === null) return;
      await confirmAuthenticatorChange(next);
      setResult({ ok: true, text: t('security.change2faDone') });
    } catch (e) {
      setResult({ ok: false, text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section data-testid="change-2fa-section" className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold uppercase text-text-secondary">{t('security.change2fa')}</h3>
      <p className="text-sm text-text-secondary">{t('security.change2faDesc')}</p>
      <div>
        <Button size="sm" variant="secondary" disabled={busy} onClick={() => void change()}>
          {t('security.change2fa')}
        </Button>
      </div>
      {result && (
        <p role={result.ok ? 'status' : 'alert'} className={result.ok ? 'text-sm text-green-400' : 'text-sm text-red-400'}>
          {result.text}
        </p>
      )}
      {prompt.element}
    </section>
  );
}
