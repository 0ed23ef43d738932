import { useEffect, useRef, useState, type ReactNode } from 'react';
import { resolveCentralMediaUrl } from '../../api';
import { own } from '../../lib/own';
import { hasChannelPermission, PERMISSIONS } from '../../permissions';
import { getSocket } from '../../realtime/socketRegistry';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { useUIStore } from '../../layout/store';
import { galleryColumns, sharerName, tileBadge, type TileBadge } from '../../voice/stageRules';
import { useVoiceStageStore, type StageStream } from '../../voice/stageStore';
import { useVoiceStore, type VoiceUser } from '../../voice/store';
import { Avatar } from '../people';
import { ListenVolumePopover, type VolumeTarget } from './ListenVolumePopover';
import { ScreenShareViewer } from './ScreenShareViewer';
import { LocalShareViewer } from './LocalShareViewer';
import { SecondaryStreamAudio } from './SecondaryStreamAudio';
import { useLocalSpeaking } from './useLocalSpeaking';
import { shallowEqual, useMediaCore, useVoiceMediaActive } from './useMedia';
import { useStageStreams } from './useStageStreams';
import { showVideo } from '../../voice/showVideo';

// The page of a voice channel: who is in it (tiles with speaking rings and
// one badge each), the join button, the voice store's notice and error, the
// screen shares with the stream list and the watch cards, and the voice chat
// beside it.

export interface VoiceStageProps {
  channel: { id: string; name: string; effective_permissions?: unknown };
  realmUrl: string | null;
  /** the channel's message list and composer, from the chat area */
  chat: ReactNode;
}

const EMPTY_USERS: VoiceUser[] = [];
const EMPTY_IDS: string[] = [];
const BADGE_CLASS: Record<TileBadge, string> = {
  Live: 'bg-danger-fill text-white',
  Watching: 'bg-accent-fill text-white',
  Deafened: 'bg-yellow-500 text-black',
  Muted: 'bg-red-600 text-white',
  Connected: 'bg-green-700 text-white',
  Connecting: 'bg-bg-hover text-text-hint',
};

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    setWidth(el.clientWidth);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

export function VoiceStage({ channel, realmUrl, chat }: VoiceStageProps) {
  const inChannel = useVoiceStore((s) => s.activeChannelId === channel.id);
  const joining = useVoiceStore((s) => s.pendingChannelId === channel.id);
  const notice = useVoiceStore((s) => s.notice);
  const error = useVoiceStore((s) => s.error);
  const chatOpen = useUIStore((s) => s.voiceChatOpen);
  const mediaActive = useVoiceMediaActive(inChannel ? channel.id : null);
  const user = useAuthStore((s) => s.user) as { permissions?: unknown; accountType?: string } | null;
  const isCentral = user?.accountType === 'central';
  const canConnect = hasChannelPermission(user?.permissions as never, channel.effective_permissions as never, PERMISSIONS.CONNECT_TO_VOICE);
  useLocalSpeaking(inChannel);

  // the listen volumes of a central account live on the central server
  useEffect(() => {
    if (isCentral) void useVoiceStore.getState().loadCentralPeerVolumes();
  }, [isCentral]);

  return (
    <div className="flex min-h-0 flex-1" data-testid="voice-stage" data-joined={inChannel ? '1' : '0'}>
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4 font-semibold">
          <span aria-hidden>🔊</span>
          <span className="truncate">{channel.name}</span>
        </header>
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
          {notice && (
            <div className="rounded border border-yellow-500/40 bg-yellow-500/10 p-2 text-sm text-yellow-300" role="status" data-testid="voice-notice">
              {notice}
            </div>
          )}
          {error && (
            <div className="rounded border border-danger/40 bg-danger/10 p-2 text-sm text-red-400" role="alert" data-testid="voice-error">
              {error}
            </div>
          )}
          <StageBody channelId={channel.id} inChannel={inChannel} mediaActive={mediaActive} realmUrl={realmUrl} />
          {!inChannel && (
            <div className="flex justify-center">
              <JoinButton channel={channel} joining={joining} canConnect={canConnect} realmUrl={realmUrl} />
            </div>
          )}
        </div>
      </div>
      {chatOpen && (
        <aside className="flex w-80 shrink-0 flex-col border-l border-border 2xl:w-96" data-testid="voice-chat-panel">
          <VoiceDebugLine channelId={channel.id} mediaActive={mediaActive} />
          <div className="flex min-h-0 flex-1 flex-col">{chat}</div>
        </aside>
      )}
    </div>
  );
}

