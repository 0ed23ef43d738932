import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { safeUrl } from '../../lib/safeUrl';
import {
  FLAT_BARS,
  SEEK_STEP_SECONDS,
  VOLUME_CLOSE_DELAY_MS,
  VOLUME_STEP,
  formatPlayerTime,
  nextSpeed,
  speedLabel,
  waveformBars,
  type PlaybackSpeed,
} from './voice';

// The audio player of voice messages and audio embeds: a waveform of 40 bars
// computed once per address, play/pause, seeking, speed and volume.

const waveforms = new Map<string, Promise<number[] | null>>();

async function computeWaveform(src: string): Promise<number[] | null> {
  const Ctx = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Ctx) return null;
  const response = await fetch(src);
  if (!response.ok) return null;
  const data = await response.arrayBuffer();
  const ctx = new Ctx();
  try {
    const audio = await ctx.decodeAudioData(data);
    return waveformBars(audio.getChannelData(0));
  } finally {
    void ctx.close().catch(() => {});
  }
}

function waveformOf(src: string): Promise<number[] | null> {
  let running = waveforms.get(src);
  if (!running) {
    running = computeWaveform(src).catch(() => null);
    waveforms.set(src, running);
  }
  return running;
}

export interface VoiceMessagePlayerProps {
  /** the audio address; anything that is not http(s) (or realm-relative with `realmBase`) plays nothing */
  src: string;
  realmBase?: string | null;
  /** A recording of this page: `src` is an object address ("blob:") it made itself. */
  local?: boolean;
  /** The waveform when it is already known (a fresh recording); nothing is decoded then. */
  bars?: readonly number[];
}

// Object addresses are only honoured for the page's own recordings, never for addresses from messages.
const localUrl = (src: string): string | null => (src.startsWith('blob:') ? src : null);

export function VoiceMessagePlayer({ src, realmBase, local = false, bars: givenBars }: VoiceMessagePlayerProps) {
  const url = local ? localUrl(src) : safeUrl(src, realmBase);
  const audio = useRef<HTMLAudioElement | null>(null);
  const [bars, setBars] = useState<{ src: string; bars: number[] } | null>(null);
  const [playing, setPlaying] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(Number.NaN);
  const [speed, setSpeed] = useState<PlaybackSpeed>(1);
  const [volume, setVolume] = useState(100);
  const [muted, setMuted] = useState(false);
  const [volumeOpen, setVolumeOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!url || givenBars) return;
    // a superseded computation's result is dropped
    let live = true;
    void waveformOf(url).then((result) => {
      if (live && result) setBars({ src: url, bars: result });
    });
    return () => {
      live = false;
    };
  }, [url, givenBars]);

  useEffect(() => () => void (closeTimer.current && clearTimeout(closeTimer.current)), []);

  useEffect(() => {
    const el = audio.current;
    if (!el) return;
    el.playbackRate = speed;
    el.volume = volume / 100;
    el.muted = muted;
  }, [speed, volume, muted]);

  if (!url) return null;
  const shown = givenBars ?? (bars?.src === url ? bars.bars : FLAT_BARS);
  const progress = Number.isFinite(duration) && duration > 0 ? current / duration : 0;

  const toggle = () => {
    const el = audio.current;
    if (!el) return;
    if (el.paused) void el.play().catch(() => {});
    else el.pause();
  };
  const seekTo = (seconds: number) => {
    const el = audio.current;
    if (!el || !Number.isFinite(el.duration)) return;
    el.currentTime = Math.min(Math.max(0, seconds), el.duration);
    setCurrent(el.currentTime);
  };
  const onBarsClick = (event: MouseEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width > 0 && Number.isFinite(duration)) seekTo(((event.clientX - box.left) / box.width) * duration);
  };
  const onBarsKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      seekTo(current + (event.key === 'ArrowLeft' ? -SEEK_STEP_SECONDS : SEEK_STEP_SECONDS));
    }
  };
  const keepVolumeOpen = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const closeVolumeSoon = () => {
    keepVolumeOpen();
    closeTimer.current = setTimeout(() => setVolumeOpen(false), VOLUME_CLOSE_DELAY_MS);
  };

  return (
    <div className="flex w-80 max-w-full items-center gap-2 rounded-lg bg-bg-elevated px-3 py-2" data-testid="voice-player">
      <audio
        ref={(el) => {
          audio.current = el;
          // metadata may have arrived before the listeners below were attached
          if (el && el.readyState >= 1 && el.duration !== duration && Number.isFinite(el.duration)) setDuration(el.duration);
        }}
        src={url}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(e) => setCurrent(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => setDuration(e.currentTarget.duration)}
        onDurationChange={(e) => setDuration(e.currentTarget.duration)}
      />
      <button
        type="button"
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent-fill text-white"
        title={playing ? 'Pause' : 'Play'}
        aria-label={playing ? 'Pause' : 'Play'}
        onClick={toggle}
      >
        {playing ? '❚❚' : '▶'}
      </button>
      <div
        role="slider"
        tabIndex={0}
        aria-label="Seek"
        aria-valuemin={0}
        aria-valuemax={Number.isFinite(duration) ? Math.round(duration) : 0}
        aria-valuenow={Math.round(current)}
        className="flex h-8 flex-1 cursor-pointer items-center gap-px"
        onClick={onBarsClick}
        onKeyDown={onBarsKey}
      >
        {shown.map((height, i) => (
          <span
            key={i}
            className={`min-w-0.5 flex-1 rounded-sm ${i / shown.length < progress ? 'bg-accent' : 'bg-text-muted'}`}
            style={{ height: `${Math.round(height * 100)}%` }}
          />
        ))}
      </div>
      <span className="w-10 text-right font-mono text-xs text-text-secondary">{Number.isFinite(duration) ? formatPlayerTime(current) : formatPlayerTime(Number.NaN)}</span>
      <button type="button" className="rounded px-1 text-xs text-text-secondary hover:bg-bg-hover" title="Playback speed" aria-label="Playback speed" onClick={() => setSpeed(nextSpeed(speed))}>
        {speedLabel(speed)}
      </button>
      <div className="relative" onMouseEnter={keepVolumeOpen} onMouseLeave={closeVolumeSoon}>
        <button type="button" className="rounded px-1 text-xs text-text-secondary hover:bg-bg-hover" title="Volume" onClick={() => setVolumeOpen(!volumeOpen)}>
          {muted || volume === 0 ? '🔇' : '🔊'}
        </button>
        {volumeOpen && (
          <div className="absolute bottom-full right-0 z-10 mb-1 flex items-center gap-2 rounded bg-bg-elevated p-2 shadow">
            <input
              type="range"
              min={0}
              max={100}
              step={VOLUME_STEP}
              value={muted ? 0 : volume}
              aria-label="Volume"
              onChange={(e) => {
                setVolume(Number(e.currentTarget.value));
                setMuted(false);
              }}
            />
            <button type="button" className="text-xs" title={muted ? 'Unmute' : 'Mute'} onClick={() => setMuted(!muted)}>
              {muted ? 'Unmute' : 'Mute'}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
