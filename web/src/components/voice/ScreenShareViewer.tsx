import type { RemoteTrack, RemoteTrackPublication } from 'livekit-client';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { routeToOutput } from '../../audio/playback';
import { useSettingsStore } from '../../settings/store';
import { autoSize, qualityLabel, qualitySize, type ViewerQuality } from '../../voice/stageRules';
import { streamVolumeOf, useVoiceStageStore, type StageStream } from '../../voice/stageStore';
import { showVideo } from '../../voice/showVideo';
import { mediaModule } from './useMedia';
import { Select } from '../ui';

// A screen share on the stage or in the pop-out: the video, its audio at the
// stream's volume, the quality choice for remote shares, the target and
// received badges, and the controls (stop watching, audio, picture in
// picture, full screen). A stream encoded in H.265 that never decodes says so.

const QUALITIES: ViewerQuality[] = ['auto', 'high', 'medium', 'low'];
const HIDE_CONTROLS_MS = 2_500;
const HEVC_WAIT_MS = 6_000;

interface Props {
  stream: StageStream;
  /** "Stop Watching" of a remote stream */
  onStopWatching?: () => void;
  compact?: boolean;
  /** the target box and viewers of the own share */
  extra?: ReactNode;
}

const isRemoteTrack = (t: StageStream['liveKitVideoTrack']): t is RemoteTrack => Boolean(t && typeof (t as RemoteTrack).attach === 'function');

/** Without a frame callback for this long the rate is read from the element's frame count. */
const CALLBACKS_GONE_MS = 1500;

/** Measured frame size and rate of a playing video element. */
function useReceived(video: HTMLVideoElement | null): { width: number; height: number; fps: number | null } {
  const [received, setReceived] = useState({ width: 0, height: 0, fps: null as number | null });
  useEffect(() => {
    if (!video) return;
    let frames = 0;
    let since = performance.now();
    let handle = 0;
    let fps: number | null = null;
    let lastCallback = 0;
    const hasCallback = typeof video.requestVideoFrameCallback === 'function';
    const onFrame = () => {
      frames += 1;
      const now = performance.now();
      lastCallback = now;
      if (now - since >= 1000) {
        fps = Math.round((frames * 1000) / (now - since));
        frames = 0;
        since = now;
      }
      handle = video.requestVideoFrameCallback(onFrame);
    };
    if (hasCallback) handle = video.requestVideoFrameCallback(onFrame);
    let lastDecoded = video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
    const timer = setInterval(() => {
      const decoded = video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
      // The engine gives no frame callbacks where it paints the page without compositing (as users have it draw
      // where their GPU driver fails): the element's own count says the rate then.
      if (!hasCallback || performance.now() - lastCallback > CALLBACKS_GONE_MS) fps = decoded - lastDecoded;
      lastDecoded = decoded;
      setReceived((prev) => (prev.width === video.videoWidth && prev.height === video.videoHeight && prev.fps === fps ? prev : { width: video.videoWidth, height: video.videoHeight, fps }));
    }, 1000);
    return () => {
      clearInterval(timer);
      if (hasCallback) video.cancelVideoFrameCallback(handle);
    };
  }, [video]);
  return received;
}

/** True once the stream's codec is H.265 and no frame decoded 6 s after it appeared. */
function useUndecodableHevc(publication: RemoteTrackPublication | null, video: HTMLVideoElement | null): boolean {
  const [stuckFor, setStuckFor] = useState<{ video: HTMLVideoElement; mime: string } | null>(null);
  const mime = publication?.mimeType?.toLowerCase() ?? '';
  const hevc = mime.includes('h265') || mime.includes('hevc');
  useEffect(() => {
    if (!hevc || !video) return;
    const timer = setTimeout(() => {
      const decoded = video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
      if (decoded > 0) return;
      setStuckFor({ video, mime });
      const receive = typeof RTCRtpReceiver !== 'undefined' ? (RTCRtpReceiver.getCapabilities?.('video')?.codecs ?? []).map((c) => c.mimeType) : [];
      console.warn('[Vantoria] screen-share codec diagnostic', { codec: mime, canReceiveHevc: receive.some((m) => /h265|hevc/i.test(m)), framesDecoded: decoded, receiveCodecs: receive });
    }, HEVC_WAIT_MS);
    return () => clearTimeout(timer);
  }, [hevc, mime, video]);
  return hevc && stuckFor !== null && stuckFor.video === video && stuckFor.mime === mime;
}