function JoinButton({ channel, joining, canConnect, realmUrl }: { channel: VoiceStageProps['channel']; joining: boolean; canConnect: boolean; realmUrl: string | null }) {
  const text = !canConnect ? 'Voice Disabled' : joining ? 'Joining...' : 'Join Voice';
  const title = !canConnect ? 'Missing Permissions: Connect to Voice' : joining ? 'Joining voice...' : undefined;
  return (
    <button
      type="button"
      className="rounded bg-green-700 px-6 py-2 font-semibold text-white hover:bg-green-800 disabled:cursor-not-allowed disabled:opacity-60"
      disabled={!canConnect || joining}
      title={title}
      onClick={() => void useVoiceStore.getState().joinVoice(channel.id, { channelName: channel.name, ...(realmUrl ? { serverUrl: realmUrl } : {}) })}
    >
      {text}
    </button>
  );
}

function StageBody({ channelId, inChannel, mediaActive, realmUrl }: { channelId: string; inChannel: boolean; mediaActive: boolean; realmUrl: string | null }) {
  const streams = useStageStreams(inChannel ? channelId : null, inChannel && mediaActive);
  const liveIds = useVoiceStore((s) => own(s.liveUserIdsByChannel, channelId) ?? EMPTY_IDS);
  const watched = useVoiceStageStore((s) => s.joinedRemoteStreamIds);
  const participants = useMediaCore((s) => s.participants, {}, shallowEqual);
  const stage = useVoiceStageStore.getState;

  // a live list that changes drops the watched ids and the selection no longer live
  const liveKey = liveIds.join(',');
  const firstLive = useRef(true);
  useEffect(() => {
    if (firstLive.current) {
      firstLive.current = false;
      return;
    }
    const live = new Set(liveKey ? liveKey.split(',') : []);
    stage().setJoinedRemoteStreamIds((ids) => ids.filter((id) => live.has(id)));
    stage().setSelectedStageStreamId((id) => (id === null || id === 'local-screen' || live.has(id) ? id : null));
  }, [liveKey, stage]);

  const hasStreams = inChannel && (streams.all.length > 0 || watched.length > 0);
  if (!hasStreams) return <Gallery channelId={channelId} inChannel={inChannel} mediaActive={mediaActive} streams={streams.all} viewersByUser={streams.viewersByUser} realmUrl={realmUrl} />;

  const unwatched = streams.all.filter((s) => s.isRemote && !watched.includes(s.id));
  const collapsed = useUIStore.getState().voiceStreamListCollapsed;
  const stopWatching = (id: string) => {
    stage().setJoinedRemoteStreamIds((ids) => ids.filter((x) => x !== id));
    stage().setSelectedStageStreamId((sel) => (sel === id ? null : sel));
  };
  const users = useVoiceStore.getState().users;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3" data-testid="voice-streams">
      {streams.selected && <StageViewer stream={streams.selected} onStopWatching={() => stopWatching(streams.selected!.id)} />}
      <SecondaryStreamAudio streams={streams.onStage.filter((s) => s.isRemote && s.id !== streams.selected?.id)} />
      {streams.onStage.length > 1 && <StreamList streams={streams.onStage} selectedId={streams.selected?.id ?? null} collapsed={collapsed} />}
      {unwatched.length > 0 && (
        <div className="flex flex-wrap gap-3">
          {unwatched.map((s) => (
            <div key={s.id} className="flex w-64 flex-col gap-1 rounded-lg bg-bg-elevated p-3" data-testid="watch-stream-card" data-stream-id={s.id}>
              <div className="truncate font-semibold">{s.title}</div>
              <div className="truncate text-xs text-text-hint">{s.sharerName} is sharing</div>
              <button
                type="button"
                className="mt-1 rounded bg-accent-fill px-3 py-1.5 text-sm font-semibold text-white"
                onClick={() => {
                  stage().setJoinedRemoteStreamIds((ids) => [...ids, s.id]);
                  stage().setSelectedStageStreamId(s.id);
                }}
              >
                Watch Stream
              </button>
              <div className="text-[11px] text-text-hint">Click to join this stream on stage.</div>
            </div>
          ))}
        </div>
      )}
      {streams.reconnecting.map((id) => {
        const name = sharerName(id, Object.hasOwn(users, id) ? users[id].username : null, own(participants, id)?.name);
        return (
          <div key={id} className="flex flex-col gap-1 rounded-lg bg-bg-elevated p-3" data-testid="stream-reconnecting-card">
            <div className="font-semibold">{name}'s screen is reconnecting...</div>
            <div className="text-xs text-text-hint">The stream briefly dropped while the share source changed. Keeping your slot active.</div>
            <div>
              <button type="button" className="rounded bg-danger-fill px-3 py-1 text-sm text-white" onClick={() => stopWatching(id)}>
                Stop Watching
              </button>
            </div>
          </div>
        );
      })}
      <InCallStrip channelId={channelId} mediaActive={mediaActive} streams={streams.all} viewersByUser={streams.viewersByUser} realmUrl={realmUrl} />
    </div>
  );
}

