import { createHookSlots } from '../lib/hookSlots';
import { gateVolume } from '../sounds/gate';

// What other features fill in for voice (sounds, blocks, leaving the theater)
// and the voice sounds with their switches.

export interface VoiceHooks {
  /** Plays a sound of the sound table at a volume 0..1 (the sound feature); may answer a promise settled when it ends. */
  playSound: (name: string, volume: number) => unknown;
  /** The blocked-users list (the people feature). */
  isBlocked: (userId: string) => boolean;
  /** Leaves the theater channel, when the user is in one. */
  leaveTheater: () => void;
}

export const voiceHooks = createHookSlots<VoiceHooks>({ playSound: () => {}, isBlocked: () => false, leaveTheater: () => {} });

/**
 * A voice sound: nothing in streamer mode with sounds off, with notifications
 * off, or with its switch off; else at the key's volume (default 60). Answers
 * false when the gate kept it silent, else what the sound slot answered (a
 * promise settled at its end, when the slot gives one; true otherwise).
 */
export function playVoiceSound(name: string, settingKey: string): boolean | Promise<unknown> {
  const volume = gateVolume(settingKey);
  if (volume === null) return false;
  try {
    const played = voiceHooks.current().playSound(name, Math.min(1, Math.max(0, volume / 100)));
    return played instanceof Promise ? played : true;
  } catch {
    // a sound never breaks voice
    return true;
  }
}

const soundKeys = {
  'voice-mute': 'soundVoiceMute',
  'voice-unmute': 'soundVoiceUnmute',
  'voice-deafen': 'soundVoiceDeafen',
  'voice-undeafen': 'soundVoiceUndeafen',
  'voice-ptt-activate': 'soundVoicePTTActivate',
  'voice-ptt-deactivate': 'soundVoicePTTDeactivate',
  'voice-user-joined': 'soundVoiceUserJoined',
  'voice-user-left': 'soundVoiceUserLeft',
  'screenshare-go-live': 'soundScreenshareGoLive',
  'screenshare-stopped': 'soundScreenshareStopped',
  'screenshare-ended': 'soundScreenshareEnded',
} as const;

export type VoiceSound = keyof typeof soundKeys;
/** Plays a voice sound under its switch and volume key. */
export const voiceSound = (name: VoiceSound) => playVoiceSound(name, soundKeys[name]);
