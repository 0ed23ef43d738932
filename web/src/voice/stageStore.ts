import { create } from 'zustand';
import type { RemoteTrack, RemoteTrackPublication } from 'livekit-client';

// What the voice channel's stage remembers while the user is in voice: the
// remote streams chosen to watch, the stream on the stage ("local-screen" is
// the user's own share) and the audio volume of each stream.

export const LOCAL_SCREEN_ID = 'local-screen';

export interface StageStream {
  id: string;
  stream: MediaStream;
  title: string;
  isRemote: boolean;
  /** the sharer's name (remote streams) */
  sharerName: string;
  liveKitVideoTrack: RemoteTrack | MediaStreamTrack | null;
  remotePublication: RemoteTrackPublication | null;
  audioStatus: { mode: string; label: string; available: boolean };
  videoTarget: { height: number; fps: number } | null;
  viewers: Array<{ id: string; username: string; avatarUrl: string | null }>;
}

type Update<T> = T | ((previous: T) => T);

interface VoiceStageState {
  joinedRemoteStreamIds: string[];
  selectedStageStreamId: string | null;
  streamAudioVolumeById: Record<string, number>;
  setJoinedRemoteStreamIds: (next: Update<string[]>) => void;
  setSelectedStageStreamId: (next: Update<string | null>) => void;
  setStreamAudioVolume: (streamId: string, percentage: number) => void;
  clearVoiceStage: () => void;
}

const initial = () => ({ joinedRemoteStreamIds: [] as string[], selectedStageStreamId: null as string | null, streamAudioVolumeById: {} as Record<string, number> });

/** A stream's audio volume 0..100: a stored finite value, else 100. */
export function streamVolumeOf(volumes: Record<string, number>, streamId: string): number {
  const v = Object.hasOwn(volumes, streamId) ? volumes[streamId] : 100;
  return Number.isFinite(v) ? v : 100;
}

export const useVoiceStageStore = create<VoiceStageState>()((set) => ({
  ...initial(),
  setJoinedRemoteStreamIds: (next) =>
    set((s) => {
      const list = typeof next === 'function' ? next(s.joinedRemoteStreamIds) : next;
      return { joinedRemoteStreamIds: [...new Set(list)] };
    }),
  setSelectedStageStreamId: (next) => set((s) => ({ selectedStageStreamId: typeof next === 'function' ? next(s.selectedStageStreamId) : next })),
  setStreamAudioVolume: (streamId, percentage) =>
    set((s) => ({ streamAudioVolumeById: { ...s.streamAudioVolumeById, [streamId]: Number.isFinite(percentage) ? Math.min(100, Math.max(0, Math.round(percentage))) : 100 } })),
  clearVoiceStage: () => set(initial()),
}));
