import type { Socket } from 'socket.io-client';
import type { StoreApi } from 'zustand';
import type { ShareRequest } from '../media/share/shareCapture';
import type { MediaType } from './records';

// The shape of the call store, what its parts share, and the texts calls show.

export interface ActiveDMCall {
  callId: string;
  conversationId: string;
  otherUserId: string;
  otherUsername: string;
  otherAvatar: string | null;
  mediaType: MediaType;
  privacyMode: boolean;
  status: 'ringing' | 'active';
  startedAt: number;
  isInitiator: boolean;
  otherMuted: boolean;
  otherDeafened: boolean;
  otherVideoEnabled: boolean;
  otherSharingScreen: boolean;
}

export interface CallParticipant {
  userId: string;
  username: string;
  displayName: string | null;
  avatar: string | null;
  muted: boolean;
  deafened: boolean;
  videoEnabled: boolean;
  sharingScreen: boolean;
}

export interface ActiveGroupCall {
  callId: string;
  groupChatId: string;
  groupName: string;
  groupAvatar: string | null;
  mediaType: MediaType;
  status: 'active';
  startedAt: number;
  isInitiator: boolean;
  participants: CallParticipant[];
}

export interface IncomingDMCall {
  callId: string;
  conversationId: string;
  callerId: string;
  callerName: string;
  callerAvatar: string | null;
  mediaType: MediaType;
  privacyMode: boolean;
  receivedAt: number;
}

export interface IncomingGroupCall {
  callId: string;
  groupChatId: string;
  initiatorId: string;
  initiatorName: string;
  mediaType: MediaType;
  receivedAt: number;
  shouldNotify: boolean;
}

export interface LastEndedDMCall extends Pick<ActiveDMCall, 'callId' | 'conversationId' | 'otherUserId' | 'otherUsername' | 'otherAvatar' | 'mediaType'> {
  endedAt: number;
}

export interface PendingGroupCallMeta {
  groupChatId: string;
  groupName: string;
  groupAvatar: string | null;
  mediaType: MediaType;
}

export interface ResumeTarget {
  callId: string;
  conversationId: string;
  otherUserId: string;
  otherUsername: string;
  otherAvatar: string | null;
  mediaType: MediaType;
}

export interface GroupJoinTarget {
  callId: string;
  groupChatId: string;
  groupName: string;
  groupAvatar: string | null;
  mediaType: MediaType;
}

export interface CallState {
  muted?: boolean;
  deafened?: boolean;
  videoEnabled?: boolean;
  sharingScreen?: boolean;
}

export interface CallFields {
  activeDMCall: ActiveDMCall | null;
  activeGroupCall: ActiveGroupCall | null;
  incomingDMCalls: Record<string, IncomingDMCall>;
  incomingGroupCalls: Record<string, IncomingGroupCall>;
  pendingGroupCallMeta: PendingGroupCallMeta | null;
  localStream: MediaStream | null;
  isMuted: boolean;
  isDeafened: boolean;
  mutedBeforeDeafen: boolean;
  isVideoEnabled: boolean;
  isSharingScreen: boolean;
  notice: string | null;
  callSpeakingByUser: Record<string, boolean>;
  lastEndedDMCall: LastEndedDMCall | null;
  /** The push-to-talk key or button is held during the call. */
  pushToTalkPressed: boolean;
}

export interface CallActions {
  initiateCall: (conversationId: string, otherUserId: string, otherName: string, otherAvatar: string | null, mediaType: MediaType, privacyMode: boolean) => Promise<void>;
  initiateGroupCall: (groupChatId: string, groupName: string, groupAvatar: string | null, mediaType: MediaType) => Promise<void>;
  joinGroupCall: (call: GroupJoinTarget) => Promise<void>;
  resumeDMCall: (call: ResumeTarget) => Promise<boolean>;
  answerCall: (callId: string, accept: boolean) => Promise<void>;
  endCall: (callId: string, reason?: string) => void;
  toggleMute: () => void;
  toggleDeafen: () => void;
  startVideo: (deviceId?: string) => Promise<void>;
  toggleVideo: () => Promise<void>;
  startScreenShare: (options?: ShareRequest | null) => Promise<void>;
  toggleScreenShare: () => Promise<void>;
  rejoinCall: () => void;
  clearLastEndedCall: () => void;
  setCallSpeaking: (userId: string, speaking: boolean) => void;
  pressPushToTalk: () => void;
  releasePushToTalk: () => void;
  /** Applies the transmit rule to the call's tracks and media microphone (after an input-mode change). */
  applyTransmitGate: () => void;
  cleanup: () => void;
  handleCallInitiated: (payload: unknown) => void;
  handleIncomingCall: (payload: unknown) => void;
  handleCallAccepted: (payload: unknown) => void;
  handleCallDeclined: (payload: unknown) => void;
  handleCallBusy: (payload: unknown) => void;
  handleCallError: (payload: unknown) => void;
  handleRemoteCallStateUpdate: (payload: unknown) => void;
  handleCallEnded: (payload: unknown) => void;
  handleDMParticipantLeft: (payload: unknown) => void;
  handleDMParticipantJoined: (payload: unknown) => void;
  handleCallRejoined: (payload: unknown) => void;
  handleRejoinError: (payload: unknown) => void;
  handleGroupCallInitiated: (payload: unknown) => void;
  handleGroupCallStarted: (payload: unknown) => void;
  handleGroupCallJoined: (payload: unknown) => void;
  handleGroupCallParticipantJoined: (payload: unknown) => void;
  handleGroupCallParticipantLeft: (payload: unknown) => void;
  handleGroupCallEnded: (payload: unknown) => void;
  handleGroupCallError: (payload: unknown) => void;
}

export type CallStore = CallFields & CallActions;

/** What the store's parts (ringing, group calls, camera and screen, remote state) share of it. */
export interface CallKit {
  set: StoreApi<CallStore>['setState'];
  get: StoreApi<CallStore>['getState'];
  /** The call socket while it is connected. */
  connected: () => Socket | null;
  /** Captures the microphone (and camera for video) and builds the graph; false after the alert of a failure. */
  captureCallMedia: (mediaType: MediaType, alert?: boolean) => Promise<boolean>;
  joinCallMedia: (callId: string, callType: 'dm' | 'group', mediaType: MediaType) => Promise<void>;
  ownEntry: () => CallParticipant;
  updateOwnEntry: (change: Partial<CallParticipant>) => void;
  broadcastCallState: (state: CallState) => void;
  ownState: () => CallState;
  withIncomingGroup: (groupChatId: string, entry: IncomingGroupCall | null) => void;
  dropIncoming: (callId: string) => void;
}

export const CALL_TEXTS = {
  captureFailed: 'Microphone/camera access denied, or selected input device is unavailable. Please check permissions and Voice settings.',
  alreadyInCall: 'You are already in a call.',
  alreadyInDM: 'You are already in a DM call.',
  alreadyInGroup: 'You are already in another group call.',
  busy: 'The user is currently in another call.',
  cameraDenied: 'Camera access denied. Please check permissions.',
  mediaUnavailable: 'LiveKit media is unavailable for this call.',
  mediaFailed: 'LiveKit media failed to connect for this call.',
} as const;

/** Tells the user in a dialog (on the console where there is none). */
export const alertUser = (message: string): void => {
  try {
    window.alert(message);
  } catch {
    console.warn(message);
  }
};
