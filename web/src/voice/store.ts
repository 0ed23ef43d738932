import { create } from 'zustand';
import { clampListenVolume, normaliseListenVolumes, withListenVolume, type PeerAudioState } from '../audio/listenVolume';
import { authApi } from '../api';
import { createHookSlots } from '../lib/hookSlots';
import { gateVolume } from '../sounds/gate';
import { isPlainObject } from '../lib/storage';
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
import { LocalMicrophone, loadMicrophonePipeline, swapPublishedMicrophone, type BuiltMicrophone } from '../media/localAudio';
import { loadMediaSession, loadedMediaSession } from '../media/load';
import { pressPushToTalk, releasePushToTalk, setSwitches, showSwitches, switchesOf, takeMicrophone, takeReportedSwitches, toggleDeafen, toggleMute, type SwitchTerms } from '../media/switches';
import type { ShareRequest } from '../media/share/shareCapture';

// The state of voice channels on the realms: the channel the user is in or
// joining, who is in every voice channel, who is live, the user's own mute,
// deafen and push-to-talk, and the listen volumes. A join goes through the
// realm's socket (the roster) and then the media session (the audio). The
// media session is loaded on the first join.

export interface VoiceUser {
  id: string;
  username: string;
  avatar: string | null;
  accountType: string | null;
  muted: boolean;
  deafened: boolean;
}

