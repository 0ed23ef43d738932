import { useMemo } from 'react';
import type { RemoteTrackRecord } from '../../media/session';
import { groupRemoteShares, sharerName, type ScreenRecordLike } from '../../voice/stageRules';
import { LOCAL_SCREEN_ID, useVoiceStageStore, type StageStream } from '../../voice/stageStore';
import { useSettingsStore } from '../../settings/store';
import { useVoiceStore } from '../../voice/store';
import { shallowEqual, useMediaCore } from './useMedia';

// The streams of the voice channel the user is in: the remote shares (only
// while the channel's voice media is active) and the user's own share.

interface ShareRecord extends ScreenRecordLike {
  record: RemoteTrackRecord;
}

const EMPTY: Record<string, RemoteTrackRecord> = {};

// one MediaStream per set of tracks (by its video track), so the views keep their elements
const streamCache = new WeakMap<MediaStreamTrack, { key: string; stream: MediaStream }>();
function streamOf(tracks: MediaStreamTrack[]): MediaStream {
  const key = tracks.map((t) => t.id).join('+');
  const held = streamCache.get(tracks[0]);
  if (held?.key === key) return held.stream;
  const stream = new MediaStream(tracks);
  streamCache.set(tracks[0], { key, stream });
  return stream;
}
const NO_VIEWERS: Record<string, string[]> = {};

/** The own share's target from the share settings ("1080p" or 1080, and a frame rate). */
function ownTarget(resolution: unknown, fps: unknown): { height: number; fps: number } | null {
  const h = typeof resolution === 'number' ? resolution : typeof resolution === 'string' ? Number.parseInt(resolution, 10) : Number.NaN;
  const f = typeof fps === 'number' ? fps : typeof fps === 'string' ? Number.parseInt(fps, 10) : Number.NaN;
  return Number.isFinite(h) && h > 0 && Number.isFinite(f) && f > 0 ? { height: h, fps: f } : null;
}

export interface StageStreams {
  /** every stream: the own share first, then the live remote shares */
  all: StageStream[];
  /** the remote shares by sharer id */
  remoteIds: string[];
  /** the streams that can be on the stage: the own share and the watched remote shares */
  onStage: StageStream[];
  /** the stream on the stage */
  selected: StageStream | null;
  /** watched ids whose stream is missing */
  reconnecting: string[];
  /** sharer id → viewer ids */
  viewersByUser: Record<string, string[]>;
}

export function useStageStreams(channelId: string | null, mediaActive: boolean): StageStreams {
  const records = useMediaCore((s) => (mediaActive ? s.remoteTracks : EMPTY), EMPTY);
  const identity = useMediaCore((s) => s.activeSession?.identity ?? null, null);
  const participants = useMediaCore((s) => s.participants, {}, shallowEqual);
  const localShare = useMediaCore((s) => (s.isScreenShareEnabled ? s.localScreenShareStream : null), null);
  const viewersByUser = useMediaCore((s) => (mediaActive ? s.screenShareViewersByUser : NO_VIEWERS), NO_VIEWERS);
  const users = useVoiceStore((s) => s.users);
  const selfId = useVoiceStore((s) => s.selfVoiceUserId);
  const sharing = useVoiceStore((s) => s.isSharing && s.activeChannelId === channelId);
  const screenStream = useVoiceStore((s) => s.screenStream);
  const watched = useVoiceStageStore((s) => s.joinedRemoteStreamIds);
  const selectedId = useVoiceStageStore((s) => s.selectedStageStreamId);
  const resolution = useSettingsStore((s) => s.screenshareResolution);
  const fps = useSettingsStore((s) => s.screenshareFps);
  return useMemo(() => {
    const shareRecords: ShareRecord[] = Object.values(records).map((r) => ({
      participantId: r.participantId,
      source: r.source,
      kind: r.kind,
      subscribedAt: r.subscribedAt,
      track: r.remoteTrack.mediaStreamTrack,
      record: r,
    }));
    const groups = groupRemoteShares(shareRecords, identity ?? selfId, watched);
    const remote: StageStream[] = groups.map((g) => {
      const voiceName = Object.hasOwn(users, g.id) ? users[g.id].username : null;
      const name = sharerName(g.id, voiceName, Object.hasOwn(participants, g.id) ? participants[g.id].name : null);
      const stream = streamOf(g.audio ? [g.video.track, g.audio.track] : [g.video.track]);
      const status = g.audio?.record.screenShareAudioStatus;
      return {
        id: g.id,
        stream,
        title: `${name}'s Screen`,
        sharerName: name,
        isRemote: true,
        liveKitVideoTrack: g.video.record.remoteTrack,
        remotePublication: g.video.record.remotePublication ?? null,
        audioStatus: status ? { mode: status.mode, label: status.label, available: true } : g.audio ? { mode: 'system', label: 'System audio', available: true } : { mode: 'none', label: 'No audio', available: false },
        videoTarget: g.video.record.screenShareVideoTarget ?? null,
        viewers: [],
      };
    });
    const all: StageStream[] = [];
    const ownStream = localShare ?? (sharing ? screenStream : null);
    if (ownStream) {
      const self = identity ?? selfId ?? '';
      const ownViewers = (Object.hasOwn(viewersByUser, self) ? viewersByUser[self] : []).map((id) => ({
        id,
        username: Object.hasOwn(users, id) ? users[id].username : id,
        avatarUrl: Object.hasOwn(users, id) ? users[id].avatar : null,
      }));
      const hasAudio = ownStream.getAudioTracks().length > 0;
      all.push({
        id: LOCAL_SCREEN_ID,
        stream: ownStream,
        title: 'Your Screen',
        sharerName: 'You',
        isRemote: false,
        // a share published through the media session has its local track; a local capture has none
        liveKitVideoTrack: localShare ? (localShare.getVideoTracks()[0] ?? null) : null,
        remotePublication: null,
        audioStatus: hasAudio ? { mode: 'system', label: 'System audio', available: true } : { mode: 'none', label: 'No audio', available: false },
        videoTarget: ownTarget(resolution, fps),
        viewers: ownViewers,
      });
    }
    all.push(...remote);
    const remoteIds = remote.map((r) => r.id);
    const onStage = all.filter((s) => !s.isRemote || watched.includes(s.id));
    const selected = onStage.find((s) => s.id === selectedId) ?? onStage[0] ?? null;
    const reconnecting = watched.filter((id) => !remoteIds.includes(id));
    return { all, remoteIds, onStage, selected, reconnecting, viewersByUser };
  }, [records, identity, selfId, participants, localShare, sharing, screenStream, viewersByUser, users, watched, selectedId, resolution, fps]);
}
