import type { StoreApi } from 'zustand';
import { idsOf, payloadOf, secondsToMs, text, usersOf, voiceUserOf, withEntry } from './records';
import type { VoiceState } from './fields';

// Who is in the realm's voice channels: the joined channel's members as they
// come and go, and the counts, members, start times and live sharers of every
// room (the sidebar).

type SetVoice = StoreApi<VoiceState>['setState'];
type GetVoice = StoreApi<VoiceState>['getState'];

type RosterHandlers = 'handleUserJoined' | 'handleUserLeft' | 'handleRoomCount' | 'handleRoomSync' | 'handleRoomsSnapshot' | 'handleLiveSync';

/** Records when a room's call started (seconds from the realm), or forgets it when the room emptied. */
export function startedAtSetter(set: SetVoice): (channelId: string, present: boolean, startedAt: unknown) => void {
  return (channelId: string, present: boolean, startedAt: unknown) => {
    const ms = secondsToMs(startedAt);
    if (present && ms !== null) set((s) => ({ voiceRoomStartedAt: { ...s.voiceRoomStartedAt, [channelId]: ms } }));
    else if (!present || startedAt === null) set((s) => ({ voiceRoomStartedAt: withEntry(s.voiceRoomStartedAt, channelId, undefined) }));
  };
}

/** The store's handlers of room events; `refreshPeers` brings playback up to the joined channel's members. */
export function rosterHandlers(set: SetVoice, get: GetVoice, refreshPeers: () => void): Pick<VoiceState, RosterHandlers> {
  const setStartedAt = startedAtSetter(set);
  return {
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
  };
}