/** Applies the quality choice to the remote publication (auto: the element's size, again on every resize). */
function useQuality(stream: StageStream, video: HTMLVideoElement | null, quality: ViewerQuality): void {
  const publication = stream.remotePublication;
  const track = stream.liveKitVideoTrack;
  const target = stream.videoTarget;
  useEffect(() => {
    if (!stream.isRemote || !publication) return;
    if (quality !== 'auto') {
      const size = qualitySize(quality, target);
      if (size.fps !== null) publication.setVideoFPS(size.fps);
      // the media module is loaded: a remote stream came through it
      const levels = mediaModule()?.VideoQuality;
      if (levels) publication.setVideoQuality(quality === 'high' ? levels.HIGH : quality === 'medium' ? levels.MEDIUM : levels.LOW);
      if (quality !== 'high' || !isRemoteTrack(track) || !('observeElementInfo' in track)) return;
      // report a full-size visible element, so the adaptive stream does not scale the source down
      const dims = publication.dimensions;
      const width = target ? size.width : (dims?.width ?? 1920);
      const height = target ? size.height : (dims?.height ?? 1080);
      const info = {
        element: {},
        width: () => width,
        height: () => height,
        visible: true,
        pictureInPicture: false,
        visibilityChangedAt: undefined,
        observe: () => {},
        stopObserving: () => {},
      };
      const videoTrack = track as unknown as { observeElementInfo: (i: typeof info) => void; stopObservingElementInfo: (i: typeof info) => void };
      videoTrack.observeElementInfo(info);
      return () => videoTrack.stopObservingElementInfo(info);
    }
    if (!video) return;
    const apply = () => {
      const rect = video.getBoundingClientRect();
      publication.setVideoDimensions(autoSize(rect.width, rect.height, window.devicePixelRatio));
    };
    apply();
    const observer = new ResizeObserver(apply);
    observer.observe(video);
    return () => observer.disconnect();
  }, [stream.isRemote, publication, track, target, quality, video]);
}

