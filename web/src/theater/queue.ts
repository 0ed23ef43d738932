import type { StoreApi } from 'zustand';
import type { createApi } from '../api';
import { EV } from '../realtime/events';
import type { getSocket } from '../realtime/socketRegistry';
import { THEATER_TEXTS, type TheaterState } from './model';
import { queueOf } from './sync';

// The theater's queue and playback controls: the queue over the realm's HTTP
// API (add, remove, vote, skip) and the host's play, pause and seek on its
// socket.

type QueueActions = 'fetchQueue' | 'addToQueue' | 'removeFromQueue' | 'control' | 'skipCurrent' | 'castSkipVote' | 'voteQueue';

/** The store's queue and control actions, on the joined realm's HTTP client and socket. */
export function queueActions(
  set: StoreApi<TheaterState>['setState'],
  get: StoreApi<TheaterState>['getState'],
  http: () => ReturnType<typeof createApi>,
  socket: () => ReturnType<typeof getSocket>,
): Pick<TheaterState, QueueActions> {
  return {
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
  };
}
