import { useEffect, useRef, useState } from 'react';
import { EV } from '../../realtime/events';
import { emitWithAck, getSocket } from '../../realtime/socketRegistry';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { useChannelStore } from '../../channels/store';
import { useServerStore } from '../../realms/store';
import { formatBytes, voicePingQuality } from '../../voice/stageRules';
import { useVoiceStore } from '../../voice/store';
import { mediaModule } from './useMedia';

// The voice connection panel while the user is in a voice channel: the
// realm's ping ("voice:ping" every 2 s, its answer awaited 1.5 s), the
// transmitted sample rate, the end-to-end line, the channel and realm, and
// (expanded) the outbound and transport rows with "Copy".

export const PING_EVERY_MS = 2_000;
export const PING_ACK_MS = 1_500;
const PING_HISTORY = 20;
const QUALITY_CLASS = { good: 'text-green-400', ok: 'text-amber-400', bad: 'text-red-400', unknown: 'text-text-hint' } as const;

export function VoiceStatusPanel() {
  const channelId = useVoiceStore((s) => s.activeChannelId);
  if (!channelId) return null;
  return <Connected channelId={channelId} />;
}

/** The realm the ping goes to: the voice realm for central accounts, else the signed-in realm. */
function pingRealm(voiceRealm: string | null): string | null {
  const central = useAuthStore.getState().user?.accountType === 'central';
  return central ? (voiceRealm ?? realmInView()) : (useAuthStore.getState().serverUrl ?? voiceRealm);
}

function Connected({ channelId }: { channelId: string }) {
  const voiceRealm = useVoiceStore((s) => s.voiceServerUrl);
  const voiceChannelName = useVoiceStore((s) => s.voiceChannelName);
  const voiceServerName = useVoiceStore((s) => s.voiceServerName);
  const localStream = useVoiceStore((s) => s.localStream);
  const channelName = useChannelStore((c) => c.channels.find((x) => x.id === channelId)?.name ?? null);
  const realmName = useServerStore((r) => r.servers.find((x) => x.url === voiceRealm)?.name ?? null);
  const [ping, setPing] = useState<number | null>(null);
  const [avg, setAvg] = useState<number | null>(null);
  const history = useRef<number[]>([]);
  const [sampleRate, setSampleRate] = useState<number | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let live = true;
    history.current = [];
    const measure = async () => {
      const started = performance.now();
      const ack = await emitWithAck<{ ok?: unknown }>(getSocket(pingRealm(voiceRealm)), EV.voicePing, {}, PING_ACK_MS);
      if (!live) return;
      if (ack?.ok !== true) {
        setPing(null);
        return;
      }
      const rtt = Math.round(performance.now() - started);
      history.current = [...history.current, rtt].slice(-PING_HISTORY);
      setPing(rtt);
      setAvg(Math.round(history.current.reduce((a, b) => a + b, 0) / history.current.length));
    };
    void measure();
    const timer = setInterval(() => void measure(), PING_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [voiceRealm]);

  const [sent, setSent] = useState<{ bytes: number; packets: number } | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => {
      const rate = localStream?.getAudioTracks()[0]?.getSettings().sampleRate;
      setSampleRate(typeof rate === 'number' && rate > 0 ? Math.round(rate / 1000) : null);
      // the microphone's sender counters, when the media session publishes it
      const track = mediaModule()?.useMediaCoreStore.getState().activeSession?.localMicrophonePublication?.track as { getSenderStats?: () => Promise<{ bytesSent?: number; packetsSent?: number } | undefined> } | undefined;
      void track?.getSenderStats?.().then(
        (stats) => live && setSent(stats && typeof stats.bytesSent === 'number' ? { bytes: stats.bytesSent, packets: stats.packetsSent ?? 0 } : null),
        () => {},
      );
    };
    read();
    const timer = setInterval(read, 1000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [localStream]);

  const quality = voicePingQuality([ping]);
  const ms = (v: number | null) => (v === null ? '-' : `${v} ms`);
  const header = [
    `Voice Connected - Server Ping ${ping ?? '-'} ms`,
    'Peer Ping - ms',
    'E2EE - Unsupported in this browser',
    `${voiceChannelName ?? channelName ?? 'Voice'} / ${voiceServerName ?? realmName ?? 'Vantoria'}`,
  ];
  const rows = [
    '-- Outbound --',
    'Codec: -',
    `Current Sample Rate: ${sampleRate === null ? '-' : `${sampleRate} kHz`}`,
    'Audio Level: -',
    'Bitrate: -',
    'Bitrate Target: -',
    `Bytes Sent: ${sent ? formatBytes(sent.bytes) : '-'}`,
    'Packet Loss: -',
    `Packets Sent: ${sent ? sent.packets : '-'}`,
    '-- Transport --',
    'Peer Avg Ping: -',
    'Peer Last Ping: -',
    `Server Avg Ping: ${ms(avg)}`,
    `Server Last Ping: ${ms(ping)}`,
    `Packets Sent: ${sent ? sent.packets : '-'}`,
    'Packets Received: -',
    'Bytes Received: -',
    `Bytes Sent: ${sent ? formatBytes(sent.bytes) : '-'}`,
  ];

  return (
    <div className="border-t border-border bg-bg-elevated p-2 text-xs" data-testid="voice-status-panel" data-debug-name="Voice Status Panel" data-debug-file="src/components/layout/VoiceStatusPanel">
      <div role="button" tabIndex={0} className="cursor-pointer" onClick={() => setExpanded((v) => !v)} onKeyDown={(e) => e.key === 'Enter' && setExpanded((v) => !v)}>
        <div className={`font-semibold ${QUALITY_CLASS[quality]}`} data-quality={quality} data-testid="voice-status-header">
          {header[0]}
        </div>
        <div className="text-text-hint">{header[1]}</div>
        <div className="text-text-hint">{header[2]}</div>
        <div className="truncate text-text-hint">{header[3]}</div>
      </div>
      {expanded && (
        <div className="mt-2 flex flex-col gap-0.5" data-testid="voice-status-details">
          {rows.map((line, i) => (
            <div key={i} className={line.startsWith('--') ? 'mt-1 font-semibold' : ''}>
              {line}
            </div>
          ))}
          <div className="mt-1">
            <button
              type="button"
              className="rounded bg-white/10 px-2 py-0.5"
              title="Copy voice debug text"
              onClick={() =>
                void navigator.clipboard?.writeText([...header, ...rows].join('\n')).then(
                  () => {
                    setCopied(true);
                    setTimeout(() => setCopied(false), 1200);
                  },
                  () => {},
                )
              }
            >
              {copied ? 'Copied' : 'Copy'}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
