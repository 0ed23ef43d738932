import { create } from 'zustand';
import { createApi } from '../api';
import { createHookSlots } from '../lib/hookSlots';
import { EV } from '../realtime/events';
import { clearRejoinRecord, readRejoinRecord } from '../realtime/rejoin';
import { emitWithAck, getSocket } from '../realtime/socketRegistry';
import { useAuthStore } from '../auth/store';
import { realmInView } from '../realms/port';
import { useUIStore } from '../layout/store';
import { resetMicSwitches, setSwitches, showSwitches, switchesOf, takeMicrophone, toggleDeafen, type SwitchTerms } from '../media/switches';
import {
  expectedPositionMs,
  fieldsOf,
  idText,
  nextPlaybackState,
  playbackStateOf,
  queueOf,
  theaterUserOf,
  theaterUsersOf,
  type TheaterPlaybackState,
  type TheaterQueueItem,
  type TheaterUser,
} from './sync';

// The theater the user is in: its members, queue and playback state, the
// user's own microphone, camera and deafen switches, reactions and the
// diagnostics log; plus who is in every theater room of the realm (for the
// sidebar). A join goes through the realm socket, then the media room.

export interface TheaterReaction {
  id: string;
  userId: string;
  emoji: string;
  at: number;
}

export interface TheaterDebugEvent {
  id: string;
  at: number;
  message: string;
}

interface TheaterFields {
  activeChannelId: string | null;
  theaterServerUrl: string | null;
  theaterChannelName: string | null;
  theaterJoinedAt: number | null;
  users: TheaterUser[];
  roomUsersByChannel: Record<string, TheaterUser[]>;
  roomStartedAtByChannel: Record<string, number | null>;
  hostUserIdByChannel: Record<string, string | null>;
  queue: TheaterQueueItem[];
  state: TheaterPlaybackState | null;
  mySkipVote: boolean;
  localCameraStream: MediaStream | null;
  cameraEnabled: boolean;
  micEnabled: boolean;
  selfDeafened: boolean;
  hostUserId: string | null;
  selfUserId: string | null;
  reactions: TheaterReaction[];
  debugEvents: TheaterDebugEvent[];
  error: string | null;
  speakingByUser: Record<string, boolean>;
  /** channels between the join request and the end of the media join */
  joiningChannelIds: string[];
}

export interface TheaterControl {
  playing?: boolean;
  positionMs?: number;
  durationMs?: number;
  currentItemId?: string | null;
}

interface TheaterActions {
  joinTheater: (channelId: string, channelName?: string | null, serverUrl?: string | null) => Promise<void>;
  leaveTheater: () => void;
  cleanup: () => void;
  fetchQueue: (channelId: string) => Promise<void>;
  addToQueue: (channelId: string, url: string) => Promise<void>;
  removeFromQueue: (channelId: string, itemId: string) => Promise<void>;
  control: (channelId: string, change: TheaterControl) => void;
  skipCurrent: (channelId: string) => Promise<void>;
  castSkipVote: (channelId: string) => Promise<void>;
  voteQueue: (channelId: string, itemId: string, up: boolean) => Promise<void>;
  grantHost: (channelId: string, userId: string) => void;
  kickUser: (channelId: string, userId: string) => void;
  sendReaction: (channelId: string, emoji: string) => void;
  toggleCamera: () => Promise<void>;
  toggleMic: () => Promise<void>;
  toggleDeafen: () => void;
  computeExpectedPositionMs: () => number;
  addReaction: (reaction: TheaterReaction) => void;
  setSpeaking: (userId: string, speaking: boolean) => void;
  addDebugEvent: (message: string) => void;
  clearDebugEvents: () => void;
  handleUsers: (payload: unknown) => void;
  handleUserJoined: (payload: unknown) => void;
  handleUserLeft: (payload: unknown) => void;
  handleSync: (payload: unknown) => void;
  handleQueueUpdated: (payload: unknown) => void;
  handleHostChanged: (payload: unknown) => void;
  handleUserState: (payload: unknown) => void;
  handleRoomUsers: (payload: unknown) => void;
  handleReaction: (payload: unknown) => void;
  handleRoomsSnapshot: (rooms: unknown) => void;
}

export type TheaterState = TheaterFields & TheaterActions;

export const THEATER_TEXTS = {
  joinFailed: 'Failed to join theater',
  mediaUnavailable: 'LiveKit media is unavailable for this theater.',
  addFailed: 'Failed to add to queue',
} as const;

export const JOIN_ACK_TIMEOUT_MS = 10_000;
const REACTION_LIFETIME_MS = 4_000;
const MAX_REACTIONS = 50;
const MAX_DEBUG_EVENTS = 200;

// ---------------------------------------------------------------- what other features fill in

