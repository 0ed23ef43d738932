import type { Socket } from 'socket.io-client';
import { create } from 'zustand';
import type { MicrophonePipeline } from '../audio/pipeline';
import { LocalMicrophone, loadMicrophonePipeline, swapPublishedMicrophone, transmits } from '../media/localAudio';
import { useDirectChatStore } from '../dms/store';
import { useAuthStore } from '../auth/store';
import { useSettingsStore } from '../settings/store';
import { playVoiceSound } from '../voice/store';
import { loadMediaSession } from '../media/load';
import { pressPushToTalk, releasePushToTalk, resetMicSwitches, setSwitches, showSwitches, switchesOf, takeMicrophone, toggleDeafen, toggleMute, type SwitchTerms } from '../media/switches';
import type { ShareRequest } from '../media/share/shareCapture';
import {
  CallIdPayload,
  GroupInitiatedPayload,
  GroupJoinedPayload,
  GroupParticipantPayload,
  GroupStartedPayload,
  IncomingPayload,
  InitiatedPayload,
  StatePayload,
  UserInCallPayload,
  read,
  readPeople,
  text,
  type MediaType,
} from './records';

// Direct and group calls between central accounts. Signalling goes over the
// central socket (the call socket); media through the shared media session
// with a token asked on that socket. One call at a time; a direct call that
// ended by the user's end or the other side's leave can be rejoined.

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

