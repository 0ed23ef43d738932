import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { desktopListen, desktopResult, hasDesktopMember } from '../../lib/desktop';
import { readItem, writeItem } from '../../lib/storage';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import { hasChannelPermission, PERMISSIONS, usePermissionView } from '../../permissions';
import { useChannelStore } from '../../channels/store';
import { useSettingsStore } from '../../settings/store';
import { useUIStore } from '../../layout/store';
import {
  autoAdvanceProgress,
  durationWorthReporting,
  expectedPositionMs,
  formatClock,
  formatDebugTime,
  nativeSyncAction,
  realmTokenOf,
  resolveTheaterSource,
  useTheaterStore,
  youtubeSyncCalls,
  type TheaterPlaybackState,
  type TheaterQueueItem,
  type TheaterSource,
} from '../../theater';
import { usePlayerAnchor } from './frame';
import { loadYouTubeApi, YT_STATE_NAMES, type YouTubePlayer } from './youtube';

// The one player of the theater: a YouTube IFrame player or a <video>, held
// at the position the playback state predicts. The controller's play, pause,
// seek, duration and end go to the realm; everyone else follows.

export const PLAYER_TEXTS = {
  ytFailed: 'YouTube playback failed for this video.',
  ytNoEmbed: 'This YouTube video does not allow embedded playback.',
  ytStopped: 'YouTube embed stopped unexpectedly before the video finished.',
  downloading: 'Downloading video…',
  loadFailed: 'Failed to load video',
  preparing: 'Preparing…',
  empty: 'Nothing in queue',
  hostControls: 'Host controls playback',
} as const;

const RECOVERY_WINDOW_MS = 10_000;
const MAX_RECOVERIES = 2;
const FLOAT_MS = 3_500;
const HIDE_CONTROLS_MS = 2_500;

export function readVideoVolume(): number {
  const n = Number(readItem(STORAGE_KEYS.theaterVideoVolumePct));
  const stored = readItem(STORAGE_KEYS.theaterVideoVolumePct);
  if (stored === null || stored.trim() === '' || !Number.isFinite(n)) return 100;
  return Math.min(100, Math.max(0, Math.round(n)));
}

interface Props {
  channelId: string;
  canControl: boolean;
  currentItem: TheaterQueueItem | null;
}

interface Diagnostics {
  ready: boolean;
  playerState: number | null;
  currentTimeSec: number;
  durationSec: number;
  lastAction: string;
  lastError: string;
  recoveries: number;
  started: boolean;
  suppressUntil: number;
}

export function SyncedVideoPlayer(props: Props) {
  const videoUrl = useTheaterStore((s) => s.state?.videoUrl ?? null);
  const serverUrl = useTheaterStore((s) => s.theaterServerUrl);
  const source = useMemo(() => resolveTheaterSource(videoUrl, serverUrl, realmTokenOf(serverUrl)), [videoUrl, serverUrl]);
  const sourceKey = source ? (source.mode === 'youtube' ? `youtube:${source.id}` : source.url) : 'none';
  // each source starts with fresh bookkeeping
  return <PlayerBody key={sourceKey} {...props} source={source} />;
}