export interface TheaterHooks {
  /** Leaves voice when a voice channel is joined or being joined (the voice feature). */
  leaveVoice: () => void;
  /** Joins the media room; answers whether it connected (the voice feature's media session). */
  joinMedia: (options: { serverUrl: string; channelId: string; muted: boolean; deafened: boolean }) => Promise<boolean>;
  leaveMedia: (channelId: string) => void;
  setMicrophoneMuted: (muted: boolean) => Promise<void>;
  setDeafened: (deafened: boolean) => void;
  /** Starts the camera and answers its stream. */
  startCamera: () => Promise<MediaStream | null>;
  stopCamera: () => Promise<void>;
  /** Plays a sound of the sound table under its switch and volume key (the sound feature). */
  playSound: (name: string, settingKey: string) => void;
}

export const theaterHooks = createHookSlots<TheaterHooks>({
  leaveVoice: () => {},
  joinMedia: async () => false,
  leaveMedia: () => {},
  setMicrophoneMuted: async () => {},
  setDeafened: () => {},
  startCamera: async () => null,
  stopCamera: async () => {},
  playSound: () => {},
});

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

const ownUserId = (): string | null => {
  const id = (useAuthStore.getState().user as { id?: unknown } | null)?.id;
  return idText(id);
};

const withRoom = <T>(map: Record<string, T>, channelId: string, value: T): Record<string, T> => ({ ...map, [channelId]: value });

const replaceUser = (list: TheaterUser[], user: TheaterUser): TheaterUser[] => [...list.filter((u) => u.id !== user.id), user];

