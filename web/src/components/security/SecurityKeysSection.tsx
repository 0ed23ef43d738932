import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getDeviceId } from '../../devices/identity';
import { Button, ConfirmDialog, Input } from '../ui';
import { listCredentials, removeCredential, type Credential } from './api';
import { failureText, shortDate } from './failure';
import { registerPasskey } from './passkeys';

interface Question {
  credential: Credential;
  deviceNames: string[];
}

/** The account's passkeys and security keys: the list, registering a new one, removing one. */
export function SecurityKeysSection({ onDevicesChanged }: { onDevicesChanged?: () => void }) {
  const { t } = useTranslation();
  const [credentials, setCredentials] = useState<Credential[] | null>(null);
  const [label, setLabel] = useState('');
  const [registering, setRegistering] = useState(false);
  const [removing, setRemoving] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const aborts = useRef(new AbortController());

  const reload = useCallback(
    () =>
      listCredentials().then(
        (list) => setCredentials(list),
        (e: unknown) => setError(failureText(e)),
      ),
    [],
  );

  useEffect(() => {
    const controller = new AbortController();
    aborts.current = controller;
    void reload();
    // a registration still polling stops with the tab
    return () => controller.abort();
  }, [reload]);

  const register = async () => {
    const signal = aborts.current.signal;
    setError(null);
    setRegistering(true);
    try {
      await registerPasskey(label, getDeviceId(), signal);
      if (signal.aborted) return;
      setLabel('');
      await reload();
    } catch (e) {
      if (signal.aborted) return;
      setError(e instanceof Error && e.message ? e.message : failureText(e));
    } finally {
      if (!signal.aborted) setRegistering(false);
    }
  };

  const remove = async (credential: Credential, downgrade: boolean) => {
    setError(null);
    setQuestion(null);
    setRemoving(credential.id);
    try {
      const asked = await removeCredential(credential.id, getDeviceId(), downgrade);
      if (asked) {
        setQuestion({ credential, deviceNames: asked.deviceNames });
        return;
      }
      await reload();
      if (downgrade) onDevicesChanged?.();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setRemoving(null);
    }
  };

  return (
    <section data-testid="security-keys-section" className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold uppercase text-text-secondary">{t('security.securityKeys')}</h3>
      <p className="text-sm text-text-secondary">{t('security.securityKeysDesc')}</p>
      {credentials?.length === 0 && <p className="text-sm">{t('security.securityKeysNone')}</p>}
      {credentials && credentials.length > 0 && (
        <ul className="flex flex-col gap-2">
          {credentials.map((c) => (
            <li key={c.id} data-testid="security-key-row" className="flex items-center justify-between gap-2 rounded border border-border p-2">
              <div className="min-w-0">
                <div className="truncate font-semibold">{c.name ?? 'Security Key'}</div>
                <div className="text-xs text-text-secondary">{t('security.keyAdded', { date: shortDate(c.createdAt) })}</div>
              </div>
              <Button size="sm" variant="danger" disabled={removing !== null} onClick={() => void remove(c, false)}>
                {t('security.removeKey')}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex flex-wrap items-end gap-2">
        <div className="min-w-48 flex-1">
          <Input aria-label={t('security.keyLabelPlaceholder')} placeholder={t('security.keyLabelPlaceholder')} value={label} maxLength={100} onChange={(e) => setLabel(e.target.value)} />
        </div>
        <Button size="sm" disabled={registering} onClick={() => void register()}>
          {registering ? t('security.waitingForKey') : t('security.registerKey')}
        </Button>
      </div>
      <p className="text-xs text-text-hint">{t('security.keyLabelNote')}</p>
      {error && (
        <p role="alert" className="text-sm text-red-400">
          {error}
        </p>
      )}
      {question && (
        <ConfirmDialog
          open
          title={t('security.removeKey')}
          message={t('security.removeKeyConfirm', {
            names: question.deviceNames.length > 0 ? question.deviceNames.join(', ') : t('security.removeKeyDevicesUnnamed'),
          })}
          confirmText={t('security.removeKey')}
          variant="danger"
          onConfirm={() => void remove(question.credential, true)}
          onCancel={() => setQuestion(null)}
        />
      )}
    </section>
  );
}
