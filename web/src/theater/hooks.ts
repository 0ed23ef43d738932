import { createHookSlots } from '../lib/hookSlots';

// What other features fill in for the theater: leaving voice, the media room,
// the camera and the sounds.

export interface TheaterHooks {
  /** Leaves voice when a voice channel is joined or being joined (the voice feature). */
  leaveVoice: () => void;
  /** Joins the media room; answers whether it connected (the voice feature's media session). */
  joinMedia: (options: { serverUrl: string; channelId: string; muted: boolean; deafened: boolean }) => Promise<boolean>;
  leaveMedia: (channelId: string) => void;
  setMicrophoneMuted: (muted: boolean) => Promise<void>;
  setDeafened: (deafened: boolean) => void;
  /** Starts the camera and answers its stream. */
  startCamera: () => Promise<MediaStream | null>;
  stopCamera: () => Promise<void>;
  /** Plays a sound of the sound table under its switch and volume key (the sound feature). */
  playSound: (name: string, settingKey: string) => void;
}

export const theaterHooks = createHookSlots<TheaterHooks>({
  leaveVoice: () => {},
  joinMedia: async () => false,
  leaveMedia: () => {},
  setMicrophoneMuted: async () => {},
  setDeafened: () => {},
  startCamera: async () => null,
  stopCamera: async () => {},
  playSound: () => {},
});
