import { useEffect, useRef, useState } from 'react';
import { EV } from '../../realtime/events';
import { emitWithAck, getSocket } from '../../realtime/socketRegistry';
import { useChannelStore } from '../../channels/store';
import { useServerStore } from '../../realms/store';
import { expectedPositionMs, formatClock, formatDebugTime, pingQuality, useTheaterStore } from '../../theater';
import { loadMediaSession } from '../../media/load';

// The theater's connection panel while one is joined: the media room's state,
// how long the room has been open, the realm's ping, and (expanded) the
// details and the diagnostics to copy.

const PING_EVERY_MS = 2_000;
const PING_HISTORY = 20;
const QUALITY_CLASS = { good: 'text-green-400', ok: 'text-amber-400', bad: 'text-red-400', unknown: 'text-text-hint' } as const;

type MediaStatus = 'connected' | 'reconnecting' | 'connecting' | 'disconnected';
const STATUS_TEXT: Record<MediaStatus, string> = {
  connected: 'Theater LiveKit Connected',
  reconnecting: 'Theater LiveKit Reconnecting...',
  connecting: 'Theater LiveKit Connecting...',
  disconnected: 'Theater LiveKit Disconnected',
};

function useMediaStatus(): MediaStatus {
  const [status, setStatus] = useState<MediaStatus>('connecting');
  useEffect(() => {
    let unsub = () => {};
    let live = true;
    void loadMediaSession().then((m) => {
      if (!live) return;
      const read = (s: ReturnType<typeof m.useMediaCoreStore.getState>) => {
        const c = s.connectionState;
        setStatus(s.activeSession?.context !== 'theater' ? 'disconnected' : c === 'connected' ? 'connected' : c === 'connecting' ? 'connecting' : c === 'disconnected' ? 'disconnected' : 'reconnecting');
      };
      read(m.useMediaCoreStore.getState());
      unsub = m.useMediaCoreStore.subscribe(read);
    });
    return () => {
      live = false;
      unsub();
    };
  }, []);
  return status;
}

export function TheaterStatusPanel() {
  const channelId = useTheaterStore((s) => s.activeChannelId);
  if (!channelId) return null;
  return <JoinedStatus channelId={channelId} />;
}

function JoinedStatus({ channelId }: { channelId: string }) {
  const s = useTheaterStore();
  const status = useMediaStatus();
  const channelName = useChannelStore((c) => c.channels.find((x) => x.id === channelId)?.name ?? null);
  const realmName = useServerStore((r) => r.servers.find((x) => x.url === s.theaterServerUrl)?.name ?? null);
  const [ping, setPing] = useState<number | null>(null);
  const history = useRef<number[]>([]);
  const [avg, setAvg] = useState<number | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const [copied, setCopied] = useState<string | null>(null);

  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, []);

  useEffect(() => {
    let live = true;
    const measure = async () => {
      const started = performance.now();
      const ack = await emitWithAck<{ ok?: unknown }>(getSocket(s.theaterServerUrl), EV.voicePing, {}, PING_EVERY_MS);
      if (!live || ack?.ok !== true) return;
      const rtt = Math.round(performance.now() - started);
      history.current = [...history.current, rtt].slice(-PING_HISTORY);
      setPing(rtt);
      setAvg(Math.round(history.current.reduce((a, b) => a + b, 0) / history.current.length));
    };
    void measure();
    const id = setInterval(() => void measure(), PING_EVERY_MS);
    return () => {
      live = false;
      clearInterval(id);
    };
  }, [s.theaterServerUrl]);

  const startedAt = s.roomStartedAtByChannel[channelId] ?? null;
  const elapsed = startedAt !== null ? ` - ${formatClock((now - startedAt) / 1000)}` : '';
  const theaterName = s.theaterChannelName ?? channelName ?? 'Theater';
  const quality = pingQuality(ping);
  const self = s.users.find((u) => u.id === s.selfUserId);
  const mediaLine = `Media Path: LiveKit SFU / ${status}`;
  const summary = [
    `Viewers: ${s.users.length}`,
    mediaLine,
    `Host: ${s.users.find((u) => u.id === s.hostUserId)?.username ?? s.hostUserId ?? '-'}`,
    `Server Avg Ping: ${avg === null ? '-' : `${avg} ms`}`,
    `Self Microphone: ${s.micEnabled && !s.selfDeafened ? 'Live' : 'Muted'}`,
    `Self Camera: ${s.cameraEnabled ? 'On' : 'Off'}`,
    `Self Audio: ${s.selfDeafened ? 'Deafened' : 'Listening'}`,
    `Self User: ${self?.username ?? s.selfUserId ?? '-'}`,
    `Playback: ${s.state?.playing ? 'Playing' : 'Paused'}`,
    `Playback Position: ${formatClock((s.state?.position_ms ?? 0) / 1000)}`,
    `Expected Position: ${formatClock(expectedPositionMs(s.state, now) / 1000)}`,
    `Duration: ${formatClock((s.state?.duration_ms ?? 0) / 1000)}`,
    `Current Item: ${s.state?.current_item_id ?? '-'}`,
    `Video URL: ${s.state?.videoUrl ?? '-'}`,
  ];
  const eventLine = (e: { at: number; message: string }) => `${formatDebugTime(e.at)} ${e.message}`;
  const copy = (label: string, text: string) =>
    void navigator.clipboard?.writeText(text).then(
      () => {
        setCopied(label);
        setTimeout(() => setCopied((c) => (c === label ? null : c)), 1200);
      },
      () => {},
    );

  return (
    <div className="border-t border-border bg-bg-elevated p-2 text-xs" data-testid="theater-status">
      <div role="button" tabIndex={0} className="cursor-pointer" onClick={() => setExpanded((v) => !v)} onKeyDown={(e) => e.key === 'Enter' && setExpanded((v) => !v)}>
        <div className={`font-semibold ${status === 'connected' ? 'text-green-400' : 'text-amber-400'}`}>
          {STATUS_TEXT[status]}
          {elapsed}
        </div>
        <div className={QUALITY_CLASS[quality]} data-quality={quality}>
          Server Ping {ping ?? '-'} ms - Media Path LiveKit SFU
        </div>
        <div className="truncate text-text-hint">
          {theaterName} / {realmName ?? 'Vantoria'}
        </div>
      </div>
      {expanded && (
        <div className="mt-2 flex flex-col gap-0.5" data-testid="theater-status-details">
          {summary.map((line) => (
            <div key={line}>{line}</div>
          ))}
          <div className="mt-1 font-semibold">-- Media Path --</div>
          <div>{mediaLine}</div>
          <div className="mt-1 font-semibold">-- Theater Debug Events --</div>
          {s.debugEvents.length === 0 ? <div>No Theater debug events yet.</div> : s.debugEvents.slice(-12).map((e) => <div key={e.id}>{eventLine(e)}</div>)}
          <div className="mt-1 flex gap-2">
            <button type="button" className="rounded bg-white/10 px-2 py-0.5" onClick={() => copy('media', [mediaLine, ...s.debugEvents.slice(-50).map(eventLine)].join('\n'))}>
              {copied === 'media' ? 'Copied!' : 'Copy Media Debug'}
            </button>
            <button type="button" className="rounded bg-white/10 px-2 py-0.5" onClick={() => copy('all', [...summary, ...s.debugEvents.slice(-12).map(eventLine)].join('\n'))}>
              {copied === 'all' ? 'Copied!' : 'Copy All'}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