export interface LastEndedDMCall {
  callId: string;
  conversationId: string;
  otherUserId: string;
  otherUsername: string;
  otherAvatar: string | null;
  mediaType: MediaType;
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

interface CallFields {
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

interface CallActions {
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

/** A call keeps its own switches from call to call and saves them nowhere. */
const CALL_SWITCHES: SwitchTerms = { seed: () => ({}), deafenMutes: true };
takeMicrophone('call', CALL_SWITCHES);

/** The store's fields with no call at all: at the start and after a reset. */
const noCalls = (): CallFields => ({
  activeDMCall: null,
  activeGroupCall: null,
  incomingDMCalls: {},
  incomingGroupCalls: {},
  pendingGroupCallMeta: null,
  localStream: null,
  isMuted: switchesOf('call').muted,
  isDeafened: switchesOf('call').deafened,
  mutedBeforeDeafen: switchesOf('call').mutedBeforeDeafen,
  isVideoEnabled: false,
  isSharingScreen: false,
  notice: null,
  callSpeakingByUser: {},
  lastEndedDMCall: null,
  pushToTalkPressed: switchesOf('call').pushToTalkPressed,
});

export const AUTO_DECLINE_MS = 30_000;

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

export const CALL_TRACK_LABEL = 'vantoria:call:processed-mic';

/** Whether the call's microphone goes out: never muted or deafened; in push-to-talk mode only while held. */
export function callTransmits(s: Pick<CallFields, 'isMuted' | 'isDeafened' | 'pushToTalkPressed'>, inputMode: string): boolean {
  return transmits({ muted: s.isMuted, deafened: s.isDeafened, pushToTalkPressed: s.pushToTalkPressed }, inputMode);
}

const inputMode = (): string => useSettingsStore.getState().voiceInputMode;

// ---------------------------------------------------------------- module state

let callSocket: Socket | null = null;
export const getCallSocket = (): Socket | null => callSocket;
export const setCallSocket = (socket: Socket | null): void => {
  callSocket = socket;
};
const connected = (): Socket | null => (callSocket?.connected ? callSocket : null);

/** The call's microphone. */
const microphone = new LocalMicrophone();
let screenStream: MediaStream | null = null;
let cameraOnBeforeShare = false;
let userStoppedShare = false;
/** The last known screen-share flag of each remote participant, by "callId:userId". */
let remoteSharing = new Map<string, boolean>();
const declineTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** The signed-in account's id, else the empty text. */
export const ownCallUserId = (): string => {
  const id = useAuthStore.getState().user?.id;
  return id === undefined || id === null ? '' : String(id);
};

const ownName = (): string => {
  const u = useAuthStore.getState().user as { displayName?: string | null; username?: string } | null;
  return u?.displayName || u?.username || 'You';
};

const alertUser = (message: string): void => {
  try {
    window.alert(message);
  } catch {
    console.warn(message);
  }
};

function forgetSharing(callId: string): void {
  for (const key of [...remoteSharing.keys()]) if (key.startsWith(`${callId}:`)) remoteSharing.delete(key);
}

function releaseMedia(): void {
  microphone.release();
  for (const t of screenStream?.getTracks() ?? []) t.stop();
  screenStream = null;
}

/** Merges `list` into `into` by user id; fields of the later entry win. */
export function mergeParticipants(into: CallParticipant[], list: CallParticipant[]): CallParticipant[] {
  const out = [...into];
  for (const p of list) {
    const at = out.findIndex((x) => x.userId === p.userId);
    if (at < 0) out.push(p);
    else out[at] = { ...out[at], ...p };
  }
  return out;
}

const updateParticipant = (list: CallParticipant[], userId: string, change: Partial<CallParticipant>): CallParticipant[] =>
  list.map((p) => (p.userId === userId ? { ...p, ...change } : p));

const boolFields = (state: CallState): CallState => {
  const out: CallState = {};
  for (const key of ['muted', 'deafened', 'videoEnabled', 'sharingScreen'] as const) if (typeof state[key] === 'boolean') out[key] = state[key];
  return out;
};

/** The room's active speakers, as the call's speaking flags (installed into the media session's links by the call wiring). */
export function callSpeakers(ids: Set<string>): void {
  const s = useCallStore.getState();
  const me = ownCallUserId();
  const known = [...(s.activeDMCall ? [s.activeDMCall.otherUserId] : []), ...(s.activeGroupCall?.participants.map((p) => p.userId) ?? [])];
  for (const id of known) if (id !== me) s.setCallSpeaking(id, ids.has(id));
}

/** The media session's store. */
async function mediaStore() {
  const m = await loadMediaSession();
  return m.useMediaCoreStore;
}

// ---------------------------------------------------------------- the store

export const useCallStore = create<CallStore>()((set, get) => {
  const ownEntry = (): CallParticipant => {
    const s = get();
    return {
      userId: ownCallUserId(),
      username: 'You',
      displayName: ownName(),
      avatar: null,
      muted: s.isMuted,
      deafened: s.isDeafened,
      videoEnabled: s.isVideoEnabled,
      sharingScreen: s.isSharingScreen,
    };
  };

  const updateOwnEntry = (change: Partial<CallParticipant>) => {
    const g = get().activeGroupCall;
    if (g) set({ activeGroupCall: { ...g, participants: updateParticipant(g.participants, ownCallUserId(), change) } });
  };

  const broadcastCallState = (state: CallState) => {
    const socket = connected();
    if (!socket) return;
    const { activeDMCall, activeGroupCall } = get();
    if (activeDMCall) socket.emit('call:state:update', { callId: activeDMCall.callId, state });
    else if (activeGroupCall) socket.emit('gc:call:state:update', { callId: activeGroupCall.callId, state });
  };

  const ownState = (): CallState => {
    const s = get();
    return { muted: s.isMuted, deafened: s.isDeafened, videoEnabled: s.isVideoEnabled, sharingScreen: s.isSharingScreen };
  };

  /** Captures the microphone (and camera for video) and builds the graph; false after the alert of a failure. */
  const captureCallMedia = async (mediaType: MediaType, alert = true): Promise<boolean> => {
    try {
      const { captureMicrophone, buildMicrophonePipeline } = await loadMicrophonePipeline();
      const settings = useSettingsStore.getState();
      const raw = await captureMicrophone(settings.voiceInputDeviceId, '[Call]', mediaType === 'video');
      let graph: MicrophonePipeline | null = null;
      try {
        graph = await buildMicrophonePipeline(raw, settings);
      } catch (error) {
        console.warn('[Call] Audio processing unavailable, using the raw microphone:', error);
      }
      releaseMedia();
      takeMicrophone('call', CALL_SWITCHES);
      const stream = microphone.adopt(raw, graph);
      for (const t of stream.getAudioTracks()) t.enabled = callTransmits(get(), inputMode());
      set({ localStream: stream, isVideoEnabled: mediaType === 'video', isSharingScreen: false });
      return true;
    } catch (error) {
      console.warn('[Call] Failed to capture local media:', error);
      if (alert) alertUser(CALL_TEXTS.captureFailed);
      return false;
    }
  };

  const joinCallMedia = async (callId: string, callType: 'dm' | 'group', mediaType: MediaType) => {
    const socket = connected();
    if (!socket) return;
    try {
      const media = await mediaStore();
      const ok = await media.getState().joinCall({
        socket,
        callId,
        callType,
        mediaType,
        muted: !callTransmits(get(), inputMode()),
        microphoneTrack: get().localStream?.getAudioTracks()[0] ?? null,
        microphoneTrackLabel: CALL_TRACK_LABEL,
      });
      if (!ok && isCurrent(callId)) set({ notice: CALL_TEXTS.mediaUnavailable });
    } catch (error) {
      console.warn('[Call] Media join failed:', error);
      if (isCurrent(callId)) set({ notice: CALL_TEXTS.mediaFailed });
    }
  };

  const isCurrent = (callId: string) => get().activeDMCall?.callId === callId || get().activeGroupCall?.callId === callId;

  const dropIncoming = (callId: string) => {
    const timer = declineTimers.get(callId);
    if (timer) clearTimeout(timer);
    declineTimers.delete(callId);
    if (!Object.hasOwn(get().incomingDMCalls, callId)) return;
    const incomingDMCalls = { ...get().incomingDMCalls };
    delete incomingDMCalls[callId];
    set({ incomingDMCalls });
  };

  const rememberEnded = (call: ActiveDMCall) =>
    set({
      lastEndedDMCall: {
        callId: call.callId,
        conversationId: call.conversationId,
        otherUserId: call.otherUserId,
        otherUsername: call.otherUsername,
        otherAvatar: call.otherAvatar,
        mediaType: call.mediaType,
        endedAt: Date.now(),
      },
    });

  const withIncomingGroup = (groupChatId: string, entry: IncomingGroupCall | null) => {
    const incomingGroupCalls = { ...get().incomingGroupCalls };
    if (entry) incomingGroupCalls[groupChatId] = entry;
    else delete incomingGroupCalls[groupChatId];
    set({ incomingGroupCalls });
  };

  const participantOf = (p: { userId: string; username: string | number | null; displayName: string | number | null; avatar: string | number | null }, mediaType: MediaType): CallParticipant => ({
    userId: p.userId,
    username: text(p.username) ?? text(p.displayName) ?? 'Unknown',
    displayName: text(p.displayName),
    avatar: text(p.avatar),
    muted: false,
    deafened: false,
    videoEnabled: mediaType === 'video',
    sharingScreen: false,
  });

  /** The transmit rule on the call's tracks and, during a call, on the published microphone. */
  const applyGate = () => {
    const on = callTransmits(get(), inputMode());
    for (const t of get().localStream?.getAudioTracks() ?? []) t.enabled = on;
    if (!get().activeDMCall && !get().activeGroupCall) return;
    void mediaStore()
      .then((m) => m.getState().setMicrophoneMuted(!on))
      .catch(() => {});
  };

  const stopShareLocally = async () => {
    const media = await mediaStore();
    await media.getState().stopScreenShare().catch(() => {});
    for (const t of screenStream?.getTracks() ?? []) t.stop();
    screenStream = null;
    const restoreCamera = cameraOnBeforeShare;
    cameraOnBeforeShare = false;
    set({ isSharingScreen: false });
    if (restoreCamera) {
      try {
        await media.getState().startCamera();
        set({ isVideoEnabled: true });
      } catch {
        // the camera stays off
      }
    }
    updateOwnEntry({ sharingScreen: false, videoEnabled: get().isVideoEnabled });
    broadcastCallState({ sharingScreen: false, videoEnabled: get().isVideoEnabled });
  };

  return {
    ...noCalls(),

    // ---- direct calls

    initiateCall: async (conversationId, _otherUserId, _otherName, _otherAvatar, mediaType, privacyMode) => {
      const socket = connected();
      if (!socket) {
        console.error('[Call] Socket not connected');
        return;
      }
      if (!(await captureCallMedia(mediaType))) return;
      socket.emit('call:initiate', { conversationId, mediaType, privacyMode });
      playVoiceSound('dm-outgoing-call', 'soundDMOutgoingCall');
    },

    handleCallInitiated: (payload) => {
      const p = read(InitiatedPayload, payload);
      if (!p) return;
      const c = useDirectChatStore.getState().conversations.find((x) => x.id === p.conversationId);
      if (!c?.otherUserId) {
        console.warn('[Call] Conversation not found for initiated call:', p.conversationId);
        return;
      }
      set({
        activeDMCall: {
          callId: p.callId,
          conversationId: p.conversationId,
          otherUserId: c.otherUserId,
          otherUsername: c.otherDisplayName || c.otherUsername || 'Unknown',
          otherAvatar: c.otherAvatar ?? null,
          mediaType: p.mediaType,
          privacyMode: p.privacyMode,
          status: 'ringing',
          startedAt: Date.now(),
          isInitiator: true,
          otherMuted: false,
          otherDeafened: false,
          otherVideoEnabled: p.mediaType === 'video',
          otherSharingScreen: false,
        },
      });
    },

    handleIncomingCall: (payload) => {
      const p = read(IncomingPayload, payload);
      if (!p) return;
      const s = get();
      if (s.activeDMCall || s.activeGroupCall) {
        connected()?.emit('call:answer', { callId: p.callId, accept: false });
        return;
      }
      set({
        incomingDMCalls: {
          ...s.incomingDMCalls,
          [p.callId]: {
            callId: p.callId,
            conversationId: p.conversationId,
            callerId: p.callerId,
            callerName: text(p.callerName) ?? 'Unknown',
            callerAvatar: text(p.callerAvatar),
            mediaType: p.mediaType,
            privacyMode: p.privacyMode,
            receivedAt: Date.now(),
          },
        },
      });
      const previous = declineTimers.get(p.callId);
      if (previous) clearTimeout(previous);
      declineTimers.set(
        p.callId,
        setTimeout(() => {
          declineTimers.delete(p.callId);
          if (Object.hasOwn(get().incomingDMCalls, p.callId)) void get().answerCall(p.callId, false);
        }, AUTO_DECLINE_MS),
      );
    },

    answerCall: async (callId, accept) => {
      const socket = connected();
      if (!socket || !Object.hasOwn(get().incomingDMCalls, callId)) return;
      const call = get().incomingDMCalls[callId];
      if (!accept) {
        socket.emit('call:answer', { callId, accept: false });
        dropIncoming(callId);
        return;
      }
      if (!(await captureCallMedia(call.mediaType))) {
        connected()?.emit('call:answer', { callId, accept: false });
        dropIncoming(callId);
        return;
      }
      socket.emit('call:answer', { callId, accept: true });
      dropIncoming(callId);
      set({
        activeDMCall: {
          callId,
          conversationId: call.conversationId,
          otherUserId: call.callerId,
          otherUsername: call.callerName,
          otherAvatar: call.callerAvatar,
          mediaType: call.mediaType,
          privacyMode: call.privacyMode,
          status: 'active',
          startedAt: Date.now(),
          isInitiator: false,
          otherMuted: false,
          otherDeafened: false,
          otherVideoEnabled: call.mediaType === 'video',
          otherSharingScreen: false,
        },
      });
      broadcastCallState(ownState());
      await joinCallMedia(callId, 'dm', call.mediaType);
    },

    handleCallAccepted: (payload) => {
      const p = read(CallIdPayload, payload);
      const call = get().activeDMCall;
      if (!p || !call || call.callId !== p.callId || call.status !== 'ringing') return;
      set({ activeDMCall: { ...call, status: 'active' } });
      broadcastCallState(ownState());
      void joinCallMedia(call.callId, 'dm', call.mediaType);
    },

    handleCallDeclined: (payload) => {
      const reason = (payload as { reason?: unknown } | null)?.reason;
      get().cleanup();
      alertUser(`Call declined: ${typeof reason === 'string' ? reason : 'declined'}`);
    },

    handleCallBusy: () => {
      alertUser(CALL_TEXTS.busy);
      get().cleanup();
    },

    handleCallError: (payload) => {
      const error = (payload as { error?: unknown } | null)?.error;
      alertUser(`Call error: ${typeof error === 'string' ? error : 'unknown'}`);
      get().cleanup();
    },

    endCall: (callId, reason = 'ended') => {
      const socket = connected();
      const { activeDMCall, activeGroupCall } = get();
      if (!socket) {
        get().cleanup();
        return;
      }
      if (activeGroupCall && activeGroupCall.callId === callId) {
        const entry = get().incomingGroupCalls[activeGroupCall.groupChatId];
        if (entry && Object.hasOwn(get().incomingGroupCalls, activeGroupCall.groupChatId)) withIncomingGroup(activeGroupCall.groupChatId, { ...entry, shouldNotify: false });
        socket.emit('gc:call:leave', { callId });
        get().cleanup();
        return;
      }
      if (activeDMCall && activeDMCall.callId === callId && activeDMCall.status === 'active') rememberEnded(activeDMCall);
      socket.emit('call:end', { callId, reason });
      get().cleanup();
    },

    handleCallEnded: (payload) => {
      const p = read(CallIdPayload, payload);
      if (!p) return;
      const { reason, duration } = (payload ?? {}) as { reason?: unknown; duration?: unknown };
      forgetSharing(p.callId);
      if (reason !== 'left_call' && get().lastEndedDMCall?.callId === p.callId) set({ lastEndedDMCall: null });
      if (typeof duration === 'number' && Number.isFinite(duration)) console.info(`[Call] Call lasted ${Math.floor(duration / 60)}m ${Math.floor(duration % 60)}s`);
      dropIncoming(p.callId);
      // an end of another call than the active one leaves the active one alone
      const active = get().activeDMCall;
      if (active && active.callId !== p.callId) return;
      get().cleanup();
    },

    handleDMParticipantLeft: (payload) => {
      const p = read(UserInCallPayload, payload);
      const call = get().activeDMCall;
      if (!p || !call || call.callId !== p.callId || call.otherUserId !== p.userId) return;
      forgetSharing(p.callId);
      rememberEnded(call);
      get().cleanup();
    },

    handleDMParticipantJoined: (payload) => {
      const p = read(UserInCallPayload, payload);
      if (!p) return;
      const { activeDMCall, activeGroupCall, lastEndedDMCall } = get();
      if (activeDMCall) {
        if (activeDMCall.callId === p.callId && activeDMCall.otherUserId === p.userId) void get().resumeDMCall(activeDMCall);
        return;
      }
      if (!activeGroupCall && lastEndedDMCall && lastEndedDMCall.callId === p.callId && lastEndedDMCall.otherUserId === p.userId) {
        set({ lastEndedDMCall: null });
        void get()
          .resumeDMCall(lastEndedDMCall)
          .then((ok) => {
            if (ok) return joinCallMedia(lastEndedDMCall.callId, 'dm', lastEndedDMCall.mediaType);
          });
      }
    },

    rejoinCall: () => {
      const last = get().lastEndedDMCall;
      const socket = connected();
      if (!last || !socket) return;
      socket.emit('call:rejoin', { callId: last.callId });
    },

    handleCallRejoined: (payload) => {
      const p = read(CallIdPayload, payload);
      const last = get().lastEndedDMCall;
      if (!p || !last || last.callId !== p.callId) return;
      set({ lastEndedDMCall: null });
      void get()
        .resumeDMCall(last)
        .then((ok) => {
          if (ok) return joinCallMedia(last.callId, 'dm', last.mediaType);
        });
    },

    handleRejoinError: () => get().clearLastEndedCall(),

    clearLastEndedCall: () => set({ lastEndedDMCall: null }),

    resumeDMCall: async (target) => {
      if (!connected()) {
        console.error('[Call] Socket not connected');
        return false;
      }
      const { activeDMCall, activeGroupCall } = get();
      if (activeGroupCall || (activeDMCall && activeDMCall.callId !== target.callId)) {
        console.warn('[Call] Cannot resume a direct call while another call is active');
        return false;
      }
      if (!get().localStream && !(await captureCallMedia(target.mediaType, false))) {
        console.warn('[Call] Resume stopped: no local media');
        return false;
      }
      const same = get().activeDMCall?.callId === target.callId ? get().activeDMCall : null;
      set({
        activeDMCall: {
          callId: target.callId,
          conversationId: target.conversationId,
          otherUserId: target.otherUserId,
          otherUsername: target.otherUsername,
          otherAvatar: target.otherAvatar,
          mediaType: target.mediaType,
          privacyMode: false,
          status: 'active',
          startedAt: same?.startedAt ?? Date.now(),
          isInitiator: same?.isInitiator ?? false,
          otherMuted: same?.otherMuted ?? false,
          otherDeafened: same?.otherDeafened ?? false,
          otherVideoEnabled: same ? same.otherVideoEnabled : target.mediaType === 'video',
          otherSharingScreen: same?.otherSharingScreen ?? false,
        },
      });
      broadcastCallState(ownState());
      return true;
    },

    // ---- group calls

    initiateGroupCall: async (groupChatId, groupName, groupAvatar, mediaType) => {
      const socket = connected();
      if (!socket) {
        console.error('[GroupCall] Socket not connected');
        return;
      }
      if (get().activeDMCall || get().activeGroupCall) {
        alertUser(CALL_TEXTS.alreadyInCall);
        return;
      }
      if (!(await captureCallMedia(mediaType))) return;
      set({ pendingGroupCallMeta: { groupChatId, groupName, groupAvatar, mediaType } });
      socket.emit('gc:call:initiate', { groupChatId, mediaType });
    },

    handleGroupCallInitiated: (payload) => {
      const p = read(GroupInitiatedPayload, payload);
      if (!p) return;
      const s = get();
      const meta = s.pendingGroupCallMeta?.groupChatId === p.groupChatId ? s.pendingGroupCallMeta : null;
      const existing = s.activeGroupCall?.callId === p.callId ? s.activeGroupCall : null;
      const call: ActiveGroupCall = {
        callId: p.callId,
        groupChatId: p.groupChatId,
        groupName: meta?.groupName ?? existing?.groupName ?? 'Group Chat',
        groupAvatar: meta?.groupAvatar ?? existing?.groupAvatar ?? null,
        mediaType: p.mediaType,
        status: 'active',
        startedAt: Date.now(),
        isInitiator: true,
        participants: mergeParticipants(existing?.participants ?? [], [ownEntry()]),
      };
      set({ activeGroupCall: call, pendingGroupCallMeta: null });
      withIncomingGroup(p.groupChatId, {
        callId: p.callId,
        groupChatId: p.groupChatId,
        initiatorId: ownCallUserId(),
        initiatorName: ownName(),
        mediaType: p.mediaType,
        receivedAt: Date.now(),
        shouldNotify: false,
      });
      broadcastCallState(ownState());
    },

    handleGroupCallStarted: (payload) => {
      const p = read(GroupStartedPayload, payload);
      if (!p) return;
      const g = get().activeGroupCall;
      if (p.initiatorId === ownCallUserId() || (g && (g.callId === p.callId || g.groupChatId === p.groupChatId))) return;
      withIncomingGroup(p.groupChatId, {
        callId: p.callId,
        groupChatId: p.groupChatId,
        initiatorId: p.initiatorId,
        initiatorName: text(p.initiatorName) ?? 'Someone',
        mediaType: p.mediaType,
        receivedAt: Date.now(),
        shouldNotify: true,
      });
    },

    joinGroupCall: async (target) => {
      const socket = connected();
      if (!socket) {
        console.error('[GroupCall] Socket not connected');
        return;
      }
      const { activeDMCall, activeGroupCall } = get();
      if (activeDMCall) {
        alertUser(CALL_TEXTS.alreadyInDM);
        return;
      }
      if (activeGroupCall && activeGroupCall.callId !== target.callId) {
        alertUser(CALL_TEXTS.alreadyInGroup);
        return;
      }
      if (!get().localStream && !(await captureCallMedia(target.mediaType))) return;
      const same = get().activeGroupCall?.callId === target.callId ? get().activeGroupCall : null;
      set({
        activeGroupCall: {
          callId: target.callId,
          groupChatId: target.groupChatId,
          groupName: target.groupName,
          groupAvatar: target.groupAvatar,
          mediaType: target.mediaType,
          status: 'active',
          startedAt: Date.now(),
          isInitiator: same?.isInitiator ?? false,
          participants: mergeParticipants(same?.participants ?? [], [ownEntry()]),
        },
      });
      const known = Object.hasOwn(get().incomingGroupCalls, target.groupChatId) ? get().incomingGroupCalls[target.groupChatId] : null;
      withIncomingGroup(target.groupChatId, {
        callId: target.callId,
        groupChatId: target.groupChatId,
        initiatorId: known?.initiatorId ?? ownCallUserId(),
        initiatorName: known?.initiatorName ?? 'Group Chat',
        mediaType: target.mediaType,
        receivedAt: known?.receivedAt ?? Date.now(),
        shouldNotify: false,
      });
      socket.emit('gc:call:join', { callId: target.callId });
      broadcastCallState(ownState());
    },

    handleGroupCallJoined: (payload) => {
      const p = read(GroupJoinedPayload, payload);
      const g = get().activeGroupCall;
      if (!p || !g || g.callId !== p.callId) return;
      const me = ownCallUserId();
      const people = readPeople(p.participants)
        .filter((x) => x.userId !== me)
        .map((x) => participantOf(x, g.mediaType));
      set({ activeGroupCall: { ...g, participants: mergeParticipants(g.participants, people) } });
      void joinCallMedia(g.callId, 'group', g.mediaType);
    },

    handleGroupCallParticipantJoined: (payload) => {
      const p = read(GroupParticipantPayload, payload);
      const g = get().activeGroupCall;
      if (!p || !g || g.callId !== p.callId || p.userId === ownCallUserId()) return;
      set({ activeGroupCall: { ...g, participants: mergeParticipants(g.participants, [participantOf(p, g.mediaType)]) } });
      broadcastCallState(ownState());
    },

    handleGroupCallParticipantLeft: (payload) => {
      const p = read(UserInCallPayload, payload);
      const g = get().activeGroupCall;
      if (!p || !g || g.callId !== p.callId) return;
      const key = `${p.callId}:${p.userId}`;
      const wasSharing = g.participants.find((x) => x.userId === p.userId)?.sharingScreen === true || remoteSharing.get(key) === true;
      remoteSharing.delete(key);
      set({ activeGroupCall: { ...g, participants: g.participants.filter((x) => x.userId !== p.userId) } });
      if (wasSharing) playVoiceSound('screenshare-user-left', 'soundScreenshareUserLeft');
    },

    handleGroupCallEnded: (payload) => {
      const p = read(CallIdPayload, payload);
      if (!p) return;
      forgetSharing(p.callId);
      const incomingGroupCalls = Object.fromEntries(Object.entries(get().incomingGroupCalls).filter(([, c]) => c.callId !== p.callId));
      set({ incomingGroupCalls });
      if (get().activeGroupCall?.callId === p.callId) get().cleanup();
    },

    handleGroupCallError: (payload) => {
      const error = (payload as { error?: unknown } | null)?.error;
      alertUser(`Group call error: ${typeof error === 'string' ? error : 'unknown'}`);
      if (get().activeGroupCall) get().cleanup();
    },

    // ---- remote state

    handleRemoteCallStateUpdate: (payload) => {
      const p = read(StatePayload, payload);
      if (!p) return;
      const state = boolFields(p.state);
      let sound: 'screenshare-user-join' | 'screenshare-user-left' | null = null;
      if (typeof state.sharingScreen === 'boolean') {
        const key = `${p.callId}:${p.fromUserId}`;
        const before = remoteSharing.get(key);
        if (before === undefined) {
          if (state.sharingScreen) sound = 'screenshare-user-join';
        } else if (before !== state.sharingScreen) sound = state.sharingScreen ? 'screenshare-user-join' : 'screenshare-user-left';
        remoteSharing.set(key, state.sharingScreen);
      }
      const { activeDMCall, activeGroupCall } = get();
      if (activeDMCall && activeDMCall.callId === p.callId && activeDMCall.otherUserId === p.fromUserId) {
        set({
          activeDMCall: {
            ...activeDMCall,
            ...(state.muted !== undefined ? { otherMuted: state.muted } : {}),
            ...(state.deafened !== undefined ? { otherDeafened: state.deafened } : {}),
            ...(state.videoEnabled !== undefined ? { otherVideoEnabled: state.videoEnabled } : {}),
            ...(state.sharingScreen !== undefined ? { otherSharingScreen: state.sharingScreen } : {}),
          },
        });
      } else if (activeGroupCall && activeGroupCall.callId === p.callId) {
        set({ activeGroupCall: { ...activeGroupCall, participants: updateParticipant(activeGroupCall.participants, p.fromUserId, state) } });
      }
      if (sound === 'screenshare-user-join') playVoiceSound(sound, 'soundScreenshareUserJoin');
      else if (sound === 'screenshare-user-left') playVoiceSound(sound, 'soundScreenshareUserLeft');
    },

    // ---- own controls

    toggleMute: () => {
      const next = toggleMute('call');
      if (!next) return;
      const muted = next.muted;
      applyGate();
      updateOwnEntry({ muted });
      broadcastCallState({ muted });
      playVoiceSound(muted ? 'voice-mute' : 'voice-unmute', muted ? 'soundVoiceMute' : 'soundVoiceUnmute');
    },

    toggleDeafen: () => {
      const { deafened, muted } = toggleDeafen('call');
      void mediaStore()
        .then((m) => m.getState().setDeafened(deafened))
        .catch(() => {});
      applyGate();
      updateOwnEntry({ deafened, muted });
      broadcastCallState({ deafened, muted });
      playVoiceSound(deafened ? 'voice-deafen' : 'voice-undeafen', deafened ? 'soundVoiceDeafen' : 'soundVoiceUndeafen');
    },

    startVideo: async (deviceId) => {
      try {
        const media = await mediaStore();
        await media.getState().startCamera(deviceId);
        set({ isVideoEnabled: true });
        updateOwnEntry({ videoEnabled: true });
        broadcastCallState({ videoEnabled: true });
      } catch (error) {
        console.warn('[Call] Camera failed:', error);
        alertUser(CALL_TEXTS.cameraDenied);
      }
    },

    toggleVideo: async () => {
      if (!get().isVideoEnabled) return get().startVideo();
      const media = await mediaStore();
      await media.getState().stopCamera();
      set({ isVideoEnabled: false });
      updateOwnEntry({ videoEnabled: false });
      broadcastCallState({ videoEnabled: false });
    },

    startScreenShare: async (options) => {
      if (get().isSharingScreen) return;
      try {
        const { captureVoiceScreenShareStream } = await import('../media/share/shareCapture');
        const stream = await captureVoiceScreenShareStream(options ?? null, (message) => console.warn('[Call] Screen share:', message));
        const track = stream?.getVideoTracks()[0];
        if (!stream || !track) {
          for (const t of stream?.getTracks() ?? []) t.stop();
          return;
        }
        const media = await mediaStore();
        cameraOnBeforeShare = get().isVideoEnabled;
        if (cameraOnBeforeShare) await media.getState().stopCamera();
        await media.getState().startScreenShare(stream, 'vantoria');
        screenStream = stream;
        userStoppedShare = false;
        set({ isSharingScreen: true, isVideoEnabled: false });
        updateOwnEntry({ sharingScreen: true, videoEnabled: false });
        broadcastCallState({ sharingScreen: true, videoEnabled: false });
        playVoiceSound('screenshare-go-live', 'soundScreenshareGoLive');
        track.addEventListener('ended', () => {
          if (screenStream !== stream) return;
          const stoppedByUser = userStoppedShare;
          void stopShareLocally().then(() => {
            if (!stoppedByUser && (get().activeDMCall || get().activeGroupCall)) playVoiceSound('screenshare-ended', 'soundScreenshareEnded');
          });
        });
      } catch (error) {
        console.warn('[Call] Screen share failed:', error);
      }
    },

    toggleScreenShare: async () => {
      if (!get().isSharingScreen) return get().startScreenShare();
      userStoppedShare = true;
      const stream = screenStream;
      screenStream = null;
      for (const t of stream?.getTracks() ?? []) t.stop();
      await stopShareLocally();
      playVoiceSound('screenshare-stopped', 'soundScreenshareStopped');
    },

    pressPushToTalk: () => {
      const s = get();
      if (!s.activeDMCall && !s.activeGroupCall) return;
      if (!pressPushToTalk('call', inputMode())) return;
      applyGate();
      playVoiceSound('voice-ptt-activate', 'soundVoicePTTActivate');
    },

    releasePushToTalk: () => {
      if (!releasePushToTalk('call')) return;
      applyGate();
      playVoiceSound('voice-ptt-deactivate', 'soundVoicePTTDeactivate');
    },

    applyTransmitGate: () => {
      if (inputMode() !== 'push_to_talk') setSwitches('call', { pushToTalkPressed: false });
      applyGate();
    },

    setCallSpeaking: (userId, speaking) => {
      const current = get().callSpeakingByUser;
      if ((current[userId] === true) === speaking) return;
      set({ callSpeakingByUser: { ...current, [userId]: speaking } });
    },

    cleanup: () => {
      const { activeDMCall, activeGroupCall } = get();
      const leave = activeDMCall ? (['dm', activeDMCall.callId] as const) : activeGroupCall ? (['group', activeGroupCall.callId] as const) : null;
      if (leave) {
        void mediaStore()
          .then((m) => m.getState().leave(leave[0], leave[1]))
          .catch(() => {});
      }
      releaseMedia();
      cameraOnBeforeShare = false;
      userStoppedShare = false;
      remoteSharing = new Map();
      setSwitches('call', { pushToTalkPressed: false });
      set({
        activeDMCall: null,
        activeGroupCall: null,
        pendingGroupCallMeta: null,
        localStream: null,
        isSharingScreen: false,
        isVideoEnabled: false,
        notice: null,
        callSpeakingByUser: {},
      });
    },
  };
});

// the call's switches as the store shows them
showSwitches('call', (own) => useCallStore.setState({ isMuted: own.muted, isDeafened: own.deafened, mutedBeforeDeafen: own.mutedBeforeDeafen, pushToTalkPressed: own.pushToTalkPressed }));

/** Rebuilds the call's microphone graph with the current settings and swaps the published track. */
export async function rebuildCallAudioProcessing(): Promise<void> {
  const s = useCallStore.getState();
  if ((!s.activeDMCall && !s.activeGroupCall) || !microphone.holds()) return;
  const built = await microphone.rebuild(useSettingsStore.getState());
  if (!built) return;
  if (built.track) built.track.enabled = callTransmits(useCallStore.getState(), inputMode());
  useCallStore.setState({ localStream: built.stream });
  const media = (await loadMediaSession()).useMediaCoreStore;
  if (built.track) await swapPublishedMicrophone(media, built.track, (session) => session.callId !== null);
}

/** The noise gate's threshold goes straight to the running graph. */
export const updateCallNoiseGateThreshold = (db: number): void => microphone.updateNoiseGateThreshold(db);

/** True while a direct or group call is active (the close guard). */
export const callActive = (): boolean => {
  const s = useCallStore.getState();
  return s.activeDMCall !== null || s.activeGroupCall !== null;
};

/** Resets the call module between tests. */
export function resetCallsForTests(): void {
  for (const timer of declineTimers.values()) clearTimeout(timer);
  declineTimers.clear();
  releaseMedia();
  remoteSharing = new Map();
  callSocket = null;
  resetMicSwitches('call');
  useCallStore.setState(noCalls());
}

