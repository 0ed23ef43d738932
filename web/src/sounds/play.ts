import { gateVolume } from './gate';
import { playNotificationSound } from './player';
import { SOUND_FILES, isSoundType } from './table';

/** The event's volume when its sound may play now, else null. */
export const soundVolumeOf = (type: string): number | null => (isSoundType(type) ? gateVolume(SOUND_FILES[type].flag) : null);

/** Plays an event's sound when the gate lets it through; answers whether it was asked to play. */
export function playSound(type: string): boolean {
  const volume = soundVolumeOf(type);
  if (volume === null) return false;
  playNotificationSound(type, volume);
  return true;
}
