import { create } from 'zustand';
import type { MicrophonePipeline } from '../audio/pipeline';
import { LocalMicrophone, loadMicrophonePipeline, swapPublishedMicrophone, transmits } from '../media/localAudio';
import { useDirectChatStore } from '../dms/store';
import { useSettingsStore } from '../settings/store';
import { playVoiceSound } from '../voice/store';
import { loadMediaSession } from '../media/load';
import { pressPushToTalk, releasePushToTalk, resetMicSwitches, setSwitches, showSwitches, switchesOf, takeMicrophone, toggleDeafen, toggleMute, type SwitchTerms } from '../media/switches';
import { groupCallActions } from './group';
import { connected, mediaStore, setCallSocket } from './links';
import { alertUser, CALL_TEXTS, type ActiveDMCall, type CallFields, type CallKit, type CallParticipant, type CallState, type CallStore, type IncomingGroupCall } from './model';
import { forgetSharing, ownCallUserId, ownName, remoteSharing, remoteStateHandler, updateParticipant } from './participants';
import { CallIdPayload, InitiatedPayload, read, UserInCallPayload, type MediaType } from './records';
import { clearDeclineTimers, dropIncomingCall, ringingActions } from './ringing';
import { forgetShareFlags, releaseScreen, videoActions } from './video';

export { getCallSocket, setCallSocket } from './links';
export { ownCallUserId } from './participants';
export type { ActiveDMCall, CallParticipant, CallStore, IncomingDMCall, IncomingGroupCall } from './model';

// Direct and group calls between central accounts. Signalling goes over the
// central socket (the call socket); media through the shared media session
// with a token asked on that socket. One call at a time; a direct call that
// ended by the user's end or the other side's leave can be rejoined. The
// store keeps direct calls and the own controls; ringing, group calls, the
// camera and screen, and the people of a call live beside it.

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

export const CALL_TRACK_LABEL = 'vantoria:call:processed-mic';

/** Whether the call's microphone goes out: never muted or deafened; in push-to-talk mode only while held. */
export function callTransmits(s: Pick<CallFields, 'isMuted' | 'isDeafened' | 'pushToTalkPressed'>, inputMode: string): boolean {
  return transmits({ muted: s.isMuted, deafened: s.isDeafened, pushToTalkPressed: s.pushToTalkPressed }, inputMode);
}

const inputMode = (): string => useSettingsStore.getState().voiceInputMode;

// ---------------------------------------------------------------- module state

/** The call's microphone. */
const microphone = new LocalMicrophone();

function releaseMedia(): void {
  microphone.release();
  releaseScreen();
}

/** The room's active speakers, as the call's speaking flags (installed into the media session's links by the call wiring). */
export function callSpeakers(ids: Set<string>): void {
  const s = useCallStore.getState();
  const me = ownCallUserId();
  const known = [...(s.activeDMCall ? [s.activeDMCall.otherUserId] : []), ...(s.activeGroupCall?.participants.map((p) => p.userId) ?? [])];
  for (const id of known) if (id !== me) s.setCallSpeaking(id, ids.has(id));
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

  /** The transmit rule on the call's tracks and, during a call, on the published microphone. */
  const applyGate = () => {
    const on = callTransmits(get(), inputMode());
    for (const t of get().localStream?.getAudioTracks() ?? []) t.enabled = on;
    if (!get().activeDMCall && !get().activeGroupCall) return;
    void mediaStore()
      .then((m) => m.getState().setMicrophoneMuted(!on))
      .catch(() => {});
  };

  const dropIncoming = (callId: string) => dropIncomingCall({ set, get }, callId);
  const kit: CallKit = { set, get, connected, captureCallMedia, joinCallMedia, ownEntry, updateOwnEntry, broadcastCallState, ownState, withIncomingGroup, dropIncoming };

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

    ...ringingActions(kit),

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

    ...groupCallActions(kit),
    ...remoteStateHandler(kit),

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

    ...videoActions(kit),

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
      forgetShareFlags();
      remoteSharing.clear();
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
  clearDeclineTimers();
  releaseMedia();
  remoteSharing.clear();
  setCallSocket(null);
  resetMicSwitches('call');
  useCallStore.setState(noCalls());
}

