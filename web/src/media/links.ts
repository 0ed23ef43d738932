import type { PeerAudioState } from '../audio/listenVolume';
import { createHookSlots } from '../lib/hookSlots';

// What the media session needs from the voice, call and theater features.
// The features install their parts from their wiring (this module carries no
// media library, so the wiring can import it at page start); the session
// reads the slots when it needs them.

export interface MediaLinks {
  peerAudio: () => PeerAudioState;
  /** Active speakers of a voice session: the voice store's users, each with whether it speaks. */
  voiceSpeakers: (speakerIds: Set<string>) => void;
  theaterSpeakers: (speakerIds: Set<string>) => void;
  callSpeakers: (speakerIds: Set<string>) => void;
  /** Remote participants of a voice session disconnected while watching the local share. */
  playSound: (name: string, settingKey: string) => void;
  /** The name and avatar the voice roster knows for a member (viewer snapshots). */
  voiceMember: (id: string) => { username: string; avatar: string | null; accountType: string | null } | null;
}

export const mediaLinks = createHookSlots<MediaLinks>({
  peerAudio: () => ({ selfDeafened: false, peerVolumeByUser: {}, users: [], isBlocked: () => false }),
  voiceSpeakers: () => {},
  theaterSpeakers: () => {},
  callSpeakers: () => {},
  playSound: () => {},
  voiceMember: () => null,
});