interface VoiceFields {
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

interface VoiceActions {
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

export const JOIN_TIMEOUT_MS = 12_000;
const ECHO_WINDOW_MS = 1_200;
const VOICE_TRACK_LABEL = 'vantoria:voice:processed-mic';
const PERMISSION_REFUSAL = 'missing permission: connect_to_voice';
const MICROPHONE_ERRORS = new Set(['NotAllowedError', 'NotFoundError', 'NotReadableError', 'OverconstrainedError', 'ConstraintNotSatisfiedError', 'SecurityError', '']);

export const VOICE_TEXTS = {
  noJoinPermission: 'You do not have permission to join this voice channel.',
  noConnectPermission: 'You do not have permission to connect to this voice channel.',
  notConnected: 'Not connected to server.',
  notConnectedRetry: 'Not connected to server. Please wait and try again.',
  joinFailed: 'Failed to join voice. Please try again.',
  joinFailedShort: 'Failed to join voice.',
  mediaUnavailable: 'LiveKit media is unavailable for this voice channel.',
  noMicrophoneNotice: 'Joined without a microphone. Configure an input device to talk.',
  forcedDisconnect: 'Meow! You were disconnected because you connected on a different zib client!',
  shareNeedsVoice: 'Join voice before starting screen share.',
  shareNoPermission: 'You do not have permission to share video in this channel.',
} as const;

/** The text of a failed capture or publish, by the error's name. */
export function shareErrorText(error: unknown): { name: string; text: string } {
  const name = typeof (error as { name?: unknown })?.name === 'string' && (error as { name: string }).name ? (error as { name: string }).name : 'unknown';
  const known: Record<string, string> = {
    NotAllowedError: 'Screen share cancelled or denied.',
    NotFoundError: 'No display sources found.',
    NotReadableError: 'Screen share failed to start.',
  };
  return { name, text: Object.hasOwn(known, name) ? known[name] : `Screen share failed. (${name})` };
}

// ---------------------------------------------------------------- what other features fill in

export interface VoiceHooks {
  /** Plays a sound of the sound table at a volume 0..1 (the sound feature); may answer a promise settled when it ends. */
  playSound: (name: string, volume: number) => unknown;
  /** The blocked-users list (the people feature). */
  isBlocked: (userId: string) => boolean;
  /** Leaves the theater channel, when the user is in one. */
  leaveTheater: () => void;
}

export const voiceHooks = createHookSlots<VoiceHooks>({ playSound: () => {}, isBlocked: () => false, leaveTheater: () => {} });

/**
 * A voice sound: nothing in streamer mode with sounds off, with notifications
 * off, or with its switch off; else at the key's volume (default 60). Answers
 * false when the gate kept it silent, else what the sound slot answered (a
 * promise settled at its end, when the slot gives one; true otherwise).
 */
export function playVoiceSound(name: string, settingKey: string): boolean | Promise<unknown> {
  const volume = gateVolume(settingKey);
  if (volume === null) return false;
  try {
    const played = voiceHooks.current().playSound(name, Math.min(1, Math.max(0, volume / 100)));
    return played instanceof Promise ? played : true;
  } catch {
    // a sound never breaks voice
    return true;
  }
}

// ---------------------------------------------------------------- module state

/** The media session module once loaded (it loads with the first join). */
const media = loadedMediaSession;

const mediaActiveFor = (channelId: string | null): boolean => Boolean(channelId && media()?.isVoiceMediaActive(channelId));

/** The voice channel's microphone. */
const microphone = new LocalMicrophone();
const joinsUnderWay = new Set<string>();
let lastLocalChange: { muted: boolean; deafened: boolean; at: number } | null = null;
/** Set while the share's own tracks are being stopped: their "ended" is not a stop of its own. */
let shareTracksStopping = false;

function stopShareTracksQuietly(stream: MediaStream | null, alsoMedia: () => void = () => {}): void {
  shareTracksStopping = true;
  try {
    alsoMedia();
    for (const t of stream?.getTracks() ?? []) t.stop();
  } finally {
    shareTracksStopping = false;
  }
}

const releaseCapture = (): void => microphone.release();

/** True while a microphone capture is held (tests). */
export const holdsCapture = (): boolean => microphone.holds();

/** What the media session's playback reads of voice: deafen, listen volumes, the roster and blocks. */
export function voicePeerAudio(): PeerAudioState {
  const s = useVoiceStore.getState();
  const hooks = voiceHooks.current();
  return { selfDeafened: s.selfDeafened, peerVolumeByUser: s.peerVolumeByUser, users: Object.values(s.users), isBlocked: (id) => hooks.isBlocked(id) };
}

// ---------------------------------------------------------------- reading the realm's payloads

const text = (x: unknown): string | null => (typeof x === 'string' ? x : typeof x === 'number' ? String(x) : null);

function voiceUserOf(x: unknown): VoiceUser | null {
  if (!isPlainObject(x)) return null;
  const id = text(x.id);
  if (!id) return null;
  return {
    id,
    username: typeof x.username === 'string' ? x.username : '',
    avatar: typeof x.avatar === 'string' ? x.avatar : null,
    accountType: typeof x.accountType === 'string' ? x.accountType : null,
    muted: x.muted === true,
    deafened: x.deafened === true,
  };
}

const usersOf = (x: unknown): VoiceUser[] => (Array.isArray(x) ? x.map(voiceUserOf).filter((u): u is VoiceUser => u !== null) : []);
const idsOf = (x: unknown): string[] => (Array.isArray(x) ? x.map(text).filter((id): id is string => id !== null) : []);
const payloadOf = (x: unknown): Record<string, unknown> => (isPlainObject(x) ? x : {});
const secondsToMs = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x * 1000 : null);

function withEntry<T>(map: Record<string, T>, key: string, value: T | undefined): Record<string, T> {
  const next = { ...map };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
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

const initialFields = (): VoiceFields => {
  const s = useSettingsStore.getState();
  const own = switchesOf('voice');
  return {
    activeChannelId: null,
    pendingChannelId: null,
    selfVoiceUserId: null,
    voiceServerUrl: null,
    voiceChannelName: null,
    voiceServerName: null,
    users: {},
    voiceCounts: {},
    voiceRoomUsers: {},
    voiceRoomStartedAt: {},
    liveUserIdsByChannel: {},
    peers: {},
    e2eeByPeer: {},
    e2eeSupported: false,
    localStream: null,
    selfMuted: own.muted,
    selfDeafened: own.deafened,
    mutedBeforeDeafen: own.mutedBeforeDeafen,
    pushToTalkPressed: own.pushToTalkPressed,
    peerVolumeByUser: normaliseListenVolumes(s.voiceUserVolumes),
    connecting: false,
    error: null,
    notice: null,
    lastEvent: null,
    lastEventAt: null,
    speakingByUser: {},
    screenStream: null,
    isSharing: false,
    lastShareOpts: null,
  };
};

/** What `leaveVoice` resets (the room maps, own mute, deafen and volumes stay). */
const LEFT: Partial<VoiceFields> = {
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
};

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
  for (const t of microphone.rawAudioTracks()) t.enabled = on;
}

const soundKeys = {
  'voice-mute': 'soundVoiceMute',
  'voice-unmute': 'soundVoiceUnmute',
  'voice-deafen': 'soundVoiceDeafen',
  'voice-undeafen': 'soundVoiceUndeafen',
  'voice-ptt-activate': 'soundVoicePTTActivate',
  'voice-ptt-deactivate': 'soundVoicePTTDeactivate',
  'voice-user-joined': 'soundVoiceUserJoined',
  'voice-user-left': 'soundVoiceUserLeft',
  'screenshare-go-live': 'soundScreenshareGoLive',
  'screenshare-stopped': 'soundScreenshareStopped',
  'screenshare-ended': 'soundScreenshareEnded',
} as const;

export type VoiceSound = keyof typeof soundKeys;
const sound = (name: VoiceSound) => playVoiceSound(name, soundKeys[name]);

const isCentralAccount = () => useAuthStore.getState().user?.accountType === 'central';

let saveTimer: ReturnType<typeof setTimeout> | null = null;
let volumesLoadedFor: string | null = null;
let volumesLoading: Promise<void> | null = null;

function scheduleCentralSave(): void {
  if (!isCentralAccount() || !useAuthStore.getState().isAuthenticated) return;
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    const volumes = normaliseListenVolumes(useVoiceStore.getState().peerVolumeByUser);
    authApi.put('/api/profile/voice-user-volumes', { volumes }).catch((error: unknown) => console.warn('[Voice] Failed to save central voice user volumes:', error));
  }, 400);
}

