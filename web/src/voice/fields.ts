import { normaliseListenVolumes } from '../audio/listenVolume';
import { switchesOf } from '../media/switches';
import type { ShareRequest } from '../media/share/shareCapture';
import { useSettingsStore } from '../settings/store';
import type { VoiceUser } from './records';

// The voice store's fields and actions, the fields it starts with, and what
// leaving a channel resets.

export interface VoiceFields {
  activeChannelId: string | null;
  pendingChannelId: string | null;
  selfVoiceUserId: string | null;
  voiceServerUrl: string | null;
  voiceChannelName: string | null;
  voiceServerName: string | null;
  users: Record<string, VoiceUser>;
  voiceCounts: Record<string, number>;
  voiceRoomUsers: Record<string, VoiceUser[]>;
  voiceRoomStartedAt: Record<string, number>;
  liveUserIdsByChannel: Record<string, string[]>;
  peers: Record<string, unknown>;
  e2eeByPeer: Record<string, unknown>;
  e2eeSupported: false;
  localStream: MediaStream | null;
  selfMuted: boolean;
  selfDeafened: boolean;
  mutedBeforeDeafen: boolean;
  pushToTalkPressed: boolean;
  peerVolumeByUser: Record<string, number>;
  connecting: boolean;
  error: string | null;
  notice: string | null;
  lastEvent: string | null;
  lastEventAt: number | null;
  speakingByUser: Record<string, boolean>;
  screenStream: MediaStream | null;
  isSharing: boolean;
  lastShareOpts: ShareRequest | null;
}

export interface JoinOptions {
  allowNoMicrophone?: boolean;
  /** the realm of the channel (a rejoin); else the realm in view */
  serverUrl?: string;
  channelName?: string | null;
}

export interface VoiceActions {
  joinVoice: (channelId: string, options?: JoinOptions) => Promise<void>;
  leaveVoice: () => void;
  cleanup: () => void;
  toggleMute: () => void;
  toggleDeafen: () => void;
  pressPushToTalk: () => void;
  releasePushToTalk: () => void;
  setSpeaking: (userId: string, speaking: boolean) => void;
  setPeerVolume: (userId: string, volume: number) => void;
  clearPeerVolumes: () => void;
  loadCentralPeerVolumes: () => Promise<void>;
  setLastEvent: (text: string) => void;
  handleUsers: (payload: unknown) => void;
  handleUserJoined: (payload: unknown) => void;
  handleUserLeft: (payload: unknown) => void;
  handleUserState: (payload: unknown) => void;
  handleUserSync: (payload: unknown) => void;
  handleRoomCount: (payload: unknown) => void;
  handleRoomSync: (payload: unknown) => void;
  handleRoomsSnapshot: (rooms: unknown) => void;
  handleLiveSync: (payload: unknown) => void;
  handleSignal: (payload: unknown) => void;
  handleJoinFailed: (payload: unknown) => void;
  handleForceDisconnect: (payload: unknown) => void;
  startShare: (request?: ShareRequest | null) => Promise<void>;
  stopShare: (reason?: 'manual' | 'ended') => Promise<void>;
  restartShare: () => Promise<void>;
}

export type VoiceState = VoiceFields & VoiceActions;

/** What `leaveVoice` resets (the room maps, own mute, deafen and volumes stay). */
export const LEFT = {
  activeChannelId: null,
  pendingChannelId: null,
  selfVoiceUserId: null,
  voiceServerUrl: null,
  voiceChannelName: null,
  voiceServerName: null,
  users: {},
  peers: {},
  e2eeByPeer: {},
  localStream: null,
  connecting: false,
  error: null,
  notice: null,
  speakingByUser: {},
  screenStream: null,
  isSharing: false,
} satisfies Partial<VoiceFields>;

/** The fields before any join: what leaving resets, empty room maps, the own switches as voice holds them, listen volumes from settings. */
export const initialFields = (): VoiceFields => {
  const s = useSettingsStore.getState();
  const own = switchesOf('voice');
  return {
    ...LEFT,
    voiceCounts: {},
    voiceRoomUsers: {},
    voiceRoomStartedAt: {},
    liveUserIdsByChannel: {},
    e2eeSupported: false,
    selfMuted: own.muted,
    selfDeafened: own.deafened,
    mutedBeforeDeafen: own.mutedBeforeDeafen,
    pushToTalkPressed: own.pushToTalkPressed,
    peerVolumeByUser: normaliseListenVolumes(s.voiceUserVolumes),
    lastEvent: null,
    lastEventAt: null,
    lastShareOpts: null,
  };
};
