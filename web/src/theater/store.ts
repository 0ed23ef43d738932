import { create } from 'zustand';
import { createApi } from '../api';
import { EV } from '../realtime/events';
import { clearRejoinRecord, readRejoinRecord } from '../realtime/rejoin';
import { emitWithAck, getSocket } from '../realtime/socketRegistry';
import { realmInView } from '../realms/port';
import { useUIStore } from '../layout/store';
import { resetMicSwitches, setSwitches, showSwitches, switchesOf, takeMicrophone, toggleDeafen, type SwitchTerms } from '../media/switches';
import { theaterHooks } from './hooks';
import { THEATER_TEXTS, type TheaterFields, type TheaterState } from './model';
import { queueActions } from './queue';
import { ownUserId, roomHandlers, withRoom } from './rooms';
import { expectedPositionMs, fieldsOf, idText, playbackStateOf, queueOf, theaterUsersOf, type TheaterUser } from './sync';

export { theaterHooks } from './hooks';
export { THEATER_TEXTS, type TheaterState } from './model';

// The theater the user is in: its members, queue and playback state, the
// user's own microphone, camera and deafen switches, reactions and the
// diagnostics log; plus who is in every theater room of the realm (for the
// sidebar). A join goes through the realm socket, then the media room. The
// room events and the queue live beside it.

export const JOIN_ACK_TIMEOUT_MS = 10_000;
const REACTION_LIFETIME_MS = 4_000;
const MAX_REACTIONS = 50;
const MAX_DEBUG_EVENTS = 200;

const hooks = () => theaterHooks.current();

// ---------------------------------------------------------------- the store

/** A theater starts with the microphone off and undeafened (a join takes the deafen the room reports); its deafen leaves the mic switch alone. */
const THEATER_SWITCHES: SwitchTerms = { seed: () => ({ muted: true, deafened: false }), deafenMutes: false };
takeMicrophone('theater', THEATER_SWITCHES);

const initialFields = (): TheaterFields => ({
  activeChannelId: null,
  theaterServerUrl: null,
  theaterChannelName: null,
  theaterJoinedAt: null,
  users: [],
  roomUsersByChannel: {},
  roomStartedAtByChannel: {},
  hostUserIdByChannel: {},
  queue: [],
  state: null,
  mySkipVote: false,
  localCameraStream: null,
  cameraEnabled: false,
  micEnabled: !switchesOf('theater').muted,
  selfDeafened: switchesOf('theater').deafened,
  hostUserId: null,
  selfUserId: null,
  reactions: [],
  debugEvents: [],
  error: null,
  speakingByUser: {},
  joiningChannelIds: [],
});

/** The joined room's fields, cleared on leaving and when the media join fails (with `resetSwitches`). */
const JOINED_RESET: Partial<TheaterFields> = {
  activeChannelId: null,
  theaterServerUrl: null,
  theaterChannelName: null,
  theaterJoinedAt: null,
  users: [],
  queue: [],
  state: null,
  mySkipVote: false,
  localCameraStream: null,
  cameraEnabled: false,
  hostUserId: null,
  selfUserId: null,
  reactions: [],
  speakingByUser: {},
};

const resetSwitches = () => setSwitches('theater', THEATER_SWITCHES.seed());

const reactionTimers = new Set<ReturnType<typeof setTimeout>>();

