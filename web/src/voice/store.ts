import { create } from 'zustand';
import type { PeerAudioState } from '../audio/listenVolume';
import { hasChannelPermission, PERMISSIONS } from '../permissions';
import { EV } from '../realtime/events';
import { clearRejoinRecord, readRejoinRecord } from '../realtime/rejoin';
import { emitWithAck, getSocket } from '../realtime/socketRegistry';
import { useAuthStore } from '../auth/store';
import { realmInView } from '../realms/port';
import { useChannelStore } from '../channels/store';
import { useServerStore } from '../realms/store';
import { useSettingsStore } from '../settings/store';
import { useUIStore } from '../layout/store';
import { logVoiceDebug } from '../lib/voiceDebug';
import { LocalMicrophone, loadMicrophonePipeline } from '../media/localAudio';
import { loadMediaSession } from '../media/load';
import { pressPushToTalk, releasePushToTalk, setSwitches, showSwitches, switchesOf, takeMicrophone, takeReportedSwitches, toggleDeafen, toggleMute, type SwitchTerms } from '../media/switches';
import { listenVolumeActions } from './listenVolumes';
import { media, mediaActiveFor, socketFor } from './links';
import { initialFields, LEFT, type VoiceFields, type VoiceState } from './fields';
import { idsOf, payloadOf, text, usersOf } from './records';
import { rosterHandlers, startedAtSetter } from './roster';
import { shareActions, stopShareTracksQuietly } from './share';
import { voiceHooks, voiceSound } from './sounds';
import { VOICE_TEXTS } from './texts';

// The state of voice channels on the realms: the channel the user is in or
// joining, who is in every voice channel, who is live, the user's own mute,
// deafen and push-to-talk, and the listen volumes. A join goes through the
// realm's socket (the roster) and then the media session (the audio). The
// media session is loaded on the first join. The room events, the screen
// share, the listen volumes and the microphone after the join live beside it.

export { playVoiceSound, voiceHooks } from './sounds';
export type { VoiceUser } from './records';
export type { VoiceState } from './fields';

export const JOIN_TIMEOUT_MS = 12_000;
const ECHO_WINDOW_MS = 1_200;
const VOICE_TRACK_LABEL = 'vantoria:voice:processed-mic';
const PERMISSION_REFUSAL = 'missing permission: connect_to_voice';
const MICROPHONE_ERRORS = new Set(['NotAllowedError', 'NotFoundError', 'NotReadableError', 'OverconstrainedError', 'ConstraintNotSatisfiedError', 'SecurityError', '']);

// ---------------------------------------------------------------- module state

/** The voice channel's microphone. */
export const voiceMicrophone = new LocalMicrophone();
const joinsUnderWay = new Set<string>();
let lastLocalChange: { muted: boolean; deafened: boolean; at: number } | null = null;
const releaseCapture = (): void => voiceMicrophone.release();

/** True while a microphone capture is held (tests). */
export const holdsCapture = (): boolean => voiceMicrophone.holds();

/** What the media session's playback reads of voice: deafen, listen volumes, the roster and blocks. */
export function voicePeerAudio(): PeerAudioState {
  const s = useVoiceStore.getState();
  const hooks = voiceHooks.current();
  return { selfDeafened: s.selfDeafened, peerVolumeByUser: s.peerVolumeByUser, users: Object.values(s.users), isBlocked: (id) => hooks.isBlocked(id) };
}

// ---------------------------------------------------------------- the store

/** Voice's switches start from settings and every mute or deafen is saved there. */
const VOICE_SWITCHES: SwitchTerms = {
  seed: () => {
    const s = useSettingsStore.getState();
    return { muted: s.voiceMuted, deafened: s.voiceDeafened };
  },
  save: ({ muted, deafened }) => {
    const settings = useSettingsStore.getState();
    settings.setVoiceMuted(muted);
    settings.setVoiceDeafened(deafened);
  },
  deafenMutes: true,
};
takeMicrophone('voice', VOICE_SWITCHES);

const leaveSwitches = () => setSwitches('voice', { mutedBeforeDeafen: false, pushToTalkPressed: false });