const socketFor = (url: string | null) => getSocket(url ?? realmInView());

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

  const setStartedAt = (channelId: string, present: boolean, startedAt: unknown) => {
    const ms = secondsToMs(startedAt);
    if (present && ms !== null) set((s) => ({ voiceRoomStartedAt: { ...s.voiceRoomStartedAt, [channelId]: ms } }));
    else if (!present || startedAt === null) set((s) => ({ voiceRoomStartedAt: withEntry(s.voiceRoomStartedAt, channelId, undefined) }));
  };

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
          const built = await microphone.open(captured, settings);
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
      sound(muted ? 'voice-mute' : 'voice-unmute');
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
      sound(deafened ? 'voice-deafen' : 'voice-undeafen');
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
      sound('voice-ptt-activate');
    },

    releasePushToTalk: () => {
      const s = get();
      if (!releasePushToTalk('voice')) return;
      applyTransmitGate();
      if (mediaActiveFor(s.activeChannelId)) {
        const ptt = useSettingsStore.getState().voiceInputMode === 'push_to_talk';
        void media()!.useMediaCoreStore.getState().setMicrophoneMuted(ptt || s.selfMuted || s.selfDeafened);
      }
      sound('voice-ptt-deactivate');
    },

    setSpeaking: (userId, speaking) => {
      if ((get().speakingByUser[userId] ?? false) === speaking) return;
      set((s) => ({ speakingByUser: { ...s.speakingByUser, [userId]: speaking } }));
    },

    setPeerVolume: (userId, volume) => {
      const v = clampListenVolume(volume);
      useSettingsStore.getState().setVoiceUserVolume(userId, v);
      set((s) => ({ peerVolumeByUser: withListenVolume(s.peerVolumeByUser, userId, v) }));
      refreshPeers();
      scheduleCentralSave();
    },

    clearPeerVolumes: () => {
      useSettingsStore.getState().clearVoiceUserVolumes();
      set({ peerVolumeByUser: {} });
      refreshPeers();
      scheduleCentralSave();
    },

    loadCentralPeerVolumes: async () => {
      const auth = useAuthStore.getState();
      if (!isCentralAccount() || !auth.isAuthenticated) {
        volumesLoadedFor = null;
        return;
      }
      const userId = String(auth.user?.id ?? '');
      if (volumesLoadedFor === userId) return;
      if (volumesLoading) return volumesLoading;
      volumesLoading = (async () => {
        try {
          const { data } = await authApi.get('/api/profile/voice-user-volumes');
          const volumes = normaliseListenVolumes((data as { volumes?: unknown } | null)?.volumes);
          useSettingsStore.getState().setVoiceUserVolumes(volumes);
          set({ peerVolumeByUser: volumes });
          refreshPeers();
          volumesLoadedFor = userId;
        } catch (error) {
          console.warn('[Voice] Failed to load central voice user volumes:', error);
        } finally {
          volumesLoading = null;
        }
      })();
      return volumesLoading;
    },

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
      microphone.resume();
      applyTransmitGate();
      refreshPeers();
      clearRejoinRecord('voice');
      useUIStore.getState().clearRealtimeReconnectPrompt();
      setLastEvent(`voice:users ${channelId} livekit`);
    },

    handleUserJoined: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      const user = voiceUserOf(p.user);
      if (!channelId || !user || channelId !== get().activeChannelId) return;
      set((s) => {
        const known = Object.hasOwn(s.users, user.id);
        const users = { ...s.users, [user.id]: user };
        const before = s.voiceCounts[channelId] ?? 0;
        const count = known ? before : Math.max(before + 1, Object.keys(s.users).length + 1);
        const room = s.voiceRoomUsers[channelId] ?? [];
        return {
          users,
          voiceCounts: { ...s.voiceCounts, [channelId]: count },
          voiceRoomUsers: { ...s.voiceRoomUsers, [channelId]: room.some((u) => u.id === user.id) ? room : [...room, user] },
        };
      });
      refreshPeers();
    },

    handleUserLeft: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      const userId = text(p.userId);
      if (!channelId || !userId) return;
      set((s) => {
        const room = (s.voiceRoomUsers[channelId] ?? []).filter((u) => u.id !== userId);
        const live = (s.liveUserIdsByChannel[channelId] ?? []).filter((id) => id !== userId);
        const lists = { voiceRoomUsers: { ...s.voiceRoomUsers, [channelId]: room }, liveUserIdsByChannel: { ...s.liveUserIdsByChannel, [channelId]: live } };
        if (channelId !== s.activeChannelId) {
          return { ...lists, voiceCounts: { ...s.voiceCounts, [channelId]: Math.max(0, (s.voiceCounts[channelId] ?? 0) - 1) } };
        }
        const users = withEntry(s.users, userId, undefined);
        return { ...lists, users, peers: withEntry(s.peers, userId, undefined), voiceCounts: { ...s.voiceCounts, [channelId]: Object.keys(users).length } };
      });
      refreshPeers();
    },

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
          if (before.muted !== muted) sound(muted ? 'voice-mute' : 'voice-unmute');
          if (before.deafened !== deafened) sound(deafened ? 'voice-deafen' : 'voice-undeafen');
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
      microphone.resume();
      applyTransmitGate();
      refreshPeers();
      for (const id of after) if (!before.has(id)) sound('voice-user-joined');
      for (const id of before) if (!after.has(id)) sound('voice-user-left');
    },

    handleRoomCount: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      if (!channelId) return;
      const count = Math.max(0, typeof p.count === 'number' && Number.isFinite(p.count) ? p.count : 0);
      set((s) => ({ voiceCounts: { ...s.voiceCounts, [channelId]: count } }));
      setStartedAt(channelId, count > 0, count > 0 ? p.startedAt : null);
    },

    handleRoomSync: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      if (!channelId) return;
      const list = usersOf(p.users);
      set((s) => ({
        voiceCounts: { ...s.voiceCounts, [channelId]: list.length },
        voiceRoomUsers: { ...s.voiceRoomUsers, [channelId]: list },
        liveUserIdsByChannel: { ...s.liveUserIdsByChannel, [channelId]: idsOf(p.liveUserIds) },
      }));
      setStartedAt(channelId, list.length > 0, p.startedAt ?? null);
    },

    handleRoomsSnapshot: (rooms) => {
      if (!Array.isArray(rooms)) return;
      for (const r of rooms) {
        const p = payloadOf(r);
        const channelId = text(p.channelId);
        if (!channelId) continue;
        const count = Math.max(0, typeof p.count === 'number' && Number.isFinite(p.count) ? p.count : 0);
        set((s) => ({
          voiceCounts: { ...s.voiceCounts, [channelId]: count },
          ...(Array.isArray(p.users) ? { voiceRoomUsers: { ...s.voiceRoomUsers, [channelId]: usersOf(p.users) } } : {}),
          ...(Array.isArray(p.liveUserIds) ? { liveUserIdsByChannel: { ...s.liveUserIdsByChannel, [channelId]: idsOf(p.liveUserIds) } } : {}),
        }));
        setStartedAt(channelId, count > 0, count > 0 ? p.startedAt : null);
      }
    },

    handleLiveSync: (payload) => {
      const p = payloadOf(payload);
      const channelId = text(p.channelId);
      if (!channelId) return;
      set((s) => ({ liveUserIdsByChannel: { ...s.liveUserIdsByChannel, [channelId]: idsOf(p.userIds) } }));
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

    startShare: async (request) => {
      const s = get();
      const channelId = s.activeChannelId;
      if (!channelId) {
        set({ error: VOICE_TEXTS.shareNeedsVoice });
        return;
      }
      const channel = useChannelStore.getState().channels.find((c) => c.id === channelId) ?? null;
      const user = useAuthStore.getState().user as { permissions?: unknown } | null;
      const may = (mask: bigint) => hasChannelPermission(user?.permissions, channel?.effective_permissions, mask);
      if (channel && !may(PERMISSIONS.SCREENSHARE) && !may(PERMISSIONS.CAMERA)) {
        set({ error: VOICE_TEXTS.shareNoPermission });
        return;
      }
      // without the channel's media session nothing could be published: capture nothing, announce nothing
      if (!mediaActiveFor(channelId)) {
        set({ error: VOICE_TEXTS.mediaUnavailable });
        setLastEvent('screenshare:error media-unavailable');
        return;
      }
      const core = media()!.useMediaCoreStore.getState();
      const switching = s.isSharing;
      const socket = socketFor(s.voiceServerUrl);
      const announce = () => {
        if (switching) return;
        socket?.emit(EV.voiceLiveState, { channelId, live: true });
        sound('screenshare-go-live');
      };

      const wantsNative = request?.kind === 'device' ? Boolean(request.deviceId) : request?.kind !== 'browser' && Boolean(request?.sourceId);
      if (wantsNative) {
        const native =
          request?.kind === 'device'
            ? await core.startNativeDeviceShare({
                deviceId: request.deviceId!,
                deviceLabel: request.deviceLabel,
                devicePath: request.devicePath,
                audioDeviceId: request.audioDeviceId,
                audioDeviceLabel: request.audioDeviceLabel,
              })
            : await core.startNativeScreenShare({ sourceId: request!.sourceId!, captureMode: useSettingsStore.getState().screenShareDesktopCaptureMode });
        if (native) {
          stopShareTracksQuietly(get().screenStream);
          set({ isSharing: true, screenStream: null, lastShareOpts: request ?? null, error: null });
          const device = request?.kind === 'device' ? '-device' : '';
          setLastEvent(`screenshare:${switching ? 'switch' : 'start'} native-whip${device}`);
          announce();
          return;
        }
      }

      let stream: MediaStream | null = null;
      try {
        const { captureVoiceScreenShareStream } = await import('../media/share/shareCapture');
        stream = await captureVoiceScreenShareStream(request, (error) => set({ error }));
        if (!stream) return;
        if (get().activeChannelId !== channelId || !mediaActiveFor(channelId)) {
          stopShareTracksQuietly(stream);
          return;
        }
        const captured = stream;
        captured.getVideoTracks()[0]?.addEventListener('ended', () => {
          if (shareTracksStopping || get().screenStream !== captured) return;
          void get().stopShare('ended');
        });
        const previous = get().screenStream;
        shareTracksStopping = true;
        try {
          await core.startScreenShare(captured);
        } finally {
          shareTracksStopping = false;
        }
        if (switching && previous && previous !== captured) stopShareTracksQuietly(previous);
        // ended while it was being published (the browser's "Stop sharing"): not a share that runs
        if (captured.getVideoTracks()[0]?.readyState === 'ended') {
          await core.stopScreenShare();
          set({ isSharing: false, screenStream: null });
          setLastEvent('screenshare:ended before live');
          return;
        }
        set({ isSharing: true, screenStream: captured, lastShareOpts: request ?? null, error: null });
        setLastEvent(`screenshare:${switching ? 'switch' : 'start'} livekit`);
        announce();
      } catch (error) {
        stopShareTracksQuietly(stream);
        const { name, text: message } = shareErrorText(error);
        set({ error: message });
        setLastEvent(`screenshare:error ${name}`);
      }
    },

    stopShare: async (reason = 'manual') => {
      const s = get();
      if (!s.isSharing) return;
      const channelId = s.activeChannelId;
      const active = mediaActiveFor(channelId);
      shareTracksStopping = true;
      try {
        if (active) await media()!.useMediaCoreStore.getState().stopScreenShare();
        for (const t of s.screenStream?.getTracks() ?? []) t.stop();
      } finally {
        shareTracksStopping = false;
      }
      if (channelId) socketFor(s.voiceServerUrl)?.emit(EV.voiceLiveState, { channelId, live: false });
      set({ isSharing: false, screenStream: null });
      setLastEvent(active ? 'screenshare:stop livekit' : 'screenshare:stop');
      sound(reason === 'ended' ? 'screenshare-ended' : 'screenshare-stopped');
    },

    restartShare: async () => {
      const s = get();
      if (!s.isSharing) return;
      const request = s.lastShareOpts;
      const channelId = s.activeChannelId;
      shareTracksStopping = true;
      try {
        if (mediaActiveFor(channelId)) await media()!.useMediaCoreStore.getState().stopScreenShare();
        for (const t of s.screenStream?.getTracks() ?? []) t.stop();
      } finally {
        shareTracksStopping = false;
      }
      if (channelId) socketFor(s.voiceServerUrl)?.emit(EV.voiceLiveState, { channelId, live: false });
      set({ isSharing: false, screenStream: null });
      setLastEvent('screenshare:restart');
      await get().startShare(request);
    },
  };
});