function PlayerBody({ channelId, canControl, currentItem, source }: Props & { source: TheaterSource | null }) {
  const state = useTheaterStore((s) => s.state);
  const reactions = useTheaterStore((s) => s.reactions);
  const debugOn = useSettingsStore((s) => s.debugTheaterStates);
  const fullscreen = usePlayerAnchor((s) => s.fullscreen);
  const setFullscreen = usePlayerAnchor((s) => s.setFullscreen);
  const control = useTheaterStore((s) => s.control);
  const debug = useCallback((message: string) => useTheaterStore.getState().addDebugEvent(`[player] ${message}`), []);

  const rootRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const ytHost = useRef<HTMLDivElement>(null);
  const ytPlayer = useRef<YouTubePlayer | null>(null);
  const stateRef = useRef<TheaterPlaybackState | null>(state);
  const controlRef = useRef(canControl);
  useLayoutEffect(() => {
    stateRef.current = state;
    controlRef.current = canControl;
  });

  // per-source bookkeeping
  const book = useRef({ started: false, recoveries: 0, windowStart: 0, ready: false, suppressUntil: 0, lastLoadedId: null as string | null, lastDuration: null as number | null, nativeSource: null as string | null });
  const [fatal, setFatal] = useState<string | null>(null);
  const [diag, setDiag] = useState<Diagnostics>({ ready: false, playerState: null, currentTimeSec: 0, durationSec: 0, lastAction: '', lastError: '', recoveries: 0, started: false, suppressUntil: 0 });
  const [volume, setVolumeState] = useState(readVideoVolume);
  const [now, setNow] = useState(() => Date.now());
  const [playhead, setPlayhead] = useState(0);
  const noteBook = () => setDiag((d) => ({ ...d, recoveries: book.current.recoveries, started: book.current.started, suppressUntil: book.current.suppressUntil }));
  const [controlsShown, setControlsShown] = useState(true);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const currentTimeSec = (): number => {
    if (source?.mode === 'youtube') return ytPlayer.current && book.current.ready ? ytPlayer.current.getCurrentTime() : 0;
    return videoRef.current?.currentTime ?? 0;
  };
  const playerDurationSec = (): number => {
    if (source?.mode === 'youtube') return ytPlayer.current && book.current.ready ? ytPlayer.current.getDuration() || 0 : 0;
    const d = videoRef.current?.duration;
    return d && Number.isFinite(d) ? d : 0;
  };
  const itemId = () => stateRef.current?.current_item_id ?? null;
  const currentTimeRef = useRef(currentTimeSec);
  useLayoutEffect(() => {
    currentTimeRef.current = currentTimeSec;
  });

  const reportDuration = useCallback(
    (seconds: number) => {
      const ms = Math.round(seconds * 1000);
      if (!controlRef.current || !durationWorthReporting(ms, book.current.lastDuration)) return;
      book.current.lastDuration = ms;
      control(channelId, { durationMs: ms, currentItemId: itemId() });
    },
    [channelId, control],
  );

  const reportEnd = useCallback(
    (durationSec: number, atSec: number) => {
      if (!controlRef.current) return;
      const durationMs = durationSec > 0 ? Math.round(durationSec * 1000) : (stateRef.current?.duration_ms ?? 0);
      const positionMs = durationMs > 0 ? durationMs : Math.round(atSec * 1000);
      debug(`end of video positionMs=${positionMs}`);
      control(channelId, { playing: false, positionMs, durationMs, currentItemId: itemId() });
    },
    [channelId, control, debug],
  );

  // ------------------------------------------------ native <video>
  useEffect(() => {
    const el = videoRef.current;
    if (!el || source?.mode !== 'native' || !state) return;
    const changed = book.current.nativeSource !== source.url;
    if (changed) {
      book.current.nativeSource = source.url;
      el.src = source.url;
      el.currentTime = expectedPositionMs(state, Date.now()) / 1000;
      debug(`native source ${state.videoUrl ?? ''}`);
    }
    const action = nativeSyncAction(state, el, Date.now(), changed);
    if (action.seekTo !== null && !changed) {
      el.currentTime = action.seekTo;
      debug(`native seek ${action.seekTo.toFixed(2)}`);
    }
    if (action.play) void el.play().catch(() => {});
    if (action.pause) el.pause();
  }, [state, source, debug]);

  // ------------------------------------------------ YouTube
  const syncYouTube = useCallback(
    (forced: boolean) => {
      const player = ytPlayer.current;
      const s = stateRef.current;
      if (!player || !book.current.ready || !s || source?.mode !== 'youtube') return;
      book.current.suppressUntil = Date.now() + 1600;
      const videoId = player.getVideoData?.()?.video_id ?? book.current.lastLoadedId;
      const calls = youtubeSyncCalls(s, source.id, book.current.lastLoadedId, { videoId: videoId ?? null, currentTime: player.getCurrentTime(), playerState: player.getPlayerState() }, Date.now(), forced);
      for (const c of calls) {
        if (c.call === 'loadVideoById' || c.call === 'cueVideoById') {
          player[c.call]({ videoId: c.id, startSeconds: c.at });
          book.current.lastLoadedId = c.id;
          book.current.started = c.call === 'loadVideoById' && c.at > 0;
        } else if (c.call === 'seekTo') {
          player.seekTo(c.at, true);
        } else {
          player[c.call]();
        }
      }
      if (calls.length > 0) setDiag((d) => ({ ...d, lastAction: calls.map((c) => c.call).join(',') }));
      noteBook();
    },
    [source],
  );

  const youtubeId = source?.mode === 'youtube' ? source.id : null;
  useEffect(() => {
    if (!youtubeId) return;
    let alive = true;
    const host = ytHost.current;
    loadYouTubeApi().then(
      (YT) => {
        if (!alive || !host) return;
        const mount = document.createElement('div');
        mount.style.width = '100%';
        mount.style.height = '100%';
        host.replaceChildren(mount);
        ytPlayer.current = new YT.Player(mount, {
          width: '100%',
          height: '100%',
          playerVars: { autoplay: 0, controls: 0, modestbranding: 1, rel: 0, playsinline: 1 },
          events: {
            onReady: () => {
              book.current.ready = true;
              setDiag((d) => ({ ...d, ready: true }));
              const v = readVideoVolume();
              ytPlayer.current?.setVolume(v);
              if (v === 0) ytPlayer.current?.mute();
              syncYouTube(true);
            },
            onStateChange: (event) => {
              const player = ytPlayer.current;
              if (!player) return;
              setDiag((d) => ({ ...d, playerState: event.data, currentTimeSec: player.getCurrentTime() }));
              const duration = player.getDuration() || 0;
              if (duration > 0) reportDuration(duration);
              if (Date.now() < book.current.suppressUntil) return;
              if (event.data === 1) {
                book.current.started = true;
                book.current.recoveries = 0;
                setFatal(null);
              } else if (event.data === 0) {
                const at = player.getCurrentTime();
                if (book.current.started && duration > 0 && at >= Math.max(1, duration - 2)) {
                  reportEnd(duration, at);
                  return;
                }
                const t = Date.now();
                if (t - book.current.windowStart > RECOVERY_WINDOW_MS) {
                  book.current.windowStart = t;
                  book.current.recoveries = 0;
                }
                const s = stateRef.current;
                if (s?.playing && book.current.recoveries < MAX_RECOVERIES) {
                  book.current.recoveries += 1;
                  book.current.suppressUntil = t + 1200;
                  const seek = expectedPositionMs(s, t) / 1000;
                  debug(`yt recovery attempt=${book.current.recoveries} seek=${seek.toFixed(2)}`);
                  player.seekTo(seek, true);
                  player.playVideo();
                } else {
                  setFatal(PLAYER_TEXTS.ytStopped);
                }
              }
              noteBook();
            },
            onError: (event) => {
              const text = event.data === 101 || event.data === 150 ? PLAYER_TEXTS.ytNoEmbed : PLAYER_TEXTS.ytFailed;
              setFatal(text);
              setDiag((d) => ({ ...d, lastError: `${text} (code ${event.data})` }));
              debug(`yt error code=${event.data}`);
            },
          },
        });
      },
      (error: unknown) => {
        if (!alive) return;
        // offline or blocked: say so over the player instead of a blank frame
        setFatal(PLAYER_TEXTS.ytFailed);
        setDiag((d) => ({ ...d, lastError: error instanceof Error ? error.message : String(error) }));
        debug('yt api unavailable');
      },
    );
    return () => {
      alive = false;
      try {
        ytPlayer.current?.destroy();
      } catch {
        // a half-made player has nothing to destroy
      }
      ytPlayer.current = null;
      host?.replaceChildren();
    };
  }, [youtubeId, syncYouTube, reportDuration, reportEnd, debug]);

  useEffect(() => {
    if (source?.mode === 'youtube') syncYouTube(false);
  }, [state, source, syncYouTube]);

  // ------------------------------------------------ volume
  useEffect(() => {
    const el = videoRef.current;
    if (el) {
      el.volume = volume / 100;
      el.muted = volume === 0;
    }
    const player = ytPlayer.current;
    if (player && book.current.ready) {
      player.setVolume(volume);
      if (volume === 0) player.mute();
      else player.unMute();
    }
  }, [volume]);
  const setVolume = (v: number) => {
    const next = Math.min(100, Math.max(0, Math.round(v)));
    setVolumeState(next);
    writeItem(STORAGE_KEYS.theaterVideoVolumePct, String(next));
  };

  // ------------------------------------------------ clock for the time display, banner and debug
  const playing = state?.playing === true;
  const advancing = state?.pendingAutoAdvance ?? null;
  useEffect(() => {
    if (!playing && !advancing) return;
    const id = setInterval(() => {
      setNow(Date.now());
      setPlayhead(currentTimeRef.current());
    }, 250);
    return () => clearInterval(id);
  }, [playing, advancing]);

  // ------------------------------------------------ controls
  const placeholder = placeholderOf(source, currentItem);
  const videoShowing = source !== null && placeholder === null && fatal === null;
  const poke = () => {
    setControlsShown(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    if (videoShowing) hideTimer.current = setTimeout(() => setControlsShown(false), HIDE_CONTROLS_MS);
  };
  useEffect(() => () => void (hideTimer.current && clearTimeout(hideTimer.current)), []);

  const togglePlay = () => {
    if (!canControl || !state) return;
    const durationMs = Math.round(playerDurationSec() * 1000) || state.duration_ms;
    control(channelId, {
      playing: !state.playing,
      positionMs: Math.floor(currentTimeSec() * 1000),
      ...(durationMs > 0 ? { durationMs } : {}),
      currentItemId: state.current_item_id,
    });
  };
  const seek = (seconds: number) => {
    if (!canControl || !state) return;
    if (source?.mode === 'youtube') ytPlayer.current?.seekTo(seconds, true);
    else if (videoRef.current) videoRef.current.currentTime = seconds;
    const durationMs = Math.round(playerDurationSec() * 1000) || state.duration_ms;
    control(channelId, { positionMs: Math.round(seconds * 1000), playing: state.playing, ...(durationMs > 0 ? { durationMs } : {}), currentItemId: state.current_item_id });
  };

  const toggleFullscreen = () => {
    const root = rootRef.current;
    if (hasDesktopMember('getWindowFullscreen') && hasDesktopMember('setWindowFullscreen')) {
      // the window goes fullscreen; its change event makes the player fill it
      void (async () => {
        try {
          const on = (await desktopResult('getWindowFullscreen')) === true;
          await desktopResult('setWindowFullscreen', !on);
        } catch {
          setFullscreen(!usePlayerAnchor.getState().fullscreen);
        }
      })();
      return;
    }
    if (document.fullscreenElement) {
      void document.exitFullscreen().catch(() => {});
      setFullscreen(false);
    } else if (fullscreen) {
      setFullscreen(false);
    } else if (root?.requestFullscreen) {
      // a refusal still fills the window
      root.requestFullscreen().then(
        () => setFullscreen(true),
        () => setFullscreen(true),
      );
    } else {
      setFullscreen(true);
    }
  };
  useEffect(() => {
    const onChange = () => {
      if (!document.fullscreenElement) setFullscreen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !usePlayerAnchor.getState().fullscreen || document.fullscreenElement) return;
      setFullscreen(false);
      if (hasDesktopMember('setWindowFullscreen')) void desktopResult('setWindowFullscreen', false).catch(() => {});
    };
    document.addEventListener('fullscreenchange', onChange);
    window.addEventListener('keydown', onKey);
    const stopWindow = desktopListen('onWindowFullscreenChanged', (on) => setFullscreen(on === true));
    return () => {
      stopWindow();
      document.removeEventListener('fullscreenchange', onChange);
      window.removeEventListener('keydown', onKey);
    };
  }, [setFullscreen]);

  const durationSec = (state?.duration_ms ?? 0) > 0 ? state!.duration_ms / 1000 : (currentItem?.duration_seconds ?? 0);
  const shownTime = state ? (videoShowing ? playhead : expectedPositionMs(state, now) / 1000) : 0;

  return (
    <div
      ref={rootRef}
      className="group relative h-full w-full overflow-hidden bg-black text-white"
      data-testid="theater-player"
      onPointerMove={poke}
      onFocus={poke}
      onMouseEnter={poke}
      onDoubleClick={toggleFullscreen}
    >
      <style>{`@keyframes theaterReactionFloat { 0% { transform: translateY(0) scale(1); opacity: 1; } 80% { opacity: 0.8; } 100% { transform: translateY(-120px) scale(1.3); opacity: 0; } }`}</style>
      {source?.mode === 'native' && (
        <video
          ref={videoRef}
          className="h-full w-full object-contain"
          playsInline
          preload="auto"
          data-testid="theater-video"
          onLoadedMetadata={(e) => {
            const d = e.currentTarget.duration;
            if (Number.isFinite(d) && d > 0) reportDuration(d);
          }}
          onEnded={(e) => reportEnd(e.currentTarget.duration, e.currentTarget.currentTime)}
          onTimeUpdate={(e) => setPlayhead(e.currentTarget.currentTime)}
          onSeeked={(e) => setPlayhead(e.currentTarget.currentTime)}
        />
      )}
      {source?.mode === 'youtube' && (
        <>
          <div ref={ytHost} className="absolute inset-0" data-testid="theater-youtube" />
          <div
            className="absolute inset-0"
            title={canControl ? 'Use Vantoria Theater controls to play or pause.' : 'Playback is controlled by the Theater host.'}
            onClick={togglePlay}
          />
        </>
      )}
      {placeholder && <Placeholder kind={placeholder} item={currentItem} />}
      {fatal && (
        <div className="absolute inset-0 flex items-center justify-center bg-black/80 p-4 text-center text-sm" role="alert" data-testid="theater-player-error">
          {fatal}
        </div>
      )}
      {advancing && <AutoAdvanceBanner pending={advancing} now={now} />}
      <FloatingReactions reactions={reactions} />
      {debugOn && <DebugOverlay source={source} state={state} diag={diag} recoveries={diag.recoveries} started={diag.started} suppressMs={Math.max(0, diag.suppressUntil - now)} />}
      <div
        className={`absolute inset-x-0 bottom-0 flex items-center gap-2 bg-gradient-to-t from-black/80 to-transparent px-3 pb-2 pt-6 text-xs transition-opacity ${controlsShown || !videoShowing ? 'opacity-100' : 'opacity-0'}`}
        data-testid="theater-controls"
      >
        {canControl && (
          <button type="button" title={playing ? 'Pause' : 'Play'} aria-label={playing ? 'Pause' : 'Play'} onClick={togglePlay} disabled={!state}>
            {playing ? '⏸' : '▶'}
          </button>
        )}
        {durationSec > 0 && (
          <input
            type="range"
            aria-label="Seek"
            className="flex-1"
            min={0}
            max={Math.floor(durationSec)}
            step={1}
            value={Math.min(Math.floor(durationSec), Math.floor(shownTime))}
            disabled={!canControl}
            onChange={(e) => seek(Number(e.currentTarget.value))}
          />
        )}
        <span data-testid="theater-time">
          {formatClock(shownTime)}
          {durationSec > 0 ? ` / ${formatClock(durationSec)}` : ''}
        </span>
        <button type="button" title={volume === 0 ? 'Unmute video audio' : 'Mute video audio'} onClick={() => setVolume(volume === 0 ? 100 : 0)}>
          {volume === 0 ? '🔇' : '🔊'}
        </button>
        <input type="range" aria-label="Theater player volume" min={0} max={100} value={volume} onChange={(e) => setVolume(Number(e.currentTarget.value))} />
        <span>{volume}%</span>
        <button type="button" title={fullscreen ? 'Exit fullscreen' : 'Enter fullscreen'} onClick={toggleFullscreen}>
          ⛶
        </button>
        {!canControl && <span className="text-white/70"> {PLAYER_TEXTS.hostControls}</span>}
        {fullscreen && <FullscreenTheaterControls onLeaveFullscreen={toggleFullscreen} />}
      </div>
    </div>
  );
}

