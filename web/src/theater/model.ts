import type { TheaterPlaybackState, TheaterQueueItem, TheaterUser } from './sync';

// The shape of the theater store.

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

export interface TheaterFields {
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

export interface TheaterActions {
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
