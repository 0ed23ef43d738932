import {
  ConnectionState as LkConnectionState,
  type LocalTrackPublication,
  type Participant,
  type RemoteParticipant,
  type RemoteTrack,
  type RemoteTrackPublication,
  Room,
  RoomEvent,
  Track,
} from 'livekit-client';
import type { Socket } from 'socket.io-client';
import { create } from 'zustand';
import { createApi } from '../api';
import { RemoteAudioPlayback, routeToOutput } from '../audio/playback';
import { peerListenVolume, peerMuted } from '../audio/listenVolume';
import { EV } from '../realtime/events';
import { emitWithAck, getSocket } from '../realtime/socketRegistry';
import { logVoiceDebug } from '../lib/voiceDebug';
import { useSettingsStore } from '../settings/store';
import {
  classifySource,
  isCallAvailable,
  isContextAvailable,
  isScreenShareIngress,
  parseMetadata,
  readCapability,
  readMediaToken,
  screenShareTarget,
  sessionKey,
  statusLabelOf,
  type ConnectionState,
  type MediaCapability,
  type MediaToken,
  type StatusLabel,
  type TrackSource,
} from './sessionRules';
import { createScreenShare, startReceiverStats, WATCH_TOPIC, type NativeDeviceShareOptions, type NativeShareOptions } from './share/screenShare';
import { mediaLinks } from './links';
import { CAMERA_PUBLISH_OPTIONS, captureCamera, stopCameraStream } from './localVideo';

// The media session: the one LiveKit room that carries voice, theater and
// call media. It asks the realm (or the call socket) for the capability and
// a room token, connects, publishes the microphone and camera, keeps records
// of the remote participants and tracks, and routes remote audio.

/** The receive quality levels, for views that load with the app and so import no media library of their own. */
export { VideoQuality } from 'livekit-client';

const CAPABILITY_TIMEOUT_MS = 5_000;
const TOKEN_TIMEOUT_MS = 7_000;
const DEFAULT_PRIVACY = 'Transport encrypted, SFU routed';
export const VOICE_TRACK_NAME = 'vantoria:voice:processed-mic';
export const CALL_TRACK_NAME = 'vantoria:call:processed-mic';
const SCREEN_AUDIO_PREFIX = 'vantoria:screen-share-audio:';

export type MicrophoneMode = 'processed' | 'device' | 'none';

export interface MediaSession {
  key: string;
  context: string;
  serverUrl: string;
  channelId: string | null;
  callId: string | null;
  roomName: string | null;
  identity: string | null;
  room: Room;
  localMicrophoneTrack: MediaStreamTrack | null;
  localMicrophonePublication: LocalTrackPublication | null;
  localMicrophoneMode: MicrophoneMode;
}

export interface ParticipantSummary {
  identity: string;
  name: string | null;
  metadata: Record<string, unknown> | null;
  connectionQuality: string;
}

export interface RemoteTrackRecord {
  participantId: string;
  publicationSid: string;
  source: TrackSource;
  kind: 'audio' | 'video';
  remoteTrack: RemoteTrack;
  subscribedAt: number;
  mediaStream: MediaStream;
  audioPlayback?: RemoteAudioPlayback;
  screenShareAudioStatus?: { mode: 'app' | 'system'; label: string; requested: true; available: true };
  element?: HTMLVideoElement;
  remotePublication?: RemoteTrackPublication;
  screenShareVideoTarget?: { height: number; fps: number } | null;
  /** stops the receiver statistics of a screen share */
  stopStats?: () => void;
}

interface MediaCoreState {
  capabilityByServer: Record<string, MediaCapability>;
  activeSession: MediaSession | null;
  connectionState: ConnectionState;
  statusLabel: StatusLabel;
  error: string | null;
  remoteTracks: Record<string, RemoteTrackRecord>;
  participants: Record<string, ParticipantSummary>;
  privacyLabel: string | null;
  isMicrophoneEnabled: boolean;
  isCameraEnabled: boolean;
  localCameraStream: MediaStream | null;
  isScreenShareEnabled: boolean;
  localScreenShareStream: MediaStream | null;
  screenShareViewersByUser: Record<string, string[]>;
}

/** A realm room to join: a voice channel, or a theater (which publishes no microphone track of its own). */
export interface RealmJoinTarget {
  serverUrl: string;
  channelId: string;
  muted: boolean;
  deafened: boolean;
  microphoneTrack: MediaStreamTrack | null;
  microphoneTrackLabel?: string;
}

