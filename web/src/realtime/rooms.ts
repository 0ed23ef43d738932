import { createHookSlots } from '../lib/hookSlots';

// What the real-time layer needs from the voice, theater and bot features,
// which the wiring root (app/wiring/) plugs in here. Until then nobody is in
// a room, and the connection code does nothing for rooms.

export interface RoomChannel {
  serverUrl: string;
  channelId: string;
  channelName: string | null;
}

export interface RealtimeRoomHooks {
  /** The active or pending voice channel. */
  voiceChannel: () => (RoomChannel & { pending: boolean }) | null;
  theaterChannel: () => RoomChannel | null;
  joinVoice: (serverUrl: string, channelId: string, channelName: string | null) => void;
  joinTheater: (serverUrl: string, channelId: string, channelName: string | null) => void;
  /** Cleans up voice after the connection dropped. */
  cleanupVoice: () => void;
  cleanupTheater: () => void;
  /** The "voice:rooms:get" and "theater:rooms:get" snapshots. */
  voiceRooms: (serverUrl: string, rooms: unknown) => void;
  theaterRooms: (serverUrl: string, rooms: unknown) => void;
  /** The active channel and thread of the realm in view (for "channel:join" and "thread:join"). */
  activeChannelId: () => string | null;
  activeThreadId: () => string | null;
  /** Reloads bot commands and bot conversations after a real connect. */
  reloadBots: (serverUrl: string) => void;
  /** The realm's bot commands changed ("bots:commands_updated"). */
  botCommandsUpdated: (serverUrl: string) => void;
  /** "bot:ephemeral", "bot:dm" and "interaction:failed" of the realm in view. */
  botEvent: (serverUrl: string, event: string, payload: unknown) => void;
}

const NONE: RealtimeRoomHooks = {
  voiceChannel: () => null,
  theaterChannel: () => null,
  joinVoice: () => {},
  joinTheater: () => {},
  cleanupVoice: () => {},
  cleanupTheater: () => {},
  voiceRooms: () => {},
  theaterRooms: () => {},
  activeChannelId: () => null,
  activeThreadId: () => null,
  reloadBots: () => {},
  botCommandsUpdated: () => {},
  botEvent: () => {},
};

export const roomHooks = createHookSlots<RealtimeRoomHooks>(NONE);

/** Plugs in (part of) the room hooks; the undo takes back only these, whoever plugged in since. */
export const setRealtimeRoomHooks = (next: Partial<RealtimeRoomHooks>): (() => void) => roomHooks.install(next);

/** Calls a hook; a failing feature never breaks the connection code. */
export function room<K extends keyof RealtimeRoomHooks>(
  name: K,
  ...args: Parameters<RealtimeRoomHooks[K]>
): ReturnType<RealtimeRoomHooks[K]> | null {
  try {
    return (roomHooks.current()[name] as (...a: unknown[]) => ReturnType<RealtimeRoomHooks[K]>)(...args);
  } catch {
    return null;
  }
}