/** In fullscreen the bar also carries the theater's own switches. */
function FullscreenTheaterControls({ onLeaveFullscreen }: { onLeaveFullscreen: () => void }) {
  const channelId = useTheaterStore((s) => s.activeChannelId);
  const channelName = useTheaterStore((s) => s.theaterChannelName);
  const micEnabled = useTheaterStore((s) => s.micEnabled);
  const deafened = useTheaterStore((s) => s.selfDeafened);
  const cameraOn = useTheaterStore((s) => s.cameraEnabled);
  const channel = useChannelStore((c) => c.channels.find((x) => x.id === channelId) ?? null);
  const view = usePermissionView();
  const retracted = useUIStore((s) => s.theaterSidePanelRetracted);
  const canCamera = channel ? hasChannelPermission(view.permissions, channel.effective_permissions as Parameters<typeof hasChannelPermission>[1], PERMISSIONS.CAMERA) : false;
  const store = useTheaterStore.getState;
  const micOff = !micEnabled || deafened;
  const button = 'rounded bg-white/10 px-2 py-0.5 hover:bg-white/20';
  return (
    <div className="ml-2 flex items-center gap-1 border-l border-white/20 pl-2" data-testid="theater-fullscreen-controls">
      <span className="max-w-[10rem] truncate font-semibold">{channelName ?? channel?.name ?? 'Theater'}</span>
      <button type="button" className={button} title={micOff ? 'Enable mic' : 'Mute mic'} onClick={() => void store().toggleMic()}>
        {micOff ? 'Muted' : 'Mic'}
      </button>
      <button type="button" className={button} title={deafened ? 'Undeafen' : 'Deafen'} onClick={() => store().toggleDeafen()}>
        {deafened ? 'Deafened' : 'Deafen'}
      </button>
      {canCamera && (
        <button type="button" className={button} title={cameraOn ? 'Turn camera off' : 'Turn camera on'} onClick={() => void store().toggleCamera()}>
          {cameraOn ? 'Camera On' : 'Camera'}
        </button>
      )}
      <button
        type="button"
        className={button}
        title="Voice settings"
        onClick={() => {
          onLeaveFullscreen();
          useUIStore.getState().openModal('profileSettings', { initialTab: 'voice' });
        }}
      >
        ⚙
      </button>
      <button type="button" className={button} onClick={() => useUIStore.getState().toggleTheaterSidePanelRetracted()}>
        {retracted ? 'Show Panel' : 'Hide Panel'}
      </button>
      <button type="button" className={`${button} text-red-300`} title="Leave Theater" onClick={() => store().leaveTheater()}>
        Leave
      </button>
    </div>
  );
}