/** The transmit rule: never muted or deafened; push-to-talk transmits only while the key is held. */
export function canTransmit(s: Pick<VoiceFields, 'selfMuted' | 'selfDeafened' | 'activeChannelId' | 'pendingChannelId' | 'pushToTalkPressed'>, inputMode: string): boolean {
  if (s.selfMuted || s.selfDeafened) return false;
  if (!s.activeChannelId && !s.pendingChannelId) return true;
  return inputMode !== 'push_to_talk' || s.pushToTalkPressed;
}

export function applyTransmitGate(): void {
  const s = useVoiceStore.getState();
  const on = canTransmit(s, useSettingsStore.getState().voiceInputMode);
  for (const t of s.localStream?.getAudioTracks() ?? []) t.enabled = on;
  for (const t of voiceMicrophone.rawAudioTracks()) t.enabled = on;
}

export const useVoiceStore = create<VoiceState>()((set, get) => {
  const setLastEvent = (event: string) => {
    const s = get();
    set({ lastEvent: event, lastEventAt: Date.now() });
    logVoiceDebug('voice', event, {
      channelId: s.activeChannelId,
      pendingChannelId: s.pendingChannelId,
      connecting: s.connecting,
      peerCount: Object.keys(s.peers).length,
      userCount: Object.keys(s.users).length,
      muted: s.selfMuted,
      deafened: s.selfDeafened,
      sharing: s.isSharing,
    });
  };

  /** Is this the signed-in user? The room id from the join first, then the account id. */
  const isSelf = (userId: string) => {
    const self = get().selfVoiceUserId;
    if (self) return self === userId;
    const account = useAuthStore.getState().user?.id;
    return account !== undefined && account !== null && String(account) === userId;
  };

  const setStartedAt = startedAtSetter(set);

  const failJoin = (channelId: string, error: string | null, event: string) => {
    joinsUnderWay.delete(channelId);
    releaseCapture();
    set({ pendingChannelId: null, connecting: false, localStream: null, error });
    setLastEvent(event);
  };

  const refreshPeers = () => media()?.refreshPeerPlayback();

  return {
    ...initialFields(),

    joinVoice: async (channelId, options = {}) => {
      if (!channelId) return;
      const channel = useChannelStore.getState().channels.find((c) => c.id === channelId) ?? null;
      const user = useAuthStore.getState().user as { permissions?: unknown } | null;
      if (channel && !hasChannelPermission(user?.permissions, channel.effective_permissions, PERMISSIONS.CONNECT_TO_VOICE)) {
        set({ error: VOICE_TEXTS.noJoinPermission, notice: null });
        return;
      }
      const s0 = get();
      if (s0.activeChannelId === channelId || s0.pendingChannelId === channelId) return;
      if (s0.activeChannelId || s0.pendingChannelId) get().leaveVoice();
      if (joinsUnderWay.has(channelId)) {
        setLastEvent(`voice:join duplicate ignored ${channelId}`);
        return;
      }
      joinsUnderWay.add(channelId);
      try {
        voiceHooks.current().leaveTheater();
      } catch {
        // the theater leaves on its own terms
      }

      const serverUrl = options.serverUrl ?? realmInView();
      const socket = serverUrl ? getSocket(serverUrl) : null;
      if (!serverUrl || !socket?.connected) {
        joinsUnderWay.delete(channelId);
        set({ connecting: false, pendingChannelId: null, notice: null, error: serverUrl ? VOICE_TEXTS.notConnectedRetry : VOICE_TEXTS.notConnected });
        return;
      }
      takeMicrophone('voice', VOICE_SWITCHES);
      const realmName = useServerStore.getState().servers.find((r) => r.url === serverUrl)?.name ?? useAuthStore.getState().serverInfo?.name ?? null;
      set({
        connecting: true,
        pendingChannelId: channelId,
        voiceServerUrl: serverUrl,
        voiceChannelName: options.channelName ?? channel?.name ?? null,
        voiceServerName: realmName,
        error: null,
        notice: null,
      });
      setLastEvent(`voice:join emit ${channelId}`);

      const withoutMicrophone = options.allowNoMicrophone === true;
      let ack: Record<string, unknown> | null;
      try {
        if (withoutMicrophone) {
          releaseCapture();
          setSwitches('voice', { muted: true });
          set({ localStream: null, notice: VOICE_TEXTS.noMicrophoneNotice });
        } else {
          const settings = useSettingsStore.getState();
          const { captureMicrophone } = await loadMicrophonePipeline();
          const captured = await captureMicrophone(settings.voiceInputDeviceId);
          if (get().pendingChannelId !== channelId) {
            // left or replaced while the microphone was being opened
            for (const t of captured.getTracks()) t.stop();
            joinsUnderWay.delete(channelId);
            return;
          }
          const built = await voiceMicrophone.open(captured, settings);
          set({ localStream: built.stream });
          applyTransmitGate();
        }
        const timeout = setTimeout(() => {
          const s = get();
          if (s.pendingChannelId !== channelId || s.activeChannelId === channelId) return;
          // the realm may still seat us, and the media join may still be running: undo both
          socket.emit(EV.voiceLeave, { channelId });
          media()?.useMediaCoreStore.getState().leave('voice', channelId);
          setSwitches('voice', { pushToTalkPressed: false });
          failJoin(channelId, VOICE_TEXTS.joinFailed, `voice:join timeout ${channelId}`);
        }, JOIN_TIMEOUT_MS);
        const muted = withoutMicrophone || get().selfMuted;
        ack = await new Promise<Record<string, unknown> | null>((resolve) => {
          socket.emit(EV.voiceJoin, { channelId, muted, deafened: get().selfDeafened }, (reply: unknown) => {
            clearTimeout(timeout);
            const answer = payloadOf(reply);
            // a seat given after the join was given up is handed back
            if (answer.ok === true && get().pendingChannelId !== channelId && get().activeChannelId !== channelId) socket.emit(EV.voiceLeave, { channelId });
            resolve(answer);
          });
          // no answer: the time-out above settles the join
          setTimeout(() => resolve(null), JOIN_TIMEOUT_MS + 1);
        });
      } catch (error) {
        joinsUnderWay.delete(channelId);
        const name = typeof (error as { name?: unknown })?.name === 'string' ? (error as { name: string }).name : '';
        const microphone = MICROPHONE_ERRORS.has(name) && !withoutMicrophone;
        releaseCapture();
        set({ connecting: false, pendingChannelId: null, notice: null, localStream: null, error: microphone ? null : VOICE_TEXTS.joinFailed });
        if (microphone) {
          useUIStore.getState().openModal('voiceNoMicrophone', { channelId, channelName: channel?.name ?? options.channelName ?? '', errorName: name });
          setLastEvent(`voice:join mic unavailable ${name || 'unknown'}`);
        } else {
          setLastEvent(`voice:join failed ${name || 'unknown'}`);
        }
        return;
      }
      if (!ack || get().pendingChannelId !== channelId) return;

      if (ack.ok !== true) {
        const refused = typeof ack.error === 'string' ? ack.error : '';
        const denied = refused.trim().toLowerCase() === PERMISSION_REFUSAL;
        // a refused join frees the channel for a retry and lets go of the microphone
        failJoin(channelId, denied ? VOICE_TEXTS.noConnectPermission : refused || VOICE_TEXTS.joinFailed, `voice:join ack failed ${text(ack.channelId) ?? 'unknown'}`);
        if (denied) useUIStore.getState().openModal('voicePermissionDenied', { channelId, channelName: get().voiceChannelName ?? channel?.name ?? '' });
        return;
      }

      const joined = text(ack.channelId) ?? channelId;
      const core = await loadMediaSession();
      if (get().pendingChannelId !== channelId) return;
      const track = withoutMicrophone ? null : (get().localStream?.getAudioTracks()[0] ?? null);
      const ok = await core.useMediaCoreStore.getState().joinVoice({
        serverUrl,
        channelId: joined,
        muted: withoutMicrophone || !canTransmit(get(), useSettingsStore.getState().voiceInputMode),
        deafened: get().selfDeafened,
        microphoneTrack: track,
        microphoneTrackLabel: VOICE_TRACK_LABEL,
      });
      if (get().pendingChannelId !== channelId) {
        // timed out or left while the media joined: do not go active late
        if (ok) core.useMediaCoreStore.getState().leave('voice', joined);
        return;
      }
      if (!ok) {
        logVoiceDebug('media-core', 'voice media unavailable', { channelId: joined }, 'warn');
        socket.emit(EV.voiceLeave, { channelId: joined });
        failJoin(channelId, VOICE_TEXTS.mediaUnavailable, `voice:join media unavailable ${joined}`);
        return;
      }
      get().handleUsers({ channelId: joined, users: ack.users ?? [], you: ack.you ?? '', startedAt: ack.startedAt, liveUserIds: ack.liveUserIds ?? [] });
      setLastEvent(`voice:join ack ok ${joined} livekit`);
      joinsUnderWay.delete(channelId);
    },

    leaveVoice: () => {
      const s = get();
      const channelId = s.activeChannelId ?? s.pendingChannelId;
      joinsUnderWay.clear();
      clearRejoinRecord('voice');
      const socket = socketFor(s.voiceServerUrl);
      if (socket && channelId) {
        socket.emit(EV.voiceLiveState, { channelId, live: false });
        socket.emit(EV.voiceLeave, { channelId });
      }
      stopShareTracksQuietly(s.screenStream, () => {
        if (channelId) media()?.useMediaCoreStore.getState().leave('voice', channelId);
      });
      releaseCapture();
      leaveSwitches();
      set(LEFT);
      setLastEvent('voice:leave');
    },

    cleanup: () => {
      const s = get();
      const channelId = s.activeChannelId ?? s.pendingChannelId;
      joinsUnderWay.clear();
      stopShareTracksQuietly(s.screenStream, () => {
        if (channelId) media()?.useMediaCoreStore.getState().leave('voice', channelId);
      });
      releaseCapture();
      leaveSwitches();
      set({ ...LEFT, voiceCounts: {}, voiceRoomUsers: {}, voiceRoomStartedAt: {}, liveUserIdsByChannel: {} });
      setLastEvent('voice:cleanup');
    },

    toggleMute: () => {
      const s = get();
      const next = toggleMute('voice');
      if (!next) return;
      const muted = next.muted;
      lastLocalChange = { muted, deafened: s.selfDeafened, at: Date.now() };
      applyTransmitGate();
      voiceSound(muted ? 'voice-mute' : 'voice-unmute');
      const channelId = s.activeChannelId;
      if (channelId) socketFor(s.voiceServerUrl)?.emit(EV.voiceState, { channelId, muted, deafened: s.selfDeafened });
      if (mediaActiveFor(channelId)) void media()!.useMediaCoreStore.getState().setMicrophoneMuted(muted || s.selfDeafened || !canTransmit(get(), useSettingsStore.getState().voiceInputMode));
    },

    toggleDeafen: () => {
      const s = get();
      const { muted, deafened } = toggleDeafen('voice');
      lastLocalChange = { muted, deafened, at: Date.now() };
      const settings = useSettingsStore.getState();
      applyTransmitGate();
      voiceSound(deafened ? 'voice-deafen' : 'voice-undeafen');
      const channelId = s.activeChannelId;
      if (channelId) socketFor(s.voiceServerUrl)?.emit(EV.voiceState, { channelId, muted, deafened });
      refreshPeers();
      if (mediaActiveFor(channelId)) {
        const core = media()!.useMediaCoreStore.getState();
        void core.setMicrophoneMuted(muted || deafened || !canTransmit(get(), settings.voiceInputMode));
        core.setDeafened(deafened);
      }
    },

    pressPushToTalk: () => {
      const s = get();
      if (!s.activeChannelId && !s.pendingChannelId) return;
      if (!pressPushToTalk('voice', useSettingsStore.getState().voiceInputMode)) return;
      applyTransmitGate();
      if (mediaActiveFor(s.activeChannelId)) void media()!.useMediaCoreStore.getState().setMicrophoneMuted(false);
      voiceSound('voice-ptt-activate');
    },

    releasePushToTalk: () => {
      const s = get();
      if (!releasePushToTalk('voice')) return;
      applyTransmitGate();
      if (mediaActiveFor(s.activeChannelId)) {
        const ptt = useSettingsStore.getState().voiceInputMode === 'push_to_talk';
        void media()!.useMediaCoreStore.getState().setMicrophoneMuted(ptt || s.selfMuted || s.selfDeafened);
      }
      voiceSound('voice-ptt-deactivate');
    },

    setSpeaking: (userId, speaking) => {
      if ((get().speakingByUser[userId] ?? false) === speaking) return;
      set((s) => ({ speakingByUser: { ...s.speakingByUser, [userId]: speaking } }));
    },

    ...listenVolumeActions(set, get, refreshPeers),

    setLastEvent,

    handleUsers: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      if (!channelId) return;
      const s = get();
      const other = (s.pendingChannelId && s.pendingChannelId !== channelId) || (s.activeChannelId && s.activeChannelId !== channelId);
      if (other || (!s.pendingChannelId && !s.activeChannelId)) return;
      const list = usersOf(p.users);
      const you = text(p.you) ?? '';
      const users = Object.fromEntries(list.map((u) => [u.id, u]));
      const me = you ? users[you] : undefined;
      if (me) takeReportedSwitches('voice', me.muted, me.deafened);
      setStartedAt(channelId, list.length > 0, p.startedAt ?? null);
      set((st) => ({
        users,
        voiceCounts: { ...st.voiceCounts, [channelId]: list.length },
        voiceRoomUsers: { ...st.voiceRoomUsers, [channelId]: list },
        liveUserIdsByChannel: { ...st.liveUserIdsByChannel, [channelId]: idsOf(p.liveUserIds) },
        activeChannelId: channelId,
        pendingChannelId: null,
        connecting: false,
        selfVoiceUserId: you || null,
        error: null,
        speakingByUser: {},
        screenStream: null,
        isSharing: false,
        peers: {},
        e2eeByPeer: {},
      }));
      const own = switchesOf('voice');
      setSwitches('voice', { mutedBeforeDeafen: own.deafened ? own.mutedBeforeDeafen : own.muted });
      voiceMicrophone.resume();
      applyTransmitGate();
      refreshPeers();
      clearRejoinRecord('voice');
      useUIStore.getState().clearRealtimeReconnectPrompt();
      setLastEvent(`voice:users ${channelId} livekit`);
    },

    ...rosterHandlers(set, get, refreshPeers),

    handleUserState: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      const userId = text(p.userId);
      const s = get();
      if (!channelId || !userId || channelId !== s.activeChannelId || !Object.hasOwn(s.users, userId)) return;
      const muted = p.muted === true;
      const deafened = p.deafened === true;
      set((st) => ({ users: { ...st.users, [userId]: { ...st.users[userId], muted, deafened } } }));
      if (isSelf(userId)) {
        const before = { muted: s.selfMuted, deafened: s.selfDeafened };
        takeReportedSwitches('voice', muted, deafened);
        applyTransmitGate();
        const echo = lastLocalChange && lastLocalChange.muted === muted && lastLocalChange.deafened === deafened && Date.now() - lastLocalChange.at < ECHO_WINDOW_MS;
        if (!echo) {
          if (before.muted !== muted) voiceSound(muted ? 'voice-mute' : 'voice-unmute');
          if (before.deafened !== deafened) voiceSound(deafened ? 'voice-deafen' : 'voice-undeafen');
        }
        lastLocalChange = null;
        if (mediaActiveFor(channelId)) {
          const core = media()!.useMediaCoreStore.getState();
          void core.setMicrophoneMuted(!canTransmit(get(), useSettingsStore.getState().voiceInputMode));
          core.setDeafened(deafened);
        }
      }
      refreshPeers();
    },

    handleUserSync: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      const s = get();
      if (!channelId || channelId !== s.activeChannelId) return;
      const list = usersOf(p.users);
      const before = new Set(Object.keys(s.users).filter((id) => !isSelf(id)));
      const after = new Set(list.map((u) => u.id).filter((id) => !isSelf(id)));
      const users = Object.fromEntries(list.map((u) => [u.id, { ...(Object.hasOwn(s.users, u.id) ? s.users[u.id] : {}), ...u }]));
      const me = Object.values(users).find((u) => isSelf(u.id));
      if (me) takeReportedSwitches('voice', me.muted, me.deafened);
      set((st) => ({
        users,
        voiceCounts: { ...st.voiceCounts, [channelId]: list.length },
        voiceRoomUsers: { ...st.voiceRoomUsers, [channelId]: list },
        liveUserIdsByChannel: { ...st.liveUserIdsByChannel, [channelId]: idsOf(p.liveUserIds) },
      }));
      voiceMicrophone.resume();
      applyTransmitGate();
      refreshPeers();
      for (const id of after) if (!before.has(id)) voiceSound('voice-user-joined');
      for (const id of before) if (!after.has(id)) voiceSound('voice-user-left');
    },

    handleSignal: () => {},

    handleJoinFailed: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      const channelName = get().voiceChannelName;
      get().cleanup();
      const refused = typeof p.error === 'string' ? p.error : '';
      const denied = refused.trim().toLowerCase() === PERMISSION_REFUSAL;
      set({ error: denied ? VOICE_TEXTS.noConnectPermission : refused || VOICE_TEXTS.joinFailedShort, notice: null });
      if (denied) useUIStore.getState().openModal('voicePermissionDenied', { channelId, channelName: channelName ?? '' });
      const record = readRejoinRecord();
      if (record?.kind === 'voice' && channelId && record.channelId === channelId) {
        useUIStore.getState().setRealtimeReconnectPrompt({ kind: 'voice', serverUrl: record.serverUrl, channelId, ...(record.channelName ? { channelName: record.channelName } : {}) });
        clearRejoinRecord('voice');
      } else {
        useUIStore.getState().clearRealtimeReconnectPrompt();
      }
      setLastEvent(`voice:join:failed ${channelId ?? ''}`);
    },

    handleForceDisconnect: (payload) => {
      const p = payloadOf(payload);
      clearRejoinRecord('voice');
      useUIStore.getState().clearRealtimeReconnectPrompt();
      get().cleanup();
      set({ error: null, notice: typeof p.message === 'string' && p.message ? p.message : VOICE_TEXTS.forcedDisconnect });
      setLastEvent(`voice:force-disconnect ${text(p.channelId) ?? 'unknown'} ${text(p.reason) ?? 'unknown'}`);
    },

    ...shareActions(set, get, setLastEvent),
  };
});

