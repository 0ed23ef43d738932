import { setEventSoundPlayer } from '../lib/eventSounds';
import { setMessageSoundHook } from '../stores/messageRealtime';
import { voiceHooks } from '../voice/voiceStore';
import { gateVolume } from './gate';
import { playNotificationSound } from './player';
import { SOUND_FILES, isSoundType } from './table';

// The sound feature: the table, its one gate and the player, plugged into the
// places that ask for sounds.

export { SOUND_FILES, getSoundCandidates, isSoundType, type SoundType } from './table';
export { gateVolume, DEFAULT_SOUND_VOLUME } from './gate';
export { createHeldPreview, playLooped, playNotificationSound, previewSound, type LoopedSound } from './player';

/** The event's volume when its sound may play now, else null. */
export const soundVolumeOf = (type: string): number | null => (isSoundType(type) ? gateVolume(SOUND_FILES[type].flag) : null);

/** Plays an event's sound when the gate lets it through; answers whether it was asked to play. */
export function playSound(type: string): boolean {
  const volume = soundVolumeOf(type);
  if (volume === null) return false;
  playNotificationSound(type, volume);
  return true;
}

/** Page-long: every sound slot (the page's debug object is wired from the start, with the player). */
export function installSounds(): () => void {
  const undos = [
    // realm messages offer their sounds in order of preference: the first whose switch is on plays
    setMessageSoundHook((choices) => {
      for (const type of choices) if (playSound(type)) return;
    }),
    setEventSoundPlayer((type) => void playSound(type)),
    // voice and theater pass the gate themselves and hand over a volume 0..1
    voiceHooks.install({ playSound: (type, volume) => playNotificationSound(type, volume * 100) }),
  ];
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}
