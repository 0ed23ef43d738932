import type { Socket } from 'socket.io-client';
import { AUTH_BASE } from '../../api/config';
import { onCentralConnect } from '../../realtime/connections/centralConnection';
import { setRealtimeUnloadHooks } from '../../lifecycle/unload';
import { useOverlayPeopleStore } from '../../desktop/overlayPeople';
import { listenAll, type Listenable } from '../../realtime/listenAll';
import { socketRegistry } from '../../realtime/socketRegistry';
import { useAuthStore } from '../../auth/store';
import { registerLogoutReset } from '../../realms/hooks';
import { registerProcessingListener, registerThresholdListener, useSettingsStore } from '../../settings/store';
import { callPushToTalkSlot } from '../../voice/callControls';
import { mediaLinks } from '../../media/links';
import { loadMediaSession } from '../../media/load';
import { callActive, callSpeakers, getCallSocket, ownCallUserId, rebuildCallAudioProcessing, setCallSocket, updateCallNoiseGateThreshold, useCallStore } from '../../calls/store';
import { createCallRecovery } from '../../calls/recovery';

// How calls plug into the client: the central socket's call events and the
// recovery of a call still active on the server (from page start), and while
// the main layout shows, the close guard, the overlay's people and the
// microphone settings.

function callHandlers(): Record<string, (payload: unknown) => void> {
  const s = () => useCallStore.getState();
  return {
    'call:initiated': (p) => s().handleCallInitiated(p),
    'call:incoming': (p) => s().handleIncomingCall(p),
    'call:accepted': (p) => s().handleCallAccepted(p),
    'call:declined': (p) => s().handleCallDeclined(p),
    'call:state:update': (p) => s().handleRemoteCallStateUpdate(p),
    'call:ended': (p) => s().handleCallEnded(p),
    'call:participant-left': (p) => s().handleDMParticipantLeft(p),
    'call:participant-joined': (p) => s().handleDMParticipantJoined(p),
    'call:busy': (p) => s().handleCallBusy(p),
    'call:error': (p) => s().handleCallError(p),
    'call:rejoined': (p) => s().handleCallRejoined(p),
    'call:rejoin:error': (p) => s().handleRejoinError(p),
    'gc:call:initiated': (p) => s().handleGroupCallInitiated(p),
    'gc:call:started': (p) => s().handleGroupCallStarted(p),
    'gc:call:joined': (p) => s().handleGroupCallJoined(p),
    'gc:call:participant-joined': (p) => s().handleGroupCallParticipantJoined(p),
    'gc:call:participant-left': (p) => s().handleGroupCallParticipantLeft(p),
    'gc:call:state:update': (p) => s().handleRemoteCallStateUpdate(p),
    'gc:call:ended': (p) => s().handleGroupCallEnded(p),
    'gc:call:error': (p) => s().handleGroupCallError(p),
  };
}

/** From page start: the call socket's events on every central connect, the recovery, and the sign-out. */
export function installCalls(): () => void {
  let unlisten: (() => void) | null = null;
  let wired: unknown = null;
  const recover = createCallRecovery();
  const undoConnect = onCentralConnect(() => {
    if (useAuthStore.getState().user?.accountType !== 'central') return;
    const socket = socketRegistry.get(AUTH_BASE);
    if (!socket) {
      console.warn('[Call Socket] Socket not available yet');
      return;
    }
    if (socket !== wired) {
      unlisten?.();
      unlisten = listenAll(socket as unknown as Listenable, callHandlers());
      wired = socket;
      setCallSocket(socket as unknown as Socket);
    }
    void recover();
  });
  const undoReset = registerLogoutReset('calls', () => {
    const s = useCallStore.getState();
    const id = s.activeDMCall?.callId ?? s.activeGroupCall?.callId;
    if (id) s.endCall(id);
    unlisten?.();
    unlisten = null;
    wired = null;
    setCallSocket(null);
    useCallStore.setState({ incomingDMCalls: {}, incomingGroupCalls: {}, lastEndedDMCall: null });
  });
  const undoLinks = mediaLinks.install({ callSpeakers });
  return () => {
    undoLinks();
    undoReset();
    undoConnect();
    unlisten?.();
    setCallSocket(null);
  };
}

/** The overlay lists the people of the active call, with who speaks. */
function feedOverlay(): () => void {
  const push = () => {
    const s = useCallStore.getState();
    const self = { id: ownCallUserId(), username: 'You', displayName: null, avatar: null };
    useOverlayPeopleStore.setState({
      groupCall: s.activeGroupCall ? { participants: s.activeGroupCall.participants.map((p) => ({ ...p, id: p.userId })), speaking: s.callSpeakingByUser } : null,
      directCall:
        s.activeDMCall && s.activeDMCall.status === 'active'
          ? {
              self,
              other: { id: s.activeDMCall.otherUserId, username: s.activeDMCall.otherUsername, avatar: s.activeDMCall.otherAvatar, muted: s.activeDMCall.otherMuted, deafened: s.activeDMCall.otherDeafened },
              speaking: s.callSpeakingByUser,
              selfMuted: s.isMuted,
              selfDeafened: s.isDeafened,
            }
          : null,
    });
  };
  push();
  const unsub = useCallStore.subscribe((s, prev) => {
    if (s.activeDMCall !== prev.activeDMCall || s.activeGroupCall !== prev.activeGroupCall || s.callSpeakingByUser !== prev.callSpeakingByUser || s.isMuted !== prev.isMuted || s.isDeafened !== prev.isDeafened) push();
  });
  return () => {
    unsub();
    useOverlayPeopleStore.setState({ groupCall: null, directCall: null });
  };
}

/** While the main layout is mounted. */
export function installCallLayout(): () => void {
  const undos = [
    setRealtimeUnloadHooks({ callActive }),
    feedOverlay(),
    registerProcessingListener(() => void rebuildCallAudioProcessing().catch((e: unknown) => console.warn('[Call] Failed to rebuild audio processing:', e))),
    registerThresholdListener(updateCallNoiseGateThreshold),
    callPushToTalkSlot.install({
      inCall: callActive,
      pushToTalk: (pressed) => (pressed ? useCallStore.getState().pressPushToTalk() : useCallStore.getState().releasePushToTalk()),
    }),
    useSettingsStore.subscribe((s, prev) => {
      if (s.voiceInputMode !== prev.voiceInputMode) useCallStore.getState().applyTransmitGate();
    }),
  ];
  if (import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1') {
    window.__vantoriaCallTest = {
      state: () => useCallStore.getState(),
      media: async () => (await loadMediaSession()).useMediaCoreStore.getState(),
      // the transport closes as on a network drop; the socket connects again by itself
      dropConnection: () => (getCallSocket() as unknown as { io?: { engine?: { close: () => void } } } | null)?.io?.engine?.close(),
    };
    undos.push(() => {
      delete window.__vantoriaCallTest;
    });
  }
  return () => undos.reverse().forEach((undo) => undo());
}

declare global {
  interface Window {
    /** Browser tests' build only: the call store and the media session, to read. */
    __vantoriaCallTest?: {
      state: () => ReturnType<typeof useCallStore.getState>;
      media: () => Promise<unknown>;
      dropConnection: () => void;
    };
  }
}