type PlaceholderKind = 'downloading' | 'error' | 'preparing' | 'empty';

function placeholderOf(source: ReturnType<typeof resolveTheaterSource>, item: TheaterQueueItem | null): PlaceholderKind | null {
  if (item && (item.cache_status === 'downloading' || item.cache_status === 'pending')) return 'downloading';
  if (item?.cache_status === 'error') return 'error';
  if (!source) return item ? 'preparing' : 'empty';
  return null;
}

function Placeholder({ kind, item }: { kind: PlaceholderKind; item: TheaterQueueItem | null }) {
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black text-sm text-white/80" data-testid="theater-placeholder">
      {kind === 'downloading' && (
        <>
          <span aria-hidden>⬇</span>
          <span>{PLAYER_TEXTS.downloading}</span>
          <div className="h-1 w-40 rounded bg-white/20">
            <div className="h-1 rounded bg-white" style={{ width: `${item?.cache_progress ?? 0}%` }} />
          </div>
          <span>{item?.cache_progress ?? 0}%</span>
        </>
      )}
      {kind === 'error' && <span>{PLAYER_TEXTS.loadFailed}</span>}
      {kind === 'preparing' && <span>{PLAYER_TEXTS.preparing}</span>}
      {kind === 'empty' && <span>{PLAYER_TEXTS.empty}</span>}
    </div>
  );
}