// the voice switches as the store shows them
showSwitches('voice', (own) =>
  useVoiceStore.setState({ selfMuted: own.muted, selfDeafened: own.deafened, mutedBeforeDeafen: own.mutedBeforeDeafen, pushToTalkPressed: own.pushToTalkPressed }),
);

/** The voice channel for the real-time layer: active, else pending. */
export function voiceChannelRef(): { serverUrl: string; channelId: string; channelName: string | null; pending: boolean } | null {
  const s = useVoiceStore.getState();
  const channelId = s.activeChannelId ?? s.pendingChannelId;
  if (!channelId || !s.voiceServerUrl) return null;
  return { serverUrl: s.voiceServerUrl, channelId, channelName: s.voiceChannelName, pending: !s.activeChannelId };
}

/** Moderator actions on another voice member; failures warn on the console. */
export async function moderateVoice(kind: 'state' | 'move' | 'disconnect', payload: Record<string, unknown>): Promise<boolean> {
  const event = kind === 'state' ? EV.voiceModState : kind === 'move' ? EV.voiceModMove : EV.voiceModDisconnect;
  const s = useVoiceStore.getState();
  const reply = await emitWithAck<{ ok?: unknown; error?: unknown }>(socketFor(s.voiceServerUrl), event, payload, 5_000);
  if (reply?.ok === true) return true;
  console.warn(`[Voice Moderation] ${kind} failed:`, reply?.error ?? 'no answer');
  return false;
}