export const useTheaterStore = create<TheaterState>()((set, get) => {
  const realm = () => get().theaterServerUrl ?? realmInView();
  const socket = () => getSocket(realm());
  const http = () => createApi(realm());
  const debug = (message: string) => get().addDebugEvent(message);
  const isJoined = (payload: Record<string, unknown>): string | null => {
    const channelId = idText(payload.channelId ?? payload.channel_id);
    return channelId !== null && channelId === get().activeChannelId ? channelId : null;
  };
  /** Syncs and reactions may come without a channel: those are the joined room's; one naming another is ignored. */
  const forJoined = (payload: Record<string, unknown>): string | null => {
    const named = payload.channelId ?? payload.channel_id;
    const active = get().activeChannelId;
    if (named === undefined || named === null) return active;
    return isJoined(payload);
  };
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

  /** The user list of a room changed: the room map, and for the joined room its users (and own deafen). */
  const applyRoomUsers = (channelId: string, users: TheaterUser[], startedAt: unknown) => {
    const s0 = get();
    if (channelId === s0.activeChannelId) {
      const self = users.find((u) => u.id === (s0.selfUserId ?? ownUserId()));
      if (self) setSwitches('theater', { deafened: self.deafened });
    }
    set((s) => {
      const next: Partial<TheaterFields> = {
        roomUsersByChannel: withRoom(s.roomUsersByChannel, channelId, users),
        roomStartedAtByChannel: withRoom(
          s.roomStartedAtByChannel,
          channelId,
          typeof startedAt === 'number' && Number.isFinite(startedAt) ? startedAt : (s.roomStartedAtByChannel[channelId] ?? null),
        ),
      };
      if (channelId === s.activeChannelId) next.users = users;
      return next;
    });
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

    fetchQueue: async (channelId) => {
      try {
        const { data } = await http().get(`/api/theater/${encodeURIComponent(channelId)}/queue`);
        if (get().activeChannelId === channelId) set({ queue: queueOf(data) });
      } catch {
        // the queue stays as it was
      }
    },

    addToQueue: async (channelId, url) => {
      try {
        await http().post(`/api/theater/${encodeURIComponent(channelId)}/queue`, { url });
      } catch (error) {
        const reply = (error as { response?: { data?: { error?: unknown } } })?.response?.data?.error;
        throw new Error(typeof reply === 'string' && reply !== '' ? reply : THEATER_TEXTS.addFailed, { cause: error });
      }
    },

    removeFromQueue: async (channelId, itemId) => {
      await http().delete(`/api/theater/${encodeURIComponent(channelId)}/queue/${encodeURIComponent(itemId)}`);
    },

    control: (channelId, change) => {
      const payload: Record<string, unknown> = { channelId };
      for (const key of ['playing', 'positionMs', 'durationMs', 'currentItemId'] as const) {
        if (change[key] !== undefined) payload[key] = change[key];
      }
      socket()?.emit(EV.theaterState, payload);
    },

    skipCurrent: async (channelId) => {
      await http().post(`/api/theater/${encodeURIComponent(channelId)}/skip`);
    },

    castSkipVote: async (channelId) => {
      await http().post(`/api/theater/${encodeURIComponent(channelId)}/skip-vote`);
      set({ mySkipVote: true });
    },

    voteQueue: async (channelId, itemId, up) => {
      const path = `/api/theater/${encodeURIComponent(channelId)}/queue/${encodeURIComponent(itemId)}/vote`;
      if (up) await http().post(path);
      else await http().delete(path);
    },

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

    handleUsers: (payload) => {
      const p = fieldsOf(payload);
      const channelId = isJoined(p);
      if (!channelId) return;
      const you = idText(p.you);
      if (you) set({ selfUserId: you });
      applyRoomUsers(channelId, theaterUsersOf(p.users), p.startedAt);
      clearRejoinRecord('theater');
      useUIStore.getState().clearRealtimeReconnectPrompt();
    },

    handleUserJoined: (payload) => {
      const p = fieldsOf(payload);
      const channelId = isJoined(p);
      const user = theaterUserOf(p.user);
      if (!channelId || !user) return;
      set((s) => ({
        users: replaceUser(s.users, user),
        roomUsersByChannel: withRoom(s.roomUsersByChannel, channelId, replaceUser(s.roomUsersByChannel[channelId] ?? [], user)),
      }));
      // one chime for one's own join, from the join itself
      if (user.id !== (get().selfUserId ?? ownUserId())) hooks().playSound('voice-user-joined', 'soundVoiceUserJoined');
    },

    handleUserLeft: (payload) => {
      const p = fieldsOf(payload);
      const channelId = isJoined(p);
      const userId = idText(p.userId);
      if (!channelId || !userId) return;
      set((s) => ({
        users: s.users.filter((u) => u.id !== userId),
        roomUsersByChannel: withRoom(s.roomUsersByChannel, channelId, (s.roomUsersByChannel[channelId] ?? []).filter((u) => u.id !== userId)),
      }));
      if (userId !== (get().selfUserId ?? ownUserId())) hooks().playSound('voice-user-left', 'soundVoiceUserLeft');
    },

    handleSync: (payload) => {
      const p = fieldsOf(payload);
      const channelId = forJoined(p);
      if (!channelId) return;
      const previous = get().state;
      const state = nextPlaybackState(previous, p, channelId, Date.now());
      set((s) => ({
        state,
        hostUserId: state.host_user_id,
        hostUserIdByChannel: withRoom(s.hostUserIdByChannel, channelId, state.host_user_id),
        // a vote was for the item it was cast on
        ...(previous?.current_item_id !== state.current_item_id ? { mySkipVote: false } : {}),
      }));
      debug(
        `sync channel=${channelId} playing=${state.playing ? '1' : '0'} positionMs=${state.position_ms} durationMs=${state.duration_ms} item=${state.current_item_id ?? '-'} updatedAt=${state.updated_at}`,
      );
    },

    handleQueueUpdated: (payload) => {
      const channelId = isJoined(fieldsOf(payload));
      if (channelId) void get().fetchQueue(channelId);
    },

    handleHostChanged: (payload) => {
      const p = fieldsOf(payload);
      const channelId = isJoined(p);
      if (!channelId) return;
      const host = idText(p.hostUserId);
      set((s) => ({ hostUserId: host, hostUserIdByChannel: withRoom(s.hostUserIdByChannel, channelId, host) }));
      debug(`host changed channel=${channelId} host=${host ?? '-'}`);
    },

    handleUserState: (payload) => {
      const p = fieldsOf(payload);
      const channelId = isJoined(p);
      const userId = idText(p.userId);
      if (!channelId || !userId) return;
      const change: Partial<TheaterUser> = {};
      for (const key of ['cameraEnabled', 'micEnabled', 'deafened', 'muted'] as const) {
        if (typeof p[key] === 'boolean') change[key] = p[key];
      }
      const patch = (u: TheaterUser) => (u.id === userId ? { ...u, ...change } : u);
      if (userId === (get().selfUserId ?? ownUserId()) && typeof change.deafened === 'boolean') setSwitches('theater', { deafened: change.deafened });
      set((s) => ({
        users: s.users.map(patch),
        roomUsersByChannel: withRoom(s.roomUsersByChannel, channelId, (s.roomUsersByChannel[channelId] ?? []).map(patch)),
      }));
    },

    handleRoomUsers: (payload) => {
      const p = fieldsOf(payload);
      const channelId = idText(p.channelId);
      if (channelId) applyRoomUsers(channelId, theaterUsersOf(p.users), p.startedAt);
    },

    handleReaction: (payload) => {
      const p = fieldsOf(payload);
      if (!forJoined(p)) return;
      const userId = idText(p.userId);
      const emoji = typeof p.emoji === 'string' ? p.emoji : null;
      const at = typeof p.at === 'number' && Number.isFinite(p.at) ? p.at : Date.now();
      if (!userId || !emoji) return;
      get().addReaction({ id: `${userId}-${at}`, userId, emoji, at });
    },

    handleRoomsSnapshot: (rooms) => {
      const list = Array.isArray(rooms) ? rooms.map(fieldsOf) : [];
      set((s) => {
        const users: Record<string, TheaterUser[]> = {};
        const startedAt: Record<string, number | null> = {};
        const hosts: Record<string, string | null> = {};
        for (const room of list) {
          const channelId = idText(room.channelId);
          if (!channelId) continue;
          users[channelId] = theaterUsersOf(room.users);
          startedAt[channelId] = typeof room.startedAt === 'number' && Number.isFinite(room.startedAt) ? room.startedAt : null;
          hosts[channelId] = Object.hasOwn(s.hostUserIdByChannel, channelId) ? (s.hostUserIdByChannel[channelId] ?? null) : null;
        }
        return { roomUsersByChannel: users, roomStartedAtByChannel: startedAt, hostUserIdByChannel: hosts };
      });
    },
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