function AutoAdvanceBanner({ pending, now }: { pending: NonNullable<TheaterPlaybackState['pendingAutoAdvance']>; now: number }) {
  const { secondsLeft, fraction } = autoAdvanceProgress(pending, now);
  return (
    <div className="absolute inset-x-4 top-4 rounded bg-black/70 p-3 text-sm" data-testid="theater-up-next">
      <div className="font-semibold">{pending.nextAddedByUsername ? `@${pending.nextAddedByUsername} Video is Up Next!` : 'Video is Up Next!'}</div>
      {pending.nextTitle && <div className="truncate">{pending.nextTitle}</div>}
      <div>{secondsLeft}s</div>
      <div className="mt-1 h-1 rounded bg-white/20">
        <div className="h-1 rounded bg-white" style={{ width: `${fraction * 100}%` }} />
      </div>
    </div>
  );
}

function FloatingReactions({ reactions }: { reactions: Array<{ id: string; emoji: string; at: number }> }) {
  const [shown, setShown] = useState<Array<{ id: string; emoji: string; left: number }>>([]);
  const seen = useRef(new Set<string>());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const fresh = reactions.filter((r) => !seen.current.has(r.id));
    if (fresh.length === 0) return;
    for (const r of fresh) seen.current.add(r.id);
    const added = fresh.map((r) => ({ id: r.id, emoji: r.emoji, left: 10 + Math.random() * 80 }));
    setShown((list) => [...list, ...added].slice(-20));
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setShown((list) => list.filter((r) => !added.includes(r)));
    }, FLOAT_MS);
    timers.current.add(timer);
  }, [reactions]);
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  return (
    <div className="pointer-events-none absolute inset-0 overflow-hidden">
      {shown.map((r) => (
        <span key={r.id} className="absolute bottom-12 text-3xl" style={{ left: `${r.left}%`, animation: 'theaterReactionFloat 3.5s ease-out forwards' }} data-testid="theater-floating-reaction">
          {r.emoji}
        </span>
      ))}
    </div>
  );
}

