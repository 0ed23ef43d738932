import type { StoreApi } from 'zustand';
import { clearRejoinRecord } from '../realtime/rejoin';
import { useAuthStore } from '../auth/store';
import { useUIStore } from '../layout/store';
import { setSwitches } from '../media/switches';
import { theaterHooks } from './hooks';
import type { TheaterFields, TheaterState } from './model';
import { fieldsOf, idText, nextPlaybackState, theaterUserOf, theaterUsersOf, type TheaterUser } from './sync';

// The realm's theater events: the joined room's members, host, playback
// syncs, queue changes and reactions, and who is in every theater room of the
// realm (the sidebar).

type SetTheater = StoreApi<TheaterState>['setState'];
type GetTheater = StoreApi<TheaterState>['getState'];

type RoomHandlers =
  | 'handleUsers'
  | 'handleUserJoined'
  | 'handleUserLeft'
  | 'handleSync'
  | 'handleQueueUpdated'
  | 'handleHostChanged'
  | 'handleUserState'
  | 'handleRoomUsers'
  | 'handleReaction'
  | 'handleRoomsSnapshot';

/** The signed-in account's id as text, else null. */
export const ownUserId = (): string | null => {
  const id = (useAuthStore.getState().user as { id?: unknown } | null)?.id;
  return idText(id);
};

/** `map` with the entry of `channelId` set to `value`. */
export const withRoom = <T>(map: Record<string, T>, channelId: string, value: T): Record<string, T> => ({ ...map, [channelId]: value });

const replaceUser = (list: TheaterUser[], user: TheaterUser): TheaterUser[] => [...list.filter((u) => u.id !== user.id), user];

/** The store's handlers of the realm's theater events; `debug` writes the diagnostics log. */
export function roomHandlers(set: SetTheater, get: GetTheater, debug: (message: string) => void): Pick<TheaterState, RoomHandlers> {
  const hooks = () => theaterHooks.current();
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
}
