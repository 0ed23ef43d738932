import { useEffect, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { elapsed } from '../../calls/callRules';
import { ownCallUserId, useCallStore, type CallParticipant } from '../../calls/store';
import { useAuthStore } from '../../auth/store';
import { useSettingsStore } from '../../settings/store';
import { useVoiceStore } from '../../voice/store';
import { CallControlBar } from './CallControlBar';
import { CallTile } from './CallTile';
import { streamOf, useMediaCore, useRemoteTracks } from './media';

// The panel of an active group call: the header with its running time, the
// stage (shares first, else cameras), the tiles with the user first, the
// debug box and the controls.

export function groupHeader(statusLabel: string, ms: number, mediaType: string): string {
  return `${statusLabel} • ${elapsed(ms)} • ${mediaType} call`;
}

function StageVideo({ stream, mirrored, label, action }: { stream: MediaStream | null; mirrored: boolean; label: string; action?: { text: string; run: () => void }; subtitle?: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [full, setFull] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el || !stream) return;
    el.srcObject = stream;
    el.play()?.catch(() => {});
    return () => {
      el.srcObject = null;
    };
  }, [stream]);
  useEffect(() => {
    const on = () => setFull(document.fullscreenElement === box.current);
    document.addEventListener('fullscreenchange', on);
    return () => document.removeEventListener('fullscreenchange', on);
  }, []);
  return (
    <div ref={box} className="relative flex min-h-40 flex-1 flex-col rounded bg-black" data-testid="group-stage-item">
      {stream ? <video ref={ref} autoPlay playsInline muted className="h-full w-full object-contain" style={mirrored ? { transform: 'scaleX(-1)' } : undefined} /> : null}
      <div className="absolute inset-x-0 bottom-0 flex items-center gap-2 bg-black/50 px-2 py-1 text-xs text-white">
        <span className="flex-1 truncate">{label}</span>
        {action && (
          <button type="button" onClick={action.run}>
            {action.text}
          </button>
        )}
        <button type="button" onClick={() => (full ? void document.exitFullscreen().catch(() => {}) : void box.current?.requestFullscreen().catch(() => {}))}>
          {full ? 'Exit fullscreen' : 'Enter fullscreen'}
        </button>
      </div>
    </div>
  );
}

const nameOf = (p: CallParticipant) => p.displayName || p.username;