function DebugOverlay(props: {
  source: ReturnType<typeof resolveTheaterSource>;
  state: TheaterPlaybackState | null;
  diag: Diagnostics;
  recoveries: number;
  started: boolean;
  suppressMs: number;
}) {
  const { source, state, diag } = props;
  const events = useTheaterStore((s) => s.debugEvents).slice(-8);
  const sec = (ms: number) => `${(ms / 1000).toFixed(2)}s`;
  return (
    <div className="absolute left-2 top-2 max-w-[60%] rounded bg-black/80 p-2 font-mono text-[10px] leading-tight" data-testid="theater-debug">
      <div className="font-bold">Theater Debug</div>
      <div>Source: {source?.mode === 'youtube' ? `YouTube iframe ${source.id}` : 'Native video'}</div>
      <div>
        Server: {state?.playing ? 'playing' : 'paused'} pos {sec(state?.position_ms ?? 0)} dur {sec(state?.duration_ms ?? 0)}
      </div>
      <div>Server Item: {state?.current_item_id ?? '-'}</div>
      <div>Server URL: {state?.videoUrl ?? '-'}</div>
      <div>YT Ready: {String(diag.ready)}</div>
      <div>YT State: {diag.playerState === null ? '-' : (YT_STATE_NAMES[diag.playerState] ?? String(diag.playerState))}</div>
      <div>YT Time: {diag.currentTimeSec.toFixed(2)}</div>
      <div>Recoveries: {props.recoveries}</div>
      <div>Started: {String(props.started)}</div>
      <div>Suppressed For: {props.suppressMs}</div>
      <div>Last Action: {diag.lastAction || '-'}</div>
      <div>Error: {diag.lastError || '-'}</div>
      <div className="mt-1 font-bold">Recent Events</div>
      {events.length === 0 ? (
        <div>No Theater events yet.</div>
      ) : (
        events.map((e) => (
          <div key={e.id}>
            {formatDebugTime(e.at)} {e.message}
          </div>
        ))
      )}
    </div>
  );
}