const debugId = (now: number) => `${now}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;

export const useTheaterStore = create<TheaterState>()((set, get) => {
  const realm = () => get().theaterServerUrl ?? realmInView();
  const socket = () => getSocket(realm());
  const http = () => createApi(realm());
  const debug = (message: string) => get().addDebugEvent(message);
  const unmarkJoining = (channelId: string) => set((s) => ({ joiningChannelIds: s.joiningChannelIds.filter((id) => id !== channelId) }));

  const leave = (label: 'leave' | 'cleanup') => {
    const s = get();
    const channelId = s.activeChannelId;
    debug(`${label} channel=${channelId ?? '-'}`);
    if (channelId) {
      hooks().leaveMedia(channelId);
      unmarkJoining(channelId);
    }
    if (label === 'leave') {
      clearRejoinRecord('theater');
      const sock = socket();
      if (sock && channelId) sock.emit(EV.theaterLeave, { channelId });
    }
    for (const track of s.localCameraStream?.getTracks() ?? []) track.stop();
    for (const timer of reactionTimers) clearTimeout(timer);
    reactionTimers.clear();
    resetSwitches();
    // the other rooms of the realm stay known for the sidebar
    set((cur) => ({
      ...JOINED_RESET,
      error: null,
      joiningChannelIds: [],
      ...(channelId
        ? {
            roomUsersByChannel: withRoom(cur.roomUsersByChannel, channelId, []),
            roomStartedAtByChannel: withRoom(cur.roomStartedAtByChannel, channelId, null),
            hostUserIdByChannel: withRoom(cur.hostUserIdByChannel, channelId, null),
          }
        : {}),
    }));
  };

  return {
    ...initialFields(),

    joinTheater: async (channelId, channelName = null, serverUrl = null) => {
      debug(`join request channel=${channelId}`);
      const url = serverUrl ?? realmInView();
      const sock = getSocket(url);
      if (!url || !sock) return;
      hooks().leaveVoice();
      const s = get();
      if (s.activeChannelId && (s.activeChannelId !== channelId || s.theaterServerUrl !== url)) get().leaveTheater();
      set((cur) => ({ joiningChannelIds: [...cur.joiningChannelIds.filter((id) => id !== channelId), channelId], error: null }));
      const ack = fieldsOf(await emitWithAck(sock, EV.theaterJoin, { channelId }, JOIN_ACK_TIMEOUT_MS));
      if (ack.ok !== true) {
        unmarkJoining(channelId);
        const error = typeof ack.error === 'string' && ack.error !== '' ? ack.error : null;
        debug(`join failed channel=${channelId} error=${error ?? 'unknown'}`);
        set({ error: error ?? THEATER_TEXTS.joinFailed });
        const record = readRejoinRecord();
        if (record?.kind === 'theater' && record.channelId === channelId && record.serverUrl === url) {
          useUIStore.getState().setRealtimeReconnectPrompt({
            kind: 'theater',
            serverUrl: url,
            channelId,
            ...(record.channelName !== null ? { channelName: record.channelName } : {}),
          });
          clearRejoinRecord('theater');
        }
        return;
      }
      const users = theaterUsersOf(ack.users);
      const you = idText(ack.you);
      const self = users.find((u) => u.id === (you ?? ownUserId())) ?? null;
      const state = playbackStateOf(ack.state);
      const hostUserId = state?.host_user_id ?? null;
      takeMicrophone('theater', THEATER_SWITCHES, { muted: true, deafened: self?.deafened === true });
      set((cur) => ({
        activeChannelId: channelId,
        theaterServerUrl: url,
        theaterChannelName: channelName ?? null,
        theaterJoinedAt: Date.now(),
        users,
        roomUsersByChannel: withRoom(cur.roomUsersByChannel, channelId, users),
        roomStartedAtByChannel: withRoom(
          cur.roomStartedAtByChannel,
          channelId,
          typeof ack.startedAt === 'number' ? ack.startedAt : (cur.roomStartedAtByChannel[channelId] ?? null),
        ),
        hostUserIdByChannel: withRoom(cur.hostUserIdByChannel, channelId, hostUserId),
        queue: queueOf(ack.queue),
        state,
        selfUserId: you,
        cameraEnabled: false,
        hostUserId,
        error: null,
        mySkipVote: false,
      }));
      let joined: boolean;
      try {
        joined = await hooks().joinMedia({ serverUrl: url, channelId, muted: self?.muted ?? true, deafened: self?.deafened ?? false });
      } catch {
        joined = false;
      }
      unmarkJoining(channelId);
      if (get().activeChannelId !== channelId || get().theaterServerUrl !== url) return;
      if (!joined) {
        sock.emit(EV.theaterLeave, { channelId });
        resetSwitches();
        set((cur) => ({
          ...JOINED_RESET,
          roomUsersByChannel: withRoom(cur.roomUsersByChannel, channelId, []),
          roomStartedAtByChannel: withRoom(cur.roomStartedAtByChannel, channelId, null),
          hostUserIdByChannel: withRoom(cur.hostUserIdByChannel, channelId, null),
          error: THEATER_TEXTS.mediaUnavailable,
        }));
        debug(`join media unavailable channel=${channelId}`);
        return;
      }
      clearRejoinRecord('theater');
      useUIStore.getState().clearRealtimeReconnectPrompt();
      debug(`join ack channel=${channelId} livekit users=${users.length} host=${hostUserId ?? '-'} playing=${state?.playing ? '1' : '0'}`);
      hooks().playSound('voice-user-joined', 'soundVoiceUserJoined');
    },

    leaveTheater: () => leave('leave'),
    cleanup: () => leave('cleanup'),

    ...queueActions(set, get, http, socket),

    grantHost: (channelId, userId) => void socket()?.emit(EV.theaterHostGrant, { channelId, userId }),
    kickUser: (channelId, userId) => void socket()?.emit(EV.theaterKick, { channelId, userId }),
    sendReaction: (channelId, emoji) => void socket()?.emit(EV.theaterReaction, { channelId, emoji }),

    toggleCamera: async () => {
      const s = get();
      const channelId = s.activeChannelId;
      const sock = socket();
      if (s.cameraEnabled) {
        await hooks().stopCamera().catch(() => {});
        set({ cameraEnabled: false, localCameraStream: null });
        if (sock && channelId) sock.emit(EV.theaterCameraState, { channelId, cameraEnabled: false });
        return;
      }
      try {
        const stream = await hooks().startCamera();
        set({ cameraEnabled: true, localCameraStream: stream });
        if (sock && channelId) sock.emit(EV.theaterCameraState, { channelId, cameraEnabled: true });
      } catch (error) {
        console.error('[TheaterStore] Camera error:', error);
      }
    },

    toggleMic: async () => {
      const s = get();
      const channelId = s.activeChannelId;
      if (!channelId) return;
      const on = !s.micEnabled;
      hooks().playSound(on ? 'voice-unmute' : 'voice-mute', on ? 'soundVoiceUnmute' : 'soundVoiceMute');
      // switching on unmutes the room (unless deafened)
      await hooks()
        .setMicrophoneMuted(!on || s.selfDeafened)
        .catch(() => {});
      const selfId = s.selfUserId ?? ownUserId();
      const patch = (u: TheaterUser) => (u.id === selfId ? { ...u, micEnabled: on, muted: !on } : u);
      setSwitches('theater', { muted: !on });
      set((cur) => ({
        users: cur.users.map(patch),
        roomUsersByChannel: withRoom(cur.roomUsersByChannel, channelId, (cur.roomUsersByChannel[channelId] ?? []).map(patch)),
      }));
      socket()?.emit(EV.theaterMicState, { channelId, micEnabled: on });
    },

    toggleDeafen: () => {
      const s = get();
      const channelId = s.activeChannelId;
      if (!channelId) return;
      const on = toggleDeafen('theater').deafened;
      hooks().setDeafened(on);
      void hooks()
        .setMicrophoneMuted(on || !s.micEnabled)
        .catch(() => {});
      const selfId = s.selfUserId ?? ownUserId();
      const patch = (u: TheaterUser) => (u.id === selfId ? { ...u, deafened: on, muted: on || !s.micEnabled } : u);
      set((cur) => ({
        users: cur.users.map(patch),
        roomUsersByChannel: withRoom(cur.roomUsersByChannel, channelId, (cur.roomUsersByChannel[channelId] ?? []).map(patch)),
      }));
      hooks().playSound(on ? 'voice-deafen' : 'voice-undeafen', on ? 'soundVoiceDeafen' : 'soundVoiceUndeafen');
      socket()?.emit(EV.theaterDeafenState, { channelId, deafened: on });
    },

    computeExpectedPositionMs: () => expectedPositionMs(get().state, Date.now()),

    addReaction: (reaction) => {
      set((s) => ({ reactions: [...s.reactions, reaction].slice(-MAX_REACTIONS) }));
      const timer = setTimeout(() => {
        reactionTimers.delete(timer);
        set((s) => ({ reactions: s.reactions.filter((r) => r !== reaction) }));
      }, REACTION_LIFETIME_MS);
      reactionTimers.add(timer);
    },

    setSpeaking: (userId, speaking) =>
      set((s) => (s.speakingByUser[userId] === speaking ? s : { speakingByUser: { ...s.speakingByUser, [userId]: speaking } })),

    addDebugEvent: (message) => {
      const at = Date.now();
      set((s) => ({ debugEvents: [...s.debugEvents, { id: debugId(at), at, message }].slice(-MAX_DEBUG_EVENTS) }));
    },

    clearDebugEvents: () => set({ debugEvents: [] }),

    ...roomHandlers(set, get, debug),

  };
});

// the theater's switches as the store shows them
showSwitches('theater', (own) => useTheaterStore.setState({ micEnabled: !own.muted, selfDeafened: own.deafened }));

/** The joined theater for the real-time layer (rejoin and unload), or null. */
export function theaterChannelRef(): { serverUrl: string; channelId: string; channelName: string | null } | null {
  const s = useTheaterStore.getState();
  if (!s.activeChannelId || !s.theaterServerUrl) return null;
  return { serverUrl: s.theaterServerUrl, channelId: s.activeChannelId, channelName: s.theaterChannelName };
}

/** Back to the first state (tests). */
export function resetTheaterStore(): void {
  for (const timer of reactionTimers) clearTimeout(timer);
  reactionTimers.clear();
  resetMicSwitches('theater');
  useTheaterStore.setState(initialFields());
}

/** The token the realm's HTTP client sends to `serverUrl` (for addresses a `<video>` loads itself). */
export function realmTokenOf(serverUrl: string | null): string | null {
  const header = createApi(serverUrl).defaults.headers.Authorization;
  return typeof header === 'string' && header.startsWith('Bearer ') ? header.slice('Bearer '.length) : null;
}
