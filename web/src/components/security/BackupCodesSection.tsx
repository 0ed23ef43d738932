import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../ui';
import { backupCodeStatus, generateBackupCodes, revealBackupCodes, type BackupCode, type BackupStatus } from './api';
import { useCodePrompt } from './CodePrompt';
import { failureText, shortDate } from './failure';

const COPIED_MS = 2000;

/**
 * The account's backup codes: their status, generating (again) and revealing them behind the authenticator code.
 * The codes themselves live only in this section's state: never logged or stored, gone when it closes.
 */
export function BackupCodesSection() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<BackupStatus | null>(null);
  const [codes, setCodes] = useState<BackupCode[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const prompt = useCodePrompt();

  useEffect(() => {
    let live = true;
    backupCodeStatus().then(
      (s) => live && setStatus(s),
      (e: unknown) => live && setError(failureText(e)),
    );
    return () => {
      live = false;
      clearTimeout(copiedTimer.current);
    };
  }, []);

  const run = async (question: string, act: (code: string) => Promise<void>) => {
    setError(null);
    const code = await prompt.ask(question);
    if (code === null) return;
    setBusy(true);
    try {
      await act(code);
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  const generate = (question: string) =>
    run(question, async (code) => {
      const fresh = await generateBackupCodes(code);
      setCodes(fresh);
      setStatus({ generated: true, total: fresh.length, remaining: fresh.length, generatedAt: Date.now() });
    });

  const reveal = () =>
    run(t('security.promptReveal'), async (code) => {
      setCodes(await revealBackupCodes(code));
    });

  const copyAll = async () => {
    if (!codes) return;
    try {
      await navigator.clipboard.writeText(codes.map((c) => c.code).join('\n'));
    } catch (e) {
      setError(failureText(e));
      return;
    }
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const generated = status?.generated === true;
  return (
    <section data-testid="backup-codes-section" className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold uppercase text-text-secondary">{t('security.backupCodes')}</h3>
      <p className="text-sm text-text-secondary">{t('security.backupCodesDesc')}</p>
      {status && (
        <p className="text-sm" data-testid="backup-codes-status">
          {generated
            ? t('security.backupCodesStatus', { remaining: status.remaining, total: status.total, date: shortDate(status.generatedAt) })
            : t('security.backupCodesNone')}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        {!generated ? (
          <Button size="sm" disabled={busy || (status === null && error === null)} onClick={() => void generate(t('security.promptGenerate'))}>
            {t('security.generateBackupCodes')}
          </Button>
        ) : (
          <>
            <Button size="sm" variant="secondary" disabled={busy} onClick={() => void generate(t('security.promptRegenerate'))}>
              {t('security.regenerateCodes')}
            </Button>
            <Button size="sm" variant="secondary" disabled={busy} onClick={() => void reveal()}>
              {t('security.revealCodes')}
            </Button>
          </>
        )}
      </div>
      {codes && (
        <div className="flex flex-col gap-2">
          <ol data-testid="backup-codes" className="grid gap-1 rounded bg-bg-deepest p-2 font-mono text-xs">
            {codes.map((c) => (
              <li key={c.code} data-used={c.used === true ? 'true' : undefined} className={c.used ? 'text-text-hint line-through' : undefined}>
                <span className="break-all">{c.code}</span>
                {c.used && <span className="ml-2 not-italic">({t('security.codeUsed')})</span>}
              </li>
            ))}
          </ol>
          <div>
            <Button size="sm" variant="secondary" onClick={() => void copyAll()}>
              {copied ? t('security.copied') : t('security.copyAllCodes')}
            </Button>
          </div>
        </div>
      )}
      {error && (
        <p role="alert" className="text-sm text-red-400">
          {error}
        </p>
      )}
      {prompt.element}
    </section>
  );
}
