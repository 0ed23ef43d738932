import { useEffect } from 'react';
import { desktopCall, desktopResult, hasDesktopMember } from '../../lib/desktop';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import { saveRejoinRecord } from '../../realtime/rejoin';
import { loadSettings, useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import { useVoiceStore } from '../../voice/store';

// What the picker, the settings panel and the wizard share: the settings a
// second window (the stand-alone wizard) writes, opening the wizard, and the
// restart that brings a changed encoder path into use.

const SYNCED = [
  'screenshareFps',
  'screenshareResolution',
  'screenshareQualityPreset',
  'screenshareCodecPreference',
  'screenshareDegradationPreference',
  'screenShareSimulcastEnabled',
  'screenShareEncoderBackend',
  'screenShareNativeWhipEnabled',
  'screenShareNativeWhipSimulcastEnabled',
  'screenShareNativeProfile',
  'screenshareWizardCompletedAt',
] as const;

/** Copies the screen-share settings another window stored into this window's settings. */
export function takeStoredShareSettings(): void {
  const stored = loadSettings();
  const current = useSettingsStore.getState();
  const changes: Record<string, unknown> = {};
  for (const key of SYNCED) if (stored[key] !== current[key]) changes[key] = stored[key];
  if (Object.keys(changes).length > 0) useSettingsStore.setState(changes);
}

/** While mounted: follows changes of the stored settings made by another window. */
export function useShareSettingsSync(): void {
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === STORAGE_KEYS.settings) takeStoredShareSettings();
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);
}

/** The stand-alone wizard window where the desktop allows it, else the wizard dialog. */
export async function openScreenshareWizard(): Promise<void> {
  let reply: unknown;
  try {
    reply = hasDesktopMember('openScreenshareWizard') ? await desktopResult('openScreenshareWizard') : undefined;
  } catch {
    reply = undefined;
  }
  if ((reply as { ok?: unknown } | undefined)?.ok !== true) useUIStore.getState().openModal('screenShareWizard');
}

/** Stores the voice rejoin record (when in a voice channel) and relaunches the program. */
export async function restartAndReconnect(): Promise<void> {
  const v = useVoiceStore.getState();
  if (v.activeChannelId && v.voiceServerUrl) {
    saveRejoinRecord({ kind: 'voice', serverUrl: v.voiceServerUrl, channelId: v.activeChannelId, channelName: v.voiceChannelName, userId: v.selfVoiceUserId });
  }
  await desktopCall('relaunchApp');
}
