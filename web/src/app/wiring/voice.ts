import { setScreenShareStopper } from '../rootEffects';
import { registerRootHook } from '../rootHooks';
import { registerLayoutServices } from '../../components/layout/services';
import { registerKeybindServices } from '../../keybinds';
import { playNotificationSound } from '../../sounds';
import { EV } from '../../realtime/events';
import { setRealtimeRoomHooks } from '../../realtime/rooms';
import { followRealmSocket, type SocketHandler } from '../../realtime/followSocket';
import { authHooks, useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { registerProcessingListener, registerThresholdListener, useSettingsStore } from '../../settings/store';
import { callPushToTalkSlot, pushToTalkKey } from '../../voice/callControls';
import { setVoiceDebugForwarding } from '../../lib/voiceDebug';
import { applyTransmitGate, playVoiceSound, useVoiceStore, voiceChannelRef, voiceHooks, voicePeerAudio } from '../../voice/store';
import { rebuildVoiceAudioProcessing, resumeVoicePipeline, updateVoiceNoiseGateThreshold } from '../../voice/microphone';
import { mediaLinks } from '../../media/links';
import { feedOverlay } from '../../voice/overlay';
import { loadMediaSession } from '../../media/load';
import { setSwitches } from '../../media/switches';

// How voice plugs into the rest of the client: the root's debug forwarding
// and the sign-out (from page start), and while the main layout is shown the
// real-time layer's room hooks, the key handler, the layout's join, the
// microphone settings and the realm socket's voice events.

/** From page start: the voice debug forwarding and voice's part of a sign-out. */
export function installVoiceRoot(): () => void {
  const undos = [
    registerRootHook('voiceDebugForwarding', setVoiceDebugForwarding),
    authHooks.install({ onLogoutVoice: () => useVoiceStore.getState().leaveVoice() }),
    // voice and theater pass the gate themselves and hand over a volume 0..1
    voiceHooks.install({ playSound: (type, volume) => playNotificationSound(type, volume * 100) }),
    mediaLinks.install({
      peerAudio: voicePeerAudio,
      voiceMember: (id) => {
        const u = useVoiceStore.getState().users;
        return Object.hasOwn(u, id) ? { username: u[id].username, avatar: u[id].avatar, accountType: u[id].accountType } : null;
      },
      voiceSpeakers: (ids) => {
        const store = useVoiceStore.getState();
        for (const id of Object.keys(store.users)) store.setSpeaking(id, ids.has(id));
      },
      playSound: playVoiceSound,
    }),
  ];
  setScreenShareStopper(() => useVoiceStore.getState().stopShare());
  undos.push(() => setScreenShareStopper(() => Promise.resolve()));
  return () => undos.forEach((undo) => undo());
}


/** Joins and leaves are heard only for the channel the user is in. */
const inActiveChannel = (payload: unknown): boolean => {
  const channelId = typeof payload === 'object' && payload !== null ? (payload as { channelId?: unknown }).channelId : undefined;
  const active = useVoiceStore.getState().activeChannelId;
  return active !== null && String(channelId) === active;
};

/** Listens to the voice events of the voice realm's socket (else the realm in view's), following it as it changes. */
function followVoiceSocket(): () => void {
  const store = () => useVoiceStore.getState();
  const handlers: Record<string, SocketHandler> = {
    [EV.voiceUsers]: (p) => store().handleUsers(p),
    [EV.voiceJoinOk]: (p) => {
      store().handleUsers(p);
      store().setLastEvent('voice:join:ok');
      playVoiceSound('voice-user-joined', 'soundVoiceUserJoined');
    },
    [EV.voiceJoinFailed]: (p) => store().handleJoinFailed(p),
    [EV.voiceForceDisconnect]: (p) => store().handleForceDisconnect(p),
    [EV.voiceUserJoined]: (p) => {
      store().handleUserJoined(p);
      if (inActiveChannel(p)) playVoiceSound('voice-user-joined', 'soundVoiceUserJoined');
    },
    [EV.voiceUserLeft]: (p) => {
      const heard = inActiveChannel(p);
      store().handleUserLeft(p);
      if (heard) playVoiceSound('voice-user-left', 'soundVoiceUserLeft');
    },
    [EV.voiceUserState]: (p) => store().handleUserState(p),
    [EV.voiceSync]: (p) => store().handleUserSync(p),
    [EV.voiceRoomCount]: (p) => store().handleRoomCount(p),
    [EV.voiceRoomSync]: (p) => store().handleRoomSync(p),
    [EV.voiceLiveSync]: (p) => store().handleLiveSync(p),
    [EV.voiceSignal]: (p) => store().handleSignal(p),
  };
  return followRealmSocket(
    () => store().voiceServerUrl ?? realmInView(),
    handlers,
    (check) => useVoiceStore.subscribe((s, prev) => {
      if (s.voiceServerUrl !== prev.voiceServerUrl) check();
    }),
  );
}

/** The central account's listen volumes: loaded when the layout shows and again for each signed-in user. */
function loadListenVolumes(): () => void {
  const load = () => void useVoiceStore.getState().loadCentralPeerVolumes();
  load();
  return useAuthStore.subscribe((s, prev) => {
    if (s.user?.id !== prev.user?.id || s.isAuthenticated !== prev.isAuthenticated || s.user?.accountType !== prev.user?.accountType) load();
  });
}

/** While the main layout is shown. */
export function installVoice(): () => void {
  const store = () => useVoiceStore.getState();
  const onVisible = () => {
    if (document.visibilityState === 'visible') resumeVoicePipeline();
  };
  window.addEventListener('focus', resumeVoicePipeline);
  document.addEventListener('visibilitychange', onVisible);
  const undos = [
    setRealtimeRoomHooks({
      voiceChannel: voiceChannelRef,
      joinVoice: (serverUrl, channelId, channelName) => void store().joinVoice(channelId, { serverUrl, channelName }),
      cleanupVoice: () => store().cleanup(),
      voiceRooms: (serverUrl, rooms) => {
        if (serverUrl === (store().voiceServerUrl ?? realmInView())) store().handleRoomsSnapshot(rooms);
      },
    }),
    registerKeybindServices({
      voiceActiveOrJoining: () => callPushToTalkSlot.current().inCall() || Boolean(store().activeChannelId ?? store().pendingChannelId),
      activeVoiceChannelId: () => store().activeChannelId,
      pushToTalk: (pressed) => pushToTalkKey(pressed, { press: () => store().pressPushToTalk(), release: () => store().releasePushToTalk() }),
      toggleMute: () => store().toggleMute(),
      toggleDeafen: () => store().toggleDeafen(),
    }),
    registerLayoutServices({ joinVoice: (channelId, options) => void store().joinVoice(channelId, options) }),
    registerProcessingListener(() => void rebuildVoiceAudioProcessing().catch((e: unknown) => console.warn('[Voice] Failed to rebuild audio processing:', e))),
    registerThresholdListener(updateVoiceNoiseGateThreshold),
    useSettingsStore.subscribe((s, prev) => {
      if (s.voiceInputMode === prev.voiceInputMode) return;
      if (s.voiceInputMode !== 'push_to_talk') setSwitches('voice', { pushToTalkPressed: false });
      applyTransmitGate();
    }),
    followVoiceSocket(),
    feedOverlay(),
    loadListenVolumes(),
    () => {
      window.removeEventListener('focus', resumeVoicePipeline);
      document.removeEventListener('visibilitychange', onVisible);
    },
  ];
  // a test build joins before the views bring "Join Voice"
  if (import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1') {
    window.__vantoriaVoiceTest = {
      join: (channelId, options) => store().joinVoice(channelId, options),
      leave: () => store().leaveVoice(),
      state: () => store(),
      media: async () => (await loadMediaSession()).useMediaCoreStore.getState(),
      setMedia: async (patch) => (await loadMediaSession()).useMediaCoreStore.setState(patch as never),
      setVoiceDebugConsole: (enabled) => useSettingsStore.getState().setVoiceDebugConsoleEnabled(enabled),
      setNoiseGate: (enabled) => useSettingsStore.getState().setNoiseGateEnabled(enabled),
    };
    undos.push(() => {
      delete window.__vantoriaVoiceTest;
    });
  }
  return () => undos.reverse().forEach((undo) => undo());
}

declare global {
  interface Window {
    /** Browser tests' build only: joins and leaves voice before the views that do it exist. */
    __vantoriaVoiceTest?: {
      join: (channelId: string, options?: { allowNoMicrophone?: boolean }) => Promise<void>;
      leave: () => void;
      state: () => ReturnType<typeof useVoiceStore.getState>;
      media: () => Promise<unknown>;
      /** Overwrites fields of the media session's state (a session in a state a test cannot reach otherwise). */
      setMedia: (patch: Record<string, unknown>) => Promise<void>;
      setVoiceDebugConsole: (enabled: boolean) => void;
      setNoiseGate: (enabled: boolean) => void;
    };
  }
}