export function GroupCallPanel({ messageChatOpen, onToggleMessageChat }: { messageChatOpen: boolean; onToggleMessageChat: () => void }) {
  const call = useCallStore((s) => s.activeGroupCall);
  const notice = useCallStore((s) => s.notice);
  const own = useCallStore(useShallow((s) => ({ muted: s.isMuted, deafened: s.isDeafened, video: s.isVideoEnabled, sharing: s.isSharingScreen })));
  const speaking = useCallStore((s) => s.callSpeakingByUser);
  const debug = useSettingsStore((s) => s.debugCallingStates);
  const statusLabel = useMediaCore((s) => s.statusLabel, 'Disconnected');
  const connection = useMediaCore((s) => s.connectionState, 'disconnected');
  const tracks = useRemoteTracks();
  const ownCamera = useMediaCore((s) => s.localCameraStream, null);
  const ownShare = useMediaCore((s) => s.localScreenShareStream, null);
  const me = useAuthStore((s) => s.user);
  const [now, setNow] = useState(() => Date.now());
  const [watched, setWatched] = useState<string[]>([]);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (useAuthStore.getState().user?.accountType === 'central') void useVoiceStore.getState().loadCentralPeerVolumes();
  }, []);
  if (!call) return null;

  const myId = ownCallUserId();
  const others = call.participants.filter((p) => p.userId !== myId);
  const sharers = others.filter((p) => p.sharingScreen);
  const stage: React.ReactNode[] = [];
  if (own.sharing) stage.push(<StageVideo key="own-share" stream={ownShare} mirrored={false} label="You are sharing your screen" action={{ text: 'Stop Sharing', run: () => void useCallStore.getState().toggleScreenShare() }} />);
  for (const p of sharers.filter((x) => watched.includes(x.userId))) {
    stage.push(
      <StageVideo key={`share-${p.userId}`} stream={streamOf(tracks, p.userId, 'screen_share')} mirrored={false} label={`${nameOf(p)} is sharing their screen`} action={{ text: 'Stop Watching', run: () => setWatched((w) => w.filter((id) => id !== p.userId)) }} />,
    );
  }
  for (const p of sharers.filter((x) => !watched.includes(x.userId))) {
    stage.push(
      <div key={`paused-${p.userId}`} className="flex min-h-24 flex-1 flex-col items-center justify-center gap-1 rounded bg-bg-deepest p-2 text-sm" data-testid="group-stage-item">
        <span>{nameOf(p)} is sharing their screen</span>
        <span className="text-xs text-text-hint">Stream paused until you choose to watch.</span>
        <button type="button" className="rounded bg-accent-fill px-2 py-1 text-white" onClick={() => setWatched((w) => [...w, p.userId])}>
          Watch Stream
        </button>
      </div>,
    );
  }
  if (stage.length === 0) {
    for (const p of others.filter((x) => x.videoEnabled && !x.sharingScreen)) {
      stage.push(<StageVideo key={`cam-${p.userId}`} stream={streamOf(tracks, p.userId, 'camera')} mirrored label={`${nameOf(p)}'s camera`} />);
    }
    if (own.video && ownCamera) stage.push(<StageVideo key="own-cam" stream={ownCamera} mirrored label="Your camera" />);
  }

  const debugLines = [
    `Group Call - ${call.callId} - ${call.mediaType}`,
    `LiveKit: ${statusLabel} (${connection})`,
    `m=${own.muted ? 1 : 0} d=${own.deafened ? 1 : 0} cam=${own.video ? 1 : 0} ss=${own.sharing ? 1 : 0} speaking=${speaking[myId] ? 1 : 0}`,
    `remote members: ${others.length}, remote tracks: ${Object.keys(tracks).length}`,
  ];

  return (
    <section className="flex flex-col gap-2 border-b border-border bg-bg-chat p-3" data-testid="group-call-panel">
      <header className="text-sm font-semibold" data-testid="group-call-header">
        {groupHeader(statusLabel, now - call.startedAt, call.mediaType)}
      </header>
      {notice && (
        <p className="rounded bg-yellow-900/40 px-2 py-1 text-sm" role="status" data-testid="call-notice">
          {notice}
        </p>
      )}
      {stage.length > 0 && <div className="flex flex-wrap gap-2">{stage}</div>}
      <div className="flex flex-wrap gap-2" data-testid="group-call-tiles">
        <CallTile
          userId={myId}
          name={me?.displayName || me?.username || 'You'}
          avatar={null}
          self
          host={call.isInitiator}
          muted={own.muted}
          deafened={own.deafened}
          videoOn={own.video}
          sharing={own.sharing}
          speaking={speaking[myId] === true}
          stream={!own.sharing && own.video ? ownCamera : null}
        />
        {others.map((p) => (
          <CallTile
            key={p.userId}
            userId={p.userId}
            name={nameOf(p)}
            avatar={p.avatar}
            self={false}
            host={!call.isInitiator && hostOf(call) === p.userId}
            muted={p.muted}
            deafened={p.deafened}
            videoOn={p.videoEnabled}
            sharing={p.sharingScreen}
            speaking={speaking[p.userId] === true}
            stream={p.videoEnabled && !p.sharingScreen ? streamOf(tracks, p.userId, 'camera') : null}
          />
        ))}
      </div>
      {debug && (
        <div className="rounded bg-bg-deepest p-2 font-mono text-xs" data-testid="group-call-debug">
          <div className="font-semibold">Group Call Debug</div>
          {debugLines.map((line) => (
            <div key={line}>{line}</div>
          ))}
          <button
            type="button"
            onClick={() =>
              void navigator.clipboard?.writeText(debugLines.join('\n')).then(
                () => setCopied(true),
                () => {},
              )
            }
          >
            {copied ? 'Copied!' : 'Copy'}
          </button>
        </div>
      )}
      <CallControlBar variant="docked" context="group" chatOpen={messageChatOpen} onToggleChat={onToggleMessageChat} onLeave={() => useCallStore.getState().endCall(call.callId)} />
    </section>
  );
}

/** The call's initiator, when the incoming entry of its group names one. */
function hostOf(call: { groupChatId: string; callId: string }): string | null {
  const entry = useCallStore.getState().incomingGroupCalls[call.groupChatId];
  return entry && entry.callId === call.callId ? entry.initiatorId : null;
}
