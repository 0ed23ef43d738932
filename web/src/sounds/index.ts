import { setEventSoundPlayer } from '../lib/eventSounds';
import { setMessageSoundHook } from '../messages/realmEvents';
import { playSound } from './play';
import { installButtonClickSound, installHourlyBeep } from './triggers';

// The sound feature: the table, its one gate and the player, plugged into the
// places that ask for sounds.

export { gateVolume } from './gate';
export { createHeldPreview, playLooped, playNotificationSound, previewSound, type LoopedSound } from './player';
export { soundVolumeOf } from './play';

/** Page-long: every sound slot (the page's debug object is wired from the start, with the player). */
export function installSounds(): () => void {
  const undos = [
    // realm messages offer their sounds in order of preference: the first whose switch is on plays
    setMessageSoundHook((choices) => {
      for (const type of choices) if (playSound(type)) return;
    }),
    setEventSoundPlayer((type) => void playSound(type)),
    // the two sounds of their own, silent until their switches are turned on
    installButtonClickSound(),
    installHourlyBeep(),
  ];
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}