export function ScreenShareViewer({ stream, onStopWatching, compact = false, extra }: Props) {
  const [video, setVideo] = useState<HTMLVideoElement | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const takeVideo = useCallback((el: HTMLVideoElement | null) => {
    videoRef.current = el;
    setVideo(el);
  }, []);
  const audioRef = useRef<HTMLAudioElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  const [blocked, setBlocked] = useState(false);
  const [controls, setControls] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  const [pip, setPip] = useState(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const volume = useVoiceStageStore((s) => streamVolumeOf(s.streamAudioVolumeById, stream.id));
  const setVolume = useVoiceStageStore((s) => s.setStreamAudioVolume);
  const outputDevice = useSettingsStore((s) => s.voiceOutputDeviceId);
  const stored = useSettingsStore((s) => s.screenShareViewerQuality) as ViewerQuality;
  const quality: ViewerQuality = stream.isRemote ? stored : 'high';
  const received = useReceived(video);
  const hevcStuck = useUndecodableHevc(stream.remotePublication, video);
  useQuality(stream, video, quality);

  // the picture: the LiveKit track attached (so the adaptive stream sees this element), else the stream
  const track = stream.liveKitVideoTrack;
  useEffect(() => {
    const el = videoRef.current;
    if (!el) return;
    return showVideo(el, track, stream.stream);
  }, [video, track, stream.stream]);

  // the audio: the stream's audio tracks at the stream's volume, on the output device
  const audioTracks = stream.stream.getAudioTracks();
  const audible = stream.isRemote && audioTracks.length > 0 && volume > 0;
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    el.srcObject = audioTracks.length > 0 ? new MediaStream(audioTracks) : null;
    void routeToOutput(el, outputDevice);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [audioTracks.map((t) => t.id).join('+'), outputDevice]);
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    el.muted = !audible;
    el.volume = Math.min(1, volume / 100);
  }, [audible, volume]);

  // every pointer or key press tries playback again
  useEffect(() => {
    const play = () => {
      const attempts = [video?.play(), audible ? audioRef.current?.play() : undefined];
      void Promise.all(attempts.map((p) => p ?? Promise.resolve())).then(
        () => setBlocked(false),
        (error: unknown) => setBlocked((error as { name?: string })?.name === 'NotAllowedError'),
      );
    };
    play();
    window.addEventListener('pointerdown', play);
    window.addEventListener('keydown', play);
    return () => {
      window.removeEventListener('pointerdown', play);
      window.removeEventListener('keydown', play);
    };
  }, [video, audible, track]);

  useEffect(() => {
    const onChange = () => setFullscreen(document.fullscreenElement === frameRef.current);
    document.addEventListener('fullscreenchange', onChange);
    return () => document.removeEventListener('fullscreenchange', onChange);
  }, []);
  useEffect(() => {
    if (!video) return;
    const enter = () => setPip(true);
    const leave = () => setPip(false);
    video.addEventListener('enterpictureinpicture', enter);
    video.addEventListener('leavepictureinpicture', leave);
    return () => {
      video.removeEventListener('enterpictureinpicture', enter);
      video.removeEventListener('leavepictureinpicture', leave);
    };
  }, [video]);
  useEffect(() => () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
  }, []);

  const show = () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
    setControls(true);
  };
  const hideLater = () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setControls(false), HIDE_CONTROLS_MS);
  };
  const toggleFullscreen = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
    else void frameRef.current?.requestFullscreen().catch(() => {});
  };
  const togglePip = () => {
    if (document.pictureInPictureElement) void document.exitPictureInPicture().catch(() => {});
    else void video?.requestPictureInPicture().catch(() => {});
  };
  const pipAllowed = typeof document !== 'undefined' && document.pictureInPictureEnabled === true;
  const target = stream.videoTarget;
  const label = qualityLabel(quality, target);

  return (
    <div
      ref={frameRef}
      className={`relative flex w-full items-center justify-center overflow-hidden rounded bg-black ${compact ? 'aspect-video' : 'min-h-0 flex-1'}`}
      data-testid="screen-share-viewer"
      data-stream-id={stream.id}
      onPointerEnter={show}
      onPointerMove={show}
      onPointerLeave={hideLater}
      onDoubleClick={toggleFullscreen}
    >
      <video ref={takeVideo} autoPlay playsInline muted className="h-full w-full object-contain" data-testid="screen-share-video" />
      <audio ref={audioRef} hidden data-vantoria-screen-share-audio="primary" />
      {blocked && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-1 bg-black/70 text-center text-white">
          <div className="font-semibold">Click to resume screen playback</div>
          <div className="text-xs text-white/70">Browser autoplay blocked the stream until the next interaction.</div>
        </div>
      )}
      {hevcStuck && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black/80 p-6 text-center text-white" role="alert">
          <div className="font-semibold">Can't play this screen share</div>
          <div className="max-w-md text-sm text-white/80">
            This screen share is encoded in H.265 (HEVC), which your browser can't decode. Open Vantoria in the desktop app — or a browser with HEVC support — to watch it.
          </div>
        </div>
      )}
      {controls && (
        <>
          <div className="absolute left-2 top-2 flex gap-1 text-[11px] text-white" data-testid="screen-share-badges">
            <span className="rounded bg-black/60 px-1.5 py-0.5">
              Target {target ? `${target.height}p` : '--p'} {target ? target.fps : '--'}
            </span>
            <span className="rounded bg-black/60 px-1.5 py-0.5">
              Received {received.height ? `${received.height}p` : '--p'} {received.fps ?? '--'}
            </span>
          </div>
          <div className="absolute inset-x-0 bottom-0 flex flex-wrap items-center gap-2 bg-gradient-to-t from-black/80 to-transparent p-2 text-xs text-white">
            {stream.isRemote && onStopWatching && (
              <button type="button" className="rounded bg-danger px-2 py-1 font-semibold" onClick={onStopWatching}>
                Stop Watching
              </button>
            )}
            {stream.audioStatus.available && audioTracks.length > 0 ? (
              <>
                <span>{stream.audioStatus.label}</span>
                <button type="button" className="rounded bg-white/10 px-2 py-1" onClick={() => setVolume(stream.id, volume > 0 ? 0 : 100)}>
                  {volume > 0 ? 'Mute stream audio' : 'Unmute stream audio'}
                </button>
                <input
                  type="range"
                  min={0}
                  max={100}
                  step={5}
                  value={volume}
                  aria-label={`Volume: ${volume}%`}
                  title={`Volume: ${volume}%`}
                  onChange={(e) => setVolume(stream.id, Number(e.currentTarget.value))}
                />
              </>
            ) : (
              <span title="This stream has no shared audio track">No audio</span>
            )}
            <span className="flex-1" />
            {stream.isRemote && (
              <label className="flex items-center gap-1" title={`Screen share quality: ${label}`}>
                Quality
                <Select
                  className="rounded bg-black/60 px-1 py-0.5"
                  value={quality}
                  onChange={(e) => useSettingsStore.getState().setScreenShareViewerQuality(e.currentTarget.value as ViewerQuality)}
                >
                  {QUALITIES.map((q) => (
                    <option key={q} value={q}>
                      {qualityLabel(q, target)}
                    </option>
                  ))}
                </Select>
              </label>
            )}
            {pipAllowed && (
              <button type="button" className="rounded bg-white/10 px-2 py-1" onClick={togglePip}>
                {pip ? 'Exit Picture-in-Picture' : 'Picture-in-Picture'}
              </button>
            )}
            <button type="button" className="rounded bg-white/10 px-2 py-1" onClick={toggleFullscreen}>
              {fullscreen ? 'Exit Fullscreen' : 'Enter Fullscreen'}
            </button>
          </div>
        </>
      )}
      {extra}
    </div>
  );
}
