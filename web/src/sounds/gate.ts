import { useSettingsStore } from '../settings/store';

// The one rule every sound of the client passes: notifications on, streamer
// mode not silencing sounds, and the sound's own switch on. It answers the
// volume in percent (the switch's `soundVolumes` entry, else 60), or null
// when the sound stays silent.

export const DEFAULT_SOUND_VOLUME = 60;

export interface SoundSettings {
  notificationsEnabled: boolean;
  streamerMode: boolean;
  streamerModeDisableSounds: boolean;
  soundVolumes: Record<string, number>;
}

export function gateVolume(flag: string, settings: SoundSettings = useSettingsStore.getState()): number | null {
  if (settings.notificationsEnabled === false) return null;
  if (settings.streamerMode === true && settings.streamerModeDisableSounds === true) return null;
  // only the switches themselves: a name that is no setting never plays
  if (!Object.hasOwn(settings, flag) || (settings as unknown as Record<string, unknown>)[flag] !== true) return null;
  const volumes = settings.soundVolumes;
  const stored = volumes && Object.hasOwn(volumes, flag) ? volumes[flag] : undefined;
  return typeof stored === 'number' && Number.isFinite(stored) ? stored : DEFAULT_SOUND_VOLUME;
}