export type JoinVoiceOptions = RealmJoinTarget;

export interface JoinCallOptions {
  socket: Socket | null;
  callId: string;
  callType: string;
  mediaType: 'audio' | 'video';
  muted: boolean;
  microphoneTrack: MediaStreamTrack | null;
  microphoneTrackLabel?: string;
}

export type JoinContext = 'voice' | 'theater' | 'call';
export type JoinTarget<C extends JoinContext> = C extends 'call' ? JoinCallOptions : RealmJoinTarget;

interface MediaCoreActions {
  probeSelfHostCapability: (serverUrl: string) => Promise<MediaCapability | null>;
  /** Joins the room of a voice channel, a theater or a call (leaving the session before it). */
  join: <C extends JoinContext>(context: C, target: JoinTarget<C>) => Promise<boolean>;
  joinVoice: (options: JoinVoiceOptions) => Promise<boolean>;
  joinTheater: (options: { serverUrl: string; channelId: string; muted: boolean; deafened: boolean }) => Promise<boolean>;
  joinCall: (options: JoinCallOptions) => Promise<boolean>;
  leave: (context?: string, id?: string) => void;
  setMicrophoneMuted: (muted: boolean) => Promise<void>;
  setDeafened: (deafened: boolean) => void;
  setOutputDevice: (deviceId: string | null) => Promise<void>;
  startCamera: (deviceId?: string) => Promise<void>;
  stopCamera: () => Promise<void>;
  setWatchingScreenShare: (targetIdentity: string, watching: boolean) => Promise<void>;
  startScreenShare: (stream?: MediaStream | null, preset?: string) => Promise<void>;
  stopScreenShare: () => Promise<void>;
  startNativeScreenShare: (options: NativeShareOptions) => Promise<boolean>;
  startNativeDeviceShare: (options: NativeDeviceShareOptions) => Promise<boolean>;
  cleanup: () => void;
}

export type MediaCoreStore = MediaCoreState & MediaCoreActions;

/** The state without a session (fresh objects each time). */
const disconnected = () => ({
  activeSession: null,
  connectionState: 'disconnected' as const,
  statusLabel: 'Disconnected' as const,
  remoteTracks: {},
  participants: {},
  privacyLabel: null,
  isMicrophoneEnabled: false,
  isCameraEnabled: false,
  localCameraStream: null,
  isScreenShareEnabled: false,
  localScreenShareStream: null,
  screenShareViewersByUser: {},
});

const INITIAL: MediaCoreState = { capabilityByServer: {}, error: null, ...disconnected() };

const errorText = (error: unknown): string => {
  const body = (error as { response?: { data?: { error?: unknown } } })?.response?.data?.error;
  if (typeof body === 'string') return body;
  return error instanceof Error ? error.message : String(error);
};
const statusOf = (error: unknown): number | null => {
  const status = (error as { response?: { status?: unknown } })?.response?.status;
  return typeof status === 'number' ? status : null;
};

function summaryOf(p: Participant): ParticipantSummary {
  return { identity: p.identity, name: p.name ? p.name : null, metadata: parseMetadata(p.metadata), connectionQuality: String(p.connectionQuality) };
}

function toConnectionState(state: LkConnectionState): ConnectionState {
  switch (state) {
    case LkConnectionState.Connected:
      return 'connected';
    case LkConnectionState.Connecting:
      return 'connecting';
    case LkConnectionState.Reconnecting:
      return 'reconnecting';
    case LkConnectionState.SignalReconnecting:
      return 'signalReconnecting';
    default:
      return 'disconnected';
  }
}

function tearDown(record: RemoteTrackRecord): void {
  record.stopStats?.();
  record.audioPlayback?.destroy();
  if (record.element) {
    record.element.pause();
    record.element.srcObject = null;
    record.element.remove();
  }
}

const outputDevice = () => useSettingsStore.getState().voiceOutputDeviceId;