// the voice switches as the store shows them
showSwitches('voice', (own) =>
  useVoiceStore.setState({ selfMuted: own.muted, selfDeafened: own.deafened, mutedBeforeDeafen: own.mutedBeforeDeafen, pushToTalkPressed: own.pushToTalkPressed }),
);

/** Rebuilds the microphone graph over the kept capture (gate or denoiser switched) and swaps the published track. */
export async function rebuildVoiceAudioProcessing(): Promise<void> {
  if (!useVoiceStore.getState().activeChannelId || !microphone.holds()) return;
  const built = await microphone.rebuild(useSettingsStore.getState());
  if (built) await swapPublishedTrack(built);
}

async function swapPublishedTrack({ track, stream }: BuiltMicrophone): Promise<void> {
  const s = useVoiceStore.getState();
  if (track) track.enabled = canTransmit(s, useSettingsStore.getState().voiceInputMode);
  useVoiceStore.setState({ localStream: stream });
  applyTransmitGate();
  if (track) await swapPublishedMicrophone(media()?.useMediaCoreStore, track, () => mediaActiveFor(s.activeChannelId));
}

/** Stores the input device; in a channel captures it, rebuilds the graph and swaps the published track. */
export async function updateVoiceInputDevice(deviceId: string | null): Promise<void> {
  useSettingsStore.getState().setVoiceInputDeviceId(deviceId);
  if (!useVoiceStore.getState().activeChannelId) return;
  let captured: MediaStream;
  try {
    captured = await navigator.mediaDevices.getUserMedia({ audio: deviceId ? { deviceId: { exact: deviceId } } : true });
  } catch {
    return;
  }
  await swapPublishedTrack(await microphone.switchCapture(captured, useSettingsStore.getState()));
}

/** Threshold changes go straight to the running gate. */
export const updateVoiceNoiseGateThreshold = (db: number): void => microphone.updateNoiseGateThreshold(db);

/** Resumes the graph (the page came back into view or the window gained focus). */
export const resumeVoicePipeline = (): void => microphone.resume();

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
