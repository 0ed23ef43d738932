import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isPlainObject } from '../../lib/storage';
import { useUIStore } from '../../layout/store';
import { Button, Modal, DialogActions } from '../ui';
import { microphonePromptOf, microphoneRetryFailureOf } from './dialogRules';
import { layoutServices } from './services';

const VOICE_TAB = 'voice';

const field = (data: unknown, key: string): string => (isPlainObject(data) && typeof data[key] === 'string' ? (data[key] as string) : '');

export function VoiceNoMicrophoneDialog() {
  const open = useUIStore((s) => s.activeModal === 'voiceNoMicrophone');
  const data = useUIStore((s) => (s.activeModal === 'voiceNoMicrophone' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  const { title } = microphonePromptOf(field(data, 'errorName'));
  return (
    <Modal open={open} onClose={close} title={title}>
      {open && <NoMicrophoneBody data={data} close={close} />}
    </Modal>
  );
}

function NoMicrophoneBody({ data, close }: { data: unknown; close: () => void }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const channelId = field(data, 'channelId');
  const errorName = field(data, 'errorName');
  const { blocked } = microphonePromptOf(errorName);

  const join = (allowNoMicrophone: boolean) => {
    close();
    if (channelId) layoutServices().joinVoice(channelId, { allowNoMicrophone });
  };

  const request = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      for (const track of stream.getTracks()) track.stop();
      join(false);
    } catch (err) {
      const name = err instanceof Error || err instanceof DOMException ? err.name : 'Error';
      setFailure(microphoneRetryFailureOf(name));
    } finally {
      setBusy(false);
    }
  };

  const action = blocked ? 'Grant microphone access' : 'Retry microphone';
  return (
    <>
      {blocked ? (
        <div className="flex flex-col gap-2 text-text-secondary">
          <p>
            Vantoria&apos;s access to your microphone was denied. Choose <strong>Grant microphone access</strong> to request it again — no
            restart needed.
          </p>
          <p>Or join without a mic; you won&apos;t be able to talk until access is granted.</p>
        </div>
      ) : (
        <div className="flex flex-col gap-2 text-text-secondary">
          <p>Your system does not have a microphone, or Vantoria cannot access it. Would you like to still join?</p>
          <p>You will not be able to talk until you configure a microphone in your system settings or Vantoria voice settings.</p>
          {errorName && <p className="text-xs text-text-hint">Device error: {errorName}</p>}
        </div>
      )}
      {failure && (
        <p role="alert" className="mt-3 text-sm text-danger">
          {failure}
        </p>
      )}
      <div className="mt-4 flex flex-wrap justify-end gap-2">
        <Button variant="ghost" onClick={close}>
          Cancel
        </Button>
        <Button
          variant="secondary"
          onClick={() => {
            close();
            layoutServices().openSettings(VOICE_TAB);
          }}
        >
          Voice Settings
        </Button>
        <Button variant="secondary" onClick={() => join(true)}>
          Join Muted
        </Button>
        <Button disabled={busy} onClick={() => void request()}>
          {busy ? 'Requesting…' : action}
        </Button>
      </div>
    </>
  );
}

export function VoicePermissionDeniedDialog() {
  const open = useUIStore((s) => s.activeModal === 'voicePermissionDenied');
  const data = useUIStore((s) => (s.activeModal === 'voicePermissionDenied' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  return (
    <Modal open={open} onClose={close} title="Cannot Join Voice Channel">
      <p className="text-text-secondary">You do not have permission to connect to this voice channel.</p>
      <p className="mt-1 font-semibold">{field(data, 'channelName')}</p>
      <DialogActions>
        <Button onClick={close}>Okay</Button>
      </DialogActions>
    </Modal>
  );
}

export function ScreenShareVp8FallbackDialog() {
  const { t } = useTranslation();
  const open = useUIStore((s) => s.activeModal === 'screenShareVp8Fallback');
  const data = useUIStore((s) => (s.activeModal === 'screenShareVp8Fallback' ? s.modalData : null));
  const close = useUIStore((s) => s.closeModal);
  const backend = field(data, 'encoderBackend');
  const source = field(data, 'sourceKind');
  return (
    <Modal open={open} onClose={close} title={t('settingsContent.ssFallbackTitle')}>
      <p className="font-semibold">{t('settingsContent.ssFallbackUsingVp8')}</p>
      <p className="text-text-secondary">{t('settingsContent.ssFallbackUsingVp8Desc')}</p>
      <p className="mt-2 text-sm text-text-hint">
        {t('settingsContent.ssFallbackBackend')} {backend || t('settingsContent.ssPickerAuto')}
        {source && ` - ${t('settingsContent.ssFallbackSource')} ${source}`}
      </p>
      <DialogActions>
        <Button variant="secondary" onClick={close}>
          {t('settingsContent.ssFallbackDismiss')}
        </Button>
        <Button
          onClick={() => {
            close();
            layoutServices().openSettings(VOICE_TAB);
          }}
        >
          {t('settings.navVoice')}
        </Button>
      </DialogActions>
    </Modal>
  );
}