export const useMediaCoreStore = create<MediaCoreStore>()((set, get) => {
  const share = createScreenShare(get, set, { playSound: (name, key) => mediaLinks.current().playSound(name, key), voiceMember: (id) => mediaLinks.current().voiceMember(id) });
  const keyIs = (key: string) => get().activeSession?.key === key;

  const socketCapability = async (socket: Socket | null): Promise<MediaCapability | null> => {
    const answer = await emitWithAck<{ ok?: unknown; capability?: unknown }>(socket, EV.mediaCapabilities, undefined, CAPABILITY_TIMEOUT_MS);
    return answer?.ok ? readCapability(answer.capability) : null;
  };

  const storeCapability = (serverUrl: string, capability: MediaCapability) =>
    set((s) => ({
      capabilityByServer: { ...s.capabilityByServer, [serverUrl]: capability },
      statusLabel: statusLabelOf(s.connectionState, capability),
    }));

  /** A room token over HTTP (7 s), else over the realm socket. */
  const realmToken = async (serverUrl: string, context: 'voice' | 'theater', channelId: string, log: boolean): Promise<MediaToken | null> => {
    try {
      const { data } = await createApi(serverUrl).post('/api/media/token', { context, channelId }, { timeout: TOKEN_TIMEOUT_MS });
      const token = readMediaToken(data);
      if (token) return token;
      throw new Error('invalid token reply');
    } catch (error) {
      if (log) {
        const missing = statusOf(error) === 404;
        logVoiceDebug('media-core', missing ? 'token http missing route, retrying via socket' : 'token http failed, retrying via socket', { channelId, error: errorText(error) }, 'warn');
      }
    }
    const answer = await emitWithAck(getSocket(serverUrl), EV.mediaToken, { context, channelId }, TOKEN_TIMEOUT_MS);
    return readMediaToken(answer);
  };

  const recordKey = (identity: string, sid: string) => `${identity}:${sid}`;

  const removeParticipantRecords = (identity: string) =>
    set((s) => {
      const remoteTracks = { ...s.remoteTracks };
      for (const [key, record] of Object.entries(remoteTracks)) {
        if (record.participantId === identity) {
          tearDown(record);
          delete remoteTracks[key];
        }
      }
      return { remoteTracks };
    });

  const removeRecord = (identity: string, sid: string) =>
    set((s) => {
      const key = recordKey(identity, sid);
      if (!Object.hasOwn(s.remoteTracks, key)) return {};
      tearDown(s.remoteTracks[key]);
      const remoteTracks = { ...s.remoteTracks };
      delete remoteTracks[key];
      return { remoteTracks };
    });

  const insertRecord = (record: RemoteTrackRecord) =>
    set((s) => {
      const remoteTracks = { ...s.remoteTracks };
      if (record.source === 'screen_share' || record.source === 'screen_share_audio') {
        for (const [key, other] of Object.entries(remoteTracks)) {
          if (other.participantId === record.participantId && other.kind === record.kind && other.source === record.source) {
            tearDown(other);
            delete remoteTracks[key];
          }
        }
      }
      const key = recordKey(record.participantId, record.publicationSid);
      if (Object.hasOwn(remoteTracks, key)) tearDown(remoteTracks[key]);
      remoteTracks[key] = record;
      return { remoteTracks };
    });

  const peerPlayback = (identity: string, stream: MediaStream) => {
    const peers = mediaLinks.current().peerAudio();
    return new RemoteAudioPlayback({
      participantId: identity,
      stream,
      volumePct: peerListenVolume(peers, identity),
      muted: peerMuted(peers, identity),
      outputDeviceId: outputDevice(),
    });
  };

  const buildRecord = (track: RemoteTrack, publication: RemoteTrackPublication, participant: RemoteParticipant): RemoteTrackRecord => {
    const metadata = parseMetadata(participant.metadata);
    const kind = track.kind === Track.Kind.Video ? 'video' : 'audio';
    const source = classifySource(publication.source, kind, isScreenShareIngress(participant.identity, metadata));
    const mediaStream = track.mediaStream ?? new MediaStream([track.mediaStreamTrack]);
    const base: RemoteTrackRecord = {
      participantId: participant.identity,
      publicationSid: publication.trackSid,
      source,
      kind,
      remoteTrack: track,
      subscribedAt: Date.now(),
      mediaStream,
    };
    if (kind === 'audio') {
      if (source === 'screen_share_audio') {
        const app = publication.trackName === `${SCREEN_AUDIO_PREFIX}app`;
        return { ...base, screenShareAudioStatus: { mode: app ? 'app' : 'system', label: app ? 'App audio' : 'System audio', requested: true, available: true } };
      }
      const audioPlayback = peerPlayback(participant.identity, mediaStream);
      audioPlayback.tryPlay();
      return { ...base, audioPlayback };
    }
    const element = track.attach() as HTMLVideoElement;
    element.dataset.vantoriaMediaCore = 'livekit';
    element.dataset.participantId = participant.identity;
    element.dataset.source = source;
    element.autoplay = true;
    element.playsInline = true;
    element.muted = true;
    element.hidden = true;
    document.body.appendChild(element);
    void routeToOutput(element, outputDevice());
    element.play()?.catch(() => {});
    const target = source === 'screen_share' ? screenShareTarget(publication.trackName, metadata) : null;
    return {
      ...base,
      element,
      remotePublication: publication,
      screenShareVideoTarget: target,
      ...(source === 'screen_share' ? { stopStats: startReceiverStats(track, participant.identity, target) } : {}),
    };
  };

  const rebuildParticipants = (room: Room) => {
    const participants: Record<string, ParticipantSummary> = {};
    for (const p of room.remoteParticipants.values()) participants[p.identity] = summaryOf(p);
    participants[room.localParticipant.identity] = summaryOf(room.localParticipant);
    return participants;
  };

  type Kind = JoinContext;

  const attachRoomEvents = (room: Room, key: string, kind: Kind, capability: MediaCapability | null, id: string) => {
    const mine = () => keyIs(key);
    const lk = (message: string, details: Record<string, unknown> = {}, level: 'debug' | 'info' | 'warn' = 'info') => {
      if (kind === 'voice') logVoiceDebug('livekit', message, { channelId: id, ...details }, level);
    };
    room
      .on(RoomEvent.ConnectionStateChanged, (state) => {
        if (!mine()) return;
        const next = toConnectionState(state);
        set({ connectionState: next, statusLabel: statusLabelOf(next, capability) });
        lk('connection state', { state: next });
      })
      .on(RoomEvent.Connected, () => {
        if (mine()) set({ connectionState: 'connected', statusLabel: 'Connected', error: null });
        lk('connected');
      })
      .on(RoomEvent.Reconnecting, () => {
        if (mine()) set({ connectionState: 'reconnecting', statusLabel: 'Reconnecting' });
        lk('reconnecting', {}, 'warn');
      })
      .on(RoomEvent.Reconnected, () => {
        if (mine()) set({ connectionState: 'connected', statusLabel: 'Connected' });
        lk('reconnected');
      })
      .on(RoomEvent.Disconnected, () => {
        if (mine()) set({ connectionState: 'disconnected', statusLabel: 'Disconnected' });
        lk('disconnected');
      })
      .on(RoomEvent.ParticipantConnected, (p) => {
        if (!mine()) return;
        set((s) => ({ participants: { ...s.participants, [p.identity]: summaryOf(p) } }));
        if (kind === 'voice') share.onParticipantConnected();
        lk('participant connected', { identity: p.identity });
      })
      .on(RoomEvent.ParticipantDisconnected, (p) => {
        if (!mine()) return;
        const self = get().activeSession?.identity ?? room.localParticipant.identity;
        if (kind === 'voice' && get().isScreenShareEnabled && (get().screenShareViewersByUser[self] ?? []).includes(p.identity)) {
          mediaLinks.current().playSound('screenshare-user-left', 'soundScreenshareUserLeft');
        }
        removeParticipantRecords(p.identity);
        set((s) => {
          const participants = { ...s.participants };
          delete participants[p.identity];
          const viewers: Record<string, string[]> = {};
          for (const [sharer, list] of Object.entries(s.screenShareViewersByUser)) {
            if (sharer !== p.identity) viewers[sharer] = list.filter((v) => v !== p.identity);
          }
          return { participants, screenShareViewersByUser: viewers };
        });
        lk('participant disconnected', { identity: p.identity });
      })
      .on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
        if (!mine()) return;
        if (kind === 'call') {
          const kindOf = track.kind === Track.Kind.Video ? 'video' : 'audio';
          const mediaStream = track.mediaStream ?? new MediaStream([track.mediaStreamTrack]);
          const record: RemoteTrackRecord = {
            participantId: participant.identity,
            publicationSid: publication.trackSid,
            source: classifySource(publication.source, kindOf, false),
            kind: kindOf,
            remoteTrack: track,
            subscribedAt: Date.now(),
            mediaStream,
          };
          if (kindOf === 'audio') record.audioPlayback = peerPlayback(participant.identity, mediaStream);
          insertRecord(record);
          return;
        }
        insertRecord(buildRecord(track, publication, participant));
        lk('track subscribed', { identity: participant.identity, source: publication.source, sid: publication.trackSid });
      })
      .on(RoomEvent.TrackPublished, (publication, participant) => {
        lk('track published', { identity: participant.identity, source: publication.source });
      })
      .on(RoomEvent.TrackUnpublished, (publication, participant) => {
        if (mine()) removeRecord(participant.identity, publication.trackSid);
      })
      .on(RoomEvent.TrackSubscriptionFailed, (sid, participant) => {
        lk('track subscription failed', { identity: participant.identity, sid }, 'warn');
      })
      .on(RoomEvent.TrackUnsubscribed, (_track, publication, participant) => {
        if (!mine()) return;
        removeRecord(participant.identity, publication.trackSid);
        if (publication.source === Track.Source.ScreenShare && kind === 'voice') {
          set((s) => {
            const viewers = { ...s.screenShareViewersByUser };
            delete viewers[participant.identity];
            return { screenShareViewersByUser: viewers };
          });
        }
      })
      .on(RoomEvent.ConnectionQualityChanged, (quality, participant) => {
        if (!mine() || kind === 'call') return;
        set((s) => {
          const previous = Object.hasOwn(s.participants, participant.identity) ? s.participants[participant.identity] : summaryOf(participant);
          return { participants: { ...s.participants, [participant.identity]: { ...previous, connectionQuality: String(quality) } } };
        });
        lk('connection quality', { identity: participant.identity, quality: String(quality) }, 'debug');
      })
      .on(RoomEvent.ActiveSpeakersChanged, (speakers) => {
        if (!mine()) return;
        const ids = new Set(speakers.map((p) => p.identity));
        if (kind === 'voice') mediaLinks.current().voiceSpeakers(ids);
        else if (kind === 'theater') mediaLinks.current().theaterSpeakers(ids);
        else mediaLinks.current().callSpeakers(ids);
      })
      .on(RoomEvent.DataReceived, (payload, participant, _kind, topic) => {
        if (!mine() || kind !== 'voice' || topic !== WATCH_TOPIC || !participant) return;
        lk('watch message', { identity: participant.identity, bytes: payload.byteLength }, 'debug');
        share.onWatchData(payload, participant);
      });
  };

  const freshSession = (session: MediaSession, privacyLabel: string) =>
    set({
      activeSession: session,
      connectionState: 'connecting',
      statusLabel: 'Connecting',
      error: null,
      remoteTracks: {},
      participants: {},
      screenShareViewersByUser: {},
      privacyLabel,
    });

  const newRoom = () => new Room({ adaptiveStream: { pixelDensity: 1 }, dynacast: false });

  /** What differs between a join of a realm room (voice, theater) and of a call room. */
  interface JoinPlan {
    /** the session's context: `voice`, `theater`, or the call's type */
    context: string;
    id: string;
    place: Pick<MediaSession, 'serverUrl' | 'channelId' | 'callId'>;
    failText: string;
    failWarning: string;
    deafened: boolean;
    /** the voice debug log of the join's steps (voice and calls; theater logs none) */
    log: (step: 'requested' | 'failed' | 'unavailable' | 'token ok', details?: Record<string, unknown>, level?: 'info' | 'warn' | 'error') => void;
    capability: () => Promise<MediaCapability | null>;
    available: (capability: MediaCapability | null) => boolean;
    unavailable: (capability: MediaCapability | null) => void;
    token: () => Promise<MediaToken | null>;
    /** after the microphone: a video call switches the camera on */
    afterPublish?: (room: Room, key: string) => Promise<void>;
  }

  const joinLog =
    (kind: JoinContext, subject: Record<string, unknown>): JoinPlan['log'] =>
    (step, details = {}, level = 'info') => {
      if (kind === 'theater') return;
      logVoiceDebug('media-core', step === 'token ok' ? `${kind} token ok` : `join ${kind} ${step}`, { ...subject, ...details }, level);
    };

  const realmPlan = (kind: 'voice' | 'theater', target: RealmJoinTarget): JoinPlan => {
    const { serverUrl, channelId } = target;
    const voice = kind === 'voice';
    return {
      context: kind,
      id: channelId,
      place: { serverUrl, channelId, callId: null },
      failText: voice ? 'LiveKit media failed to connect.' : 'LiveKit media failed.',
      failWarning: voice ? '[MediaCore] LiveKit voice join failed:' : '[MediaCore] LiveKit theater join failed:',
      deafened: target.deafened,
      log: joinLog(kind, { channelId }),
      capability: () => get().probeSelfHostCapability(serverUrl),
      available: (capability) => isContextAvailable(capability, kind),
      unavailable: (capability) => set({ statusLabel: statusLabelOf('disconnected', capability), privacyLabel: capability?.privacy?.label ?? null }),
      token: () => realmToken(serverUrl, kind, channelId, voice),
    };
  };

  const callPlan = (target: JoinCallOptions): JoinPlan => {
    const { socket, callId, callType, mediaType } = target;
    const log = joinLog('call', { callId });
    return {
      context: callType,
      id: callId,
      place: { serverUrl: '', channelId: null, callId },
      failText: 'LiveKit media failed to connect.',
      failWarning: '[MediaCore] LiveKit call join failed:',
      deafened: false,
      log,
      capability: () => socketCapability(socket),
      available: (capability) => isCallAvailable(capability, callType),
      unavailable: () => log('unavailable', { callType }, 'warn'),
      token: async () => {
        const token = readMediaToken(await emitWithAck(socket, EV.mediaToken, { callId }, TOKEN_TIMEOUT_MS));
        if (token) log('token ok');
        return token;
      },
      afterPublish: async (room, key) => {
        if (mediaType !== 'video' || !keyIs(key)) return;
        try {
          await room.localParticipant.setCameraEnabled(true);
          set({ isCameraEnabled: true });
          logVoiceDebug('media-core', 'call camera enabled', { callId });
        } catch (error) {
          logVoiceDebug('media-core', 'call camera unavailable', { callId, error: errorText(error) }, 'warn');
        }
      },
    };
  };

  /**
   * The one join: capability, room token, a fresh session, connect, the
   * microphone (and a video call's camera), then the output device. Answers
   * whether the session is up and still the active one.
   */
  const join = async (kind: JoinContext, target: RealmJoinTarget | JoinCallOptions): Promise<boolean> => {
    if (kind === 'call' && !(target as JoinCallOptions).socket?.connected) return false;
    const plan = kind === 'call' ? callPlan(target as JoinCallOptions) : realmPlan(kind, target as RealmJoinTarget);
    const { microphoneTrack } = target;
    if (kind === 'voice') plan.log('requested', { microphoneMode: microphoneTrack ? 'processed' : 'none' });
    if (typeof globalThis.RTCPeerConnection !== 'function') {
      // an engine without WebRTC (the desktop program's) cannot carry media: fail at once
      plan.log('failed', { error: 'RTCPeerConnection is unavailable' }, 'error');
      set({ error: plan.failText, statusLabel: 'Disconnected' });
      return false;
    }
    const capability = await plan.capability();
    if (!plan.available(capability)) {
      plan.unavailable(capability);
      if (kind === 'voice') plan.log('unavailable', {}, 'warn');
      return false;
    }
    const token = await plan.token();
    if (!token) return false;
    const key = sessionKey(plan.context, plan.id);
    try {
      get().leave();
      const room = newRoom();
      attachRoomEvents(room, key, kind, capability, plan.id);
      freshSession(
        {
          key,
          context: plan.context,
          ...plan.place,
          roomName: token.roomName,
          identity: token.identity,
          room,
          localMicrophoneTrack: microphoneTrack,
          localMicrophonePublication: null,
          localMicrophoneMode: microphoneTrack ? 'processed' : 'none',
        },
        token.privacy?.label ?? capability?.privacy?.label ?? DEFAULT_PRIVACY,
      );
      await room.connect(token.url, token.token, { autoSubscribe: true });
      if (!keyIs(key)) return false;
      set({ participants: rebuildParticipants(room) });
      const call = kind === 'call';
      await publishMicrophone(room, key, {
        track: microphoneTrack,
        stream: call ? 'call' : 'voice',
        name: target.microphoneTrackLabel ?? (call ? CALL_TRACK_NAME : VOICE_TRACK_NAME),
        muted: target.muted,
        deafened: plan.deafened,
        deviceId: useSettingsStore.getState().voiceInputDeviceId,
      });
      await plan.afterPublish?.(room, key);
      if (!keyIs(key)) return false;
      await get().setOutputDevice(outputDevice());
      return true;
    } catch (error) {
      console.warn(plan.failWarning, error);
      plan.log('failed', { error: errorText(error) }, 'error');
      get().leave(plan.context, plan.id);
      set({ error: plan.failText, statusLabel: 'Disconnected' });
      return false;
    }
  };

  /** Publishes the handed-in track, or switches LiveKit's own microphone on, per the join's flags. */
  const publishMicrophone = async (
    room: Room,
    key: string,
    o: { track: MediaStreamTrack | null; stream: 'voice' | 'call'; name: string; muted: boolean; deafened: boolean; deviceId: string | null },
  ) => {
    if (o.track) {
      const publication = await room.localParticipant.publishTrack(o.track, { source: Track.Source.Microphone, stream: o.stream, name: o.name });
      if (o.muted || o.deafened || !o.track.enabled) await publication.mute();
      if (!keyIs(key)) return;
      set((s) => ({
        activeSession: s.activeSession ? { ...s.activeSession, localMicrophonePublication: publication, localMicrophoneMode: 'processed' } : null,
        isMicrophoneEnabled: !o.muted && !o.deafened && !publication.isMuted,
      }));
      return;
    }
    if (!o.muted && !o.deafened) {
      await room.localParticipant.setMicrophoneEnabled(true, o.deviceId ? { deviceId: o.deviceId } : undefined);
      if (!keyIs(key)) return;
      set((s) => ({ activeSession: s.activeSession ? { ...s.activeSession, localMicrophoneMode: 'device' } : null, isMicrophoneEnabled: true }));
      return;
    }
    if (o.stream === 'voice') logVoiceDebug('livekit', 'microphone left disabled', { key });
    set((s) => ({ activeSession: s.activeSession ? { ...s.activeSession, localMicrophoneMode: 'none' } : null, isMicrophoneEnabled: false }));
  };

  return {
    ...INITIAL,

    probeSelfHostCapability: async (serverUrl) => {
      try {
        const { data } = await createApi(serverUrl).get('/api/media/capabilities', { timeout: CAPABILITY_TIMEOUT_MS });
        const capability = readCapability((data as { capability?: unknown } | null)?.capability);
        if (capability) {
          storeCapability(serverUrl, capability);
          logVoiceDebug('media-core', 'capability ok', { serverUrl, enabled: capability.enabled });
        }
        return capability;
      } catch (error) {
        const missing = statusOf(error) === 404;
        logVoiceDebug('media-core', missing ? 'capability http missing route, retrying via socket' : 'capability http failed, retrying via socket', { serverUrl, error: errorText(error) }, 'warn');
      }
      const capability = await socketCapability(getSocket(serverUrl));
      if (!capability) {
        set({ error: 'Failed to check media server capability.' });
        return null;
      }
      storeCapability(serverUrl, capability);
      set({ error: null });
      return capability;
    },

    join: (context, target) => join(context, target as RealmJoinTarget | JoinCallOptions),
    joinVoice: (options) => join('voice', options),
    joinTheater: (options) => join('theater', { ...options, microphoneTrack: null }),
    joinCall: (options) => join('call', options),

    leave: (context, id) => {
      const session = get().activeSession;
      if (!session) return;
      if (context !== undefined && session.context !== context) return;
      if (id !== undefined && session.channelId !== id && session.callId !== id) return;
      logVoiceDebug('media-core', 'leave', { key: session.key });
      share.dropAll();
      for (const record of Object.values(get().remoteTracks)) tearDown(record);
      stopCameraStream(get().localCameraStream);
      set(disconnected());
      session.room.removeAllListeners();
      void session.room.disconnect().catch(() => {});
    },

    setMicrophoneMuted: async (muted) => {
      const session = get().activeSession;
      if (!session) return;
      const { key, room } = session;
      try {
        if (session.localMicrophoneMode === 'processed' && session.localMicrophoneTrack) {
          let publication = session.localMicrophonePublication;
          if (!publication) {
            // a call publishes into its own stream under its own name
            const call = session.callId !== null;
            publication = await room.localParticipant.publishTrack(session.localMicrophoneTrack, {
              source: Track.Source.Microphone,
              stream: call ? 'call' : 'voice',
              name: call ? CALL_TRACK_NAME : VOICE_TRACK_NAME,
            });
            if (!keyIs(key)) return;
            const published = publication;
            set((s) => ({ activeSession: s.activeSession ? { ...s.activeSession, localMicrophonePublication: published } : null }));
          }
          if (muted) await publication.mute();
          else await publication.unmute();
        } else if (muted) {
          await room.localParticipant.setMicrophoneEnabled(false);
        } else {
          await room.localParticipant.setMicrophoneEnabled(true, session.callId === null && useSettingsStore.getState().voiceInputDeviceId ? { deviceId: useSettingsStore.getState().voiceInputDeviceId! } : undefined);
          if (keyIs(key)) set((s) => ({ activeSession: s.activeSession ? { ...s.activeSession, localMicrophoneMode: 'device' } : null }));
        }
        if (keyIs(key)) set({ isMicrophoneEnabled: !muted });
      } catch (error) {
        logVoiceDebug('livekit', 'microphone change failed', { key, error: errorText(error) }, 'warn');
      }
    },

    setDeafened: (deafened) => {
      const peers = mediaLinks.current().peerAudio();
      for (const record of Object.values(get().remoteTracks)) {
        if (!record.audioPlayback) continue;
        record.audioPlayback.update({ muted: deafened || peerMuted(peers, record.participantId) });
      }
    },

    setOutputDevice: async (deviceId) => {
      const routed: Array<Promise<void>> = [];
      for (const record of Object.values(get().remoteTracks)) {
        if (record.audioPlayback) record.audioPlayback.update({ outputDeviceId: deviceId });
        if (record.element) routed.push(routeToOutput(record.element, deviceId));
      }
      await Promise.all(routed);
    },

    startCamera: async (deviceId) => {
      const session = get().activeSession;
      if (!session) return;
      const { stream, track } = await captureCamera(deviceId);
      if (!keyIs(session.key)) {
        track.stop();
        return;
      }
      await session.room.localParticipant.publishTrack(track, CAMERA_PUBLISH_OPTIONS);
      if (!keyIs(session.key)) {
        track.stop();
        return;
      }
      set({ isCameraEnabled: true, localCameraStream: stream });
    },

    stopCamera: async () => {
      const { activeSession, localCameraStream } = get();
      const track = localCameraStream?.getVideoTracks()[0];
      if (activeSession && track) await activeSession.room.localParticipant.unpublishTrack(track).catch(() => {});
      stopCameraStream(localCameraStream);
      set({ isCameraEnabled: false, localCameraStream: null });
    },

    setWatchingScreenShare: async (targetIdentity, watching) => {
      const session = get().activeSession;
      if (!session || session.context !== 'voice' || targetIdentity === session.identity) return;
      const data = new TextEncoder().encode(JSON.stringify({ type: 'screen-share-watch', targetUserId: targetIdentity, watching }));
      await session.room.localParticipant.publishData(data, { reliable: true, topic: WATCH_TOPIC }).catch(() => {});
    },

    startScreenShare: share.startScreenShare,
    stopScreenShare: share.stopScreenShare,
    startNativeScreenShare: share.startNativeScreenShare,
    startNativeDeviceShare: share.startNativeDeviceShare,

    cleanup: () => {
      get().leave();
      set({ capabilityByServer: {}, error: null, localCameraStream: null });
    },
  };
});

/** Applies the peer rules to every remote playback (after a change of the voice roster, volumes, deafen or blocks). */
export function refreshPeerPlayback(): void {
  const peers = mediaLinks.current().peerAudio();
  const output = outputDevice();
  for (const record of Object.values(useMediaCoreStore.getState().remoteTracks)) {
    record.audioPlayback?.update({
      volumePct: peerListenVolume(peers, record.participantId),
      muted: peerMuted(peers, record.participantId),
      outputDeviceId: output,
    });
  }
}

/** True when the voice session of `channelId` is the active one. */
export function isVoiceMediaActive(channelId: string): boolean {
  const session = useMediaCoreStore.getState().activeSession;
  if (!session || session.context !== 'voice') return false;
  return session.channelId === channelId || session.callId === channelId || session.key === sessionKey('voice', channelId);
}