function StageViewer({ stream, onStopWatching }: { stream: StageStream; onStopWatching: () => void }) {
  const isLiveKit = stream.isRemote || stream.liveKitVideoTrack !== null;
  if (!stream.isRemote && !isLiveKit) return <LocalShareViewer stream={stream} />;
  return <ScreenShareViewer stream={stream} onStopWatching={stream.isRemote ? onStopWatching : undefined} />;
}

function StreamList({ streams, selectedId, collapsed }: { streams: StageStream[]; selectedId: string | null; collapsed: boolean }) {
  const setCollapsed = useUIStore((s) => s.setVoiceStreamListCollapsed);
  const isCollapsed = useUIStore((s) => s.voiceStreamListCollapsed) ?? collapsed;
  return (
    <div className="flex flex-col gap-2" data-testid="voice-stream-list">
      <div className="flex items-center gap-2 text-xs font-semibold uppercase text-text-hint">
        <span>Current Streams</span>
        <span className="flex-1" />
        <button type="button" className="rounded px-2 py-0.5 normal-case hover:bg-bg-hover" onClick={() => setCollapsed(!isCollapsed)}>
          {isCollapsed ? 'Show List' : 'Hide List'}
        </button>
      </div>
      {!isCollapsed && (
        <div className="flex gap-2 overflow-x-auto">
          {streams.map((s) => (
            <button
              key={s.id}
              type="button"
              className={`flex w-44 shrink-0 flex-col gap-1 rounded bg-bg-elevated p-1 text-left text-xs ${s.id === selectedId ? 'ring-2 ring-accent' : ''}`}
              onClick={() => useVoiceStageStore.getState().setSelectedStageStreamId(s.id)}
            >
              <StreamThumb stream={s.stream} />
              <span className="truncate">{s.title}</span>
              {s.id === selectedId && <span className="text-accent-ink">Selected</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function StreamThumb({ stream }: { stream: MediaStream }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.srcObject = new MediaStream(stream.getVideoTracks());
  }, [stream]);
  return <video ref={ref} autoPlay muted playsInline className="aspect-video w-full rounded bg-black object-cover" />;
}

interface MemberListProps {
  channelId: string;
  inChannel?: boolean;
  mediaActive: boolean;
  streams: StageStream[];
  viewersByUser: Record<string, string[]>;
  realmUrl: string | null;
}

/** Members of the channel: the voice store's while the user is in it, else the room list the realm sent. */
function useMembers(channelId: string, inChannel: boolean): { members: VoiceUser[]; count: number } {
  const users = useVoiceStore((s) => s.users);
  const room = useVoiceStore((s) => own(s.voiceRoomUsers, channelId) ?? EMPTY_USERS);
  const count = useVoiceStore((s) => own(s.voiceCounts, channelId) ?? 0);
  if (inChannel) {
    const list = Object.values(users);
    return { members: list, count: list.length };
  }
  return { members: room, count: Math.max(count, room.length) };
}

function Gallery(props: MemberListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const width = useWidth(ref);
  const { members } = useMembers(props.channelId, props.inChannel === true);
  const cols = galleryColumns(members.length, width);
  return (
    <div ref={ref} className="flex min-h-0 flex-1 flex-col">
      {members.length === 0 ? (
        <div className="flex flex-1 items-center justify-center text-text-hint" data-testid="voice-waiting">
          Waiting for someone to join voice...
        </div>
      ) : (
        <div className="grid flex-1 content-center gap-3" style={{ gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }} data-testid="voice-gallery" data-columns={cols}>
          {members.map((m) => (
            <MemberTile key={m.id} member={m} {...props} inChannel={props.inChannel === true} large />
          ))}
        </div>
      )}
    </div>
  );
}

function InCallStrip(props: MemberListProps) {
  const { members, count } = useMembers(props.channelId, true);
  return (
    <div className="flex flex-col gap-2" data-testid="voice-in-call">
      <div className="flex items-center gap-2 text-xs font-semibold uppercase text-text-hint">
        <span>In Call</span>
        <span className="normal-case">{count} online</span>
      </div>
      <div className="flex gap-2 overflow-x-auto">
        {members.map((m) => (
          <MemberTile key={m.id} member={m} {...props} inChannel />
        ))}
      </div>
    </div>
  );
}

function MemberTile({ member, inChannel, mediaActive, streams, viewersByUser, realmUrl, large = false }: MemberListProps & { member: VoiceUser; inChannel: boolean; large?: boolean }) {
  const selfId = useVoiceStore((s) => s.selfVoiceUserId);
  const isSelf = inChannel && member.id === selfId;
  const speaking = useVoiceStore((s) => own(s.speakingByUser, member.id) === true);
  const selfMuted = useVoiceStore((s) => s.selfMuted);
  const selfDeafened = useVoiceStore((s) => s.selfDeafened);
  const inMedia = useMediaCore((s) => Object.hasOwn(s.participants, member.id) || Object.values(s.remoteTracks).some((r) => r.participantId === member.id), false);
  const localCamera = useMediaCore((s) => (isSelf ? s.localCameraStream : null), null);
  const remoteCamera = useMediaCore((s) => (isSelf ? null : (Object.values(s.remoteTracks).find((r) => r.participantId === member.id && r.kind === 'video' && r.source === 'camera') ?? null)), null);
  const camera = localCamera ?? remoteCamera?.mediaStream ?? null;
  const [menu, setMenu] = useState<VolumeTarget | null>(null);
  const muted = isSelf ? selfMuted : member.muted;
  const deafened = isSelf ? selfDeafened : member.deafened;
  const live = (isSelf && streams.some((s) => !s.isRemote)) || streams.some((s) => s.isRemote && s.id === member.id);
  const watching = Object.values(viewersByUser).some((list) => list.includes(member.id));
  const badge = tileBadge({ live, watching, deafened, muted, userInChannel: inChannel, isSelf, mediaActive, inMedia });
  const ring = deafened ? 'ring-yellow-400' : muted ? 'ring-red-500' : speaking ? 'ring-green-500' : 'ring-transparent';
  const canAdjust = inChannel && !isSelf;
  const avatar = member.accountType === 'central' ? resolveCentralMediaUrl(member.avatar) : member.avatar;
  return (
    <div
      className={`relative flex shrink-0 flex-col items-center justify-center gap-2 overflow-hidden rounded-lg bg-bg-elevated p-3 ${large ? 'min-h-40' : 'h-28 w-40'}`}
      data-testid="voice-tile"
      data-user-id={member.id}
      data-speaking={speaking ? 'true' : 'false'}
      data-badge={badge}
      title={canAdjust ? 'Right-click to adjust volume' : undefined}
      onContextMenu={(e) => {
        if (!canAdjust) return;
        e.preventDefault();
        setMenu({ userId: member.id, name: member.username || member.id, x: e.clientX, y: e.clientY });
      }}
    >
      {camera ? (
        <CameraVideo stream={camera} track={remoteCamera?.remoteTrack ?? null} />
      ) : (
        <span className={`rounded-full ring-4 ${ring}`} data-testid="voice-tile-ring" data-ring={deafened ? 'warning' : muted ? 'danger' : speaking ? 'success' : 'none'}>
          <Avatar src={avatar} name={member.username || member.id} size={large ? 72 : 48} {...(member.accountType !== 'central' && realmUrl ? { baseUrl: realmUrl } : {})} />
        </span>
      )}
      <div className="flex max-w-full items-center gap-1">
        <span className="truncate text-sm font-semibold">{member.username || member.id}</span>
        <span className={`rounded px-1.5 py-0.5 text-[10px] font-bold ${BADGE_CLASS[badge]}`} data-testid="voice-tile-badge">
          {badge}
        </span>
      </div>
      {menu && <ListenVolumePopover target={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}

/** A member's camera: a remote one attached to this visible element (the hidden one the media session keeps does not count as seen). */
function CameraVideo({ stream, track }: { stream: MediaStream; track: unknown }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => (ref.current ? showVideo(ref.current, track, stream) : undefined), [stream, track]);
  return <video ref={ref} autoPlay muted playsInline className="absolute inset-0 h-full w-full object-cover" data-testid="voice-tile-camera" />;
}

/** The voice chat's debug line and its "Copy". */
function VoiceDebugLine({ channelId, mediaActive }: { channelId: string; mediaActive: boolean }) {
  const s = useVoiceStore();
  const [now, setNow] = useState(() => Date.now());
  const [copied, setCopied] = useState(false);
  const connected = getSocket(s.voiceServerUrl ?? realmInView())?.connected === true;
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const track = s.localStream?.getAudioTracks()[0];
  const mic = track ? (track.enabled ? 'enabled' : 'disabled') : 'none';
  const since = s.lastEventAt !== null ? `${Math.max(0, Math.round((now - s.lastEventAt) / 1000))}s` : 'n/a';
  const line =
    `Voice Debug - socket ${connected ? 'connected' : 'disconnected'} - server ${s.voiceServerUrl ?? 'n/a'} - active ${s.activeChannelId ?? 'none'}` +
    ` - pending ${s.pendingChannelId ?? 'none'} - users ${Object.keys(s.users).length} - peers ${Object.keys(s.peers).length} - mic ${mic}` +
    ` - last ${s.lastEvent ?? 'none'} - ${since}`;
  const peerLine = `peer-states: ${mediaActive && s.activeChannelId === channelId ? 'livekit active' : ''}`;
  return (
    <div className="border-b border-border p-2 font-mono text-[10px] leading-tight text-text-hint" data-testid="voice-debug-line">
      <div className="break-all">{line}</div>
      <div>{peerLine}</div>
      <button
        type="button"
        className="mt-1 rounded bg-white/10 px-2 py-0.5 text-text-primary"
        onClick={() =>
          void navigator.clipboard?.writeText(`${line}\n${peerLine}`).then(
            () => {
              setCopied(true);
              setTimeout(() => setCopied(false), 1500);
            },
            () => {},
          )
        }
      >
        {copied ? 'Copied' : 'Copy'}
      </button>
    </div>
  );
}
