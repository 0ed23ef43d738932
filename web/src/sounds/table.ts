import { SOUND_ASSETS, type SoundName, type SoundTable } from '../lib/sounds';
import type { SoundSwitch } from '../settings/schema';

// The client's sound events: each plays one of the bundled sounds and is
// switched by its own setting, whose name also keys its volume.

interface SoundFile {
  sound: SoundName;
  flag: SoundSwitch;
}

const file = (sound: SoundName, flag: SoundSwitch): SoundFile => ({ sound, flag });

export const SOUND_FILES = {
  'message-in-channel': file('New Message in Channel', 'soundMessageInChannel'),
  'message-in-server': file('New Message', 'soundMessageInServer'),
  'message-mention': file('New Message', 'soundMessageMention'),
  'message-everyone': file('New Message', 'soundMessageEveryone'),
  'dm-incoming-call': file('Incoming Call', 'soundDMIncomingCall'),
  'dm-outgoing-call': file('Outgoing Call', 'soundDMOutgoingCall'),
  'dm-message-current': file('New Message in current DM', 'soundDMMessageInCurrent'),
  'dm-message-other': file('New Message from a DM', 'soundDMMessageFromOther'),
  'voice-deafen': file('Deafen', 'soundVoiceDeafen'),
  'voice-undeafen': file('Undeafen', 'soundVoiceUndeafen'),
  'voice-mute': file('Mute', 'soundVoiceMute'),
  'voice-unmute': file('Unmute', 'soundVoiceUnmute'),
  'voice-ptt-activate': file('Push To Talk Activate', 'soundVoicePTTActivate'),
  'voice-ptt-deactivate': file('Push To Talk Deactivate', 'soundVoicePTTDeactivate'),
  'voice-user-joined': file('User Joined', 'soundVoiceUserJoined'),
  'voice-user-left': file('User Left', 'soundVoiceUserLeft'),
  'voice-user-moved': file('User Moved', 'soundVoiceUserMoved'),
  'screenshare-go-live': file('User Joined', 'soundScreenshareGoLive'),
  'screenshare-user-join': file('Screenshare User Joined Stream', 'soundScreenshareUserJoin'),
  'screenshare-user-left': file('Screenshare User Left Stream', 'soundScreenshareUserLeft'),
  'screenshare-ended': file('User Left', 'soundScreenshareEnded'),
  'screenshare-stopped': file('User Left', 'soundScreenshareStopped'),
  'rtc-failed': file('User Left', 'soundRTCFailed'),
  'rtc-reconnecting': file('User Joined', 'soundRTCReconnecting'),
  'ui-button-click': file('Push To Talk Activate', 'soundUIButtonClick'),
  'hourly-beep': file('New Message', 'soundHourlyBeep'),
  ambience: file('Ambience Setting Sounds', 'soundAmbience'),
  'channel-created': file('User Joined', 'soundChannelCreated'),
  'category-created': file('User Joined', 'soundCategoryCreated'),
  'channel-deleted': file('User Left', 'soundChannelDeleted'),
  'category-deleted': file('User Left', 'soundCategoryDeleted'),
  'deleting-message': file('User Left', 'soundDeletingMessage'),
  'uploading-attachment': file('Push To Talk Activate', 'soundUploadingAttachment'),
  typing: file('Push To Talk Activate', 'soundTyping'),
  'editing-message': file('Push To Talk Activate', 'soundEditingMessage'),
  'send-message': file('Push To Talk Deactivate', 'soundSendMessage'),
} as const satisfies Record<string, SoundFile>;

export type SoundType = keyof typeof SOUND_FILES;

export const isSoundType = (type: unknown): type is SoundType => typeof type === 'string' && Object.hasOwn(SOUND_FILES, type);

/** The addresses to try for an event, in order: its sound's MP3, then its Ogg file; none for an unknown event. */
export function getSoundCandidates(type: string, assets: SoundTable = SOUND_ASSETS): string[] {
  if (!isSoundType(type)) return [];
  const files = assets[SOUND_FILES[type].sound];
  return [files.mp3, files.ogg].filter((url): url is string => typeof url === 'string' && url !== '');
}
