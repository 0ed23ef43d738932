import { useEffect, useRef, useState } from 'react';
import { DEFAULT_LISTEN_VOLUME } from '../../audio/listenVolume';
import { useVoiceStore } from '../../voice/store';
import { Avatar } from '../people';
import { AUTH_BASE, useMediaCore } from './media';

// One participant of a call: video when a stream is given (the own one
// mirrored), else the avatar in a ring coloured by state; the name, "HOST"
// for the initiator, a status by the first rule that holds, and for others a
// listen-volume slider.

export interface TileProps {
  userId: string;
  name: string;
  avatar: string | null;
  self: boolean;
  host: boolean;
  muted: boolean;
  deafened: boolean;
  videoOn: boolean;
  sharing: boolean;
  speaking: boolean;
  stream: MediaStream | null;
}

export function tileStatus(p: { sharing: boolean; deafened: boolean; muted: boolean; speaking: boolean }, connection: string): string {
  if (p.sharing) return 'Live';
  if (p.deafened) return 'Deafened';
  if (p.muted) return 'Muted';
  if (connection === 'connecting' || connection === 'reconnecting' || connection === 'signalReconnecting') return 'Connecting…';
  if (p.speaking) return 'Speaking';
  return 'Connected';
}

function Video({ stream, mirrored }: { stream: MediaStream; mirrored: boolean }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.srcObject = stream;
    el.play()?.catch(() => {});
    return () => {
      el.srcObject = null;
    };
  }, [stream]);
  return <video ref={ref} autoPlay playsInline muted className="h-full w-full rounded object-cover" style={mirrored ? { transform: 'scaleX(-1)' } : undefined} />;
}

export function CallTile(p: TileProps) {
  const connection = useMediaCore((s) => s.connectionState, 'disconnected');
  const volume = useVoiceStore((s) => (Object.hasOwn(s.peerVolumeByUser, p.userId) ? s.peerVolumeByUser[p.userId] : DEFAULT_LISTEN_VOLUME));
  const [sliderOpen, setSliderOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const status = tileStatus(p, connection);
  const ring = p.deafened ? 'ring-yellow-500' : p.muted ? 'ring-red-500' : p.speaking ? 'ring-green-500' : 'ring-transparent';
  const name = p.self ? 'You' : p.name;
  return (
    <div className="relative flex min-h-40 min-w-52 flex-1 flex-col items-center justify-center gap-2 rounded bg-bg-deepest p-3" data-testid="call-tile" data-user-id={p.userId} data-status={status}>
      {p.stream ? (
        <Video stream={p.stream} mirrored={p.self && !p.sharing} />
      ) : (
        <span className={`rounded-full ring-4 ${ring}`}>
          <Avatar src={p.avatar} name={p.name || '?'} size={72} baseUrl={AUTH_BASE} />
        </span>
      )}
      <div className="flex items-center gap-1 text-sm" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
        <span className="font-semibold" data-testid="call-tile-name">
          {name}
        </span>
        {p.host && <span className="rounded bg-accent-fill px-1 text-[10px] font-bold text-white">HOST</span>}
        {p.muted && <span title="Muted">🔇</span>}
        {p.deafened && <span title="Deafened">🎧</span>}
        {p.videoOn && <span title="Camera on">📷</span>}
        {p.sharing && <span title="Sharing screen">🖥</span>}
        {p.speaking && !p.muted && <span title="Speaking">🔊</span>}
        {!p.self && (
          <button type="button" className="text-xs" onClick={() => setSliderOpen((o) => !o)}>
            {sliderOpen ? 'Hide volume slider' : 'Show volume slider'}
          </button>
        )}
      </div>
      <span className="text-xs text-text-hint" data-testid="call-tile-status">
        {status}
      </span>
      {!p.self && (sliderOpen || hover) && (
        <label className="flex items-center gap-2 text-xs" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
          <input
            type="range"
            min={0}
            max={300}
            step={5}
            value={volume}
            aria-label={`Volume for ${p.name}`}
            onChange={(e) => useVoiceStore.getState().setPeerVolume(p.userId, Number(e.target.value))}
          />
          <span>{volume}%</span>
        </label>
      )}
    </div>
  );
}
