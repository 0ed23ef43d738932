import { useEffect, useRef, useState } from 'react';
import type { StageStream } from '../../voice/stageStore';
import { Avatar } from '../people';
import { ScreenShareViewer } from './ScreenShareViewer';

// The user's own share held as a local capture: the viewer's controls without
// quality, the share's target, who watches, a waiting note while the source
// changes, and picture in picture by itself while the page is hidden.

const STOPPED_FOR_MS = 400;

export function LocalShareViewer({ stream }: { stream: StageStream }) {
  const [waiting, setWaiting] = useState(false);
  const pipVideo = useRef<HTMLVideoElement | null>(null);

  useEffect(() => {
    let since: number | null = null;
    const timer = setInterval(() => {
      const tracks = stream.stream.getVideoTracks();
      const stopped = tracks.length === 0 || tracks.every((t) => t.readyState === 'ended');
      if (!stopped) {
        since = null;
        setWaiting(false);
        return;
      }
      since ??= performance.now();
      if (performance.now() - since >= STOPPED_FOR_MS) setWaiting(true);
    }, 100);
    return () => clearInterval(timer);
  }, [stream.stream]);

  useEffect(() => {
    const onVisibility = () => {
      const video = document.querySelector<HTMLVideoElement>(`[data-testid="screen-share-viewer"][data-stream-id="${stream.id}"] video`);
      pipVideo.current = video;
      if (!video) return;
      if (document.hidden && document.pictureInPictureEnabled && !document.pictureInPictureElement) {
        if ('mediaSession' in navigator) navigator.mediaSession.metadata = new MediaMetadata({ title: `${stream.title} Stream`, artist: 'Vantoria' });
        void video.requestPictureInPicture().catch(() => {});
      } else if (!document.hidden && document.pictureInPictureElement === video) {
        void document.exitPictureInPicture().catch(() => {});
      }
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [stream.id, stream.title]);

  const shown = stream.viewers.slice(0, 5);
  const rest = stream.viewers.length - shown.length;
  const extra = (
    <>
      <div className="absolute right-2 top-2 rounded bg-black/60 p-1.5 text-[11px] text-white" data-testid="local-share-target">
        <div className="font-semibold">Target</div>
        <div>Resolution {stream.videoTarget ? `${stream.videoTarget.height}p` : '--p'}</div>
        <div>FPS {stream.videoTarget ? stream.videoTarget.fps : '--'}</div>
      </div>
      {stream.viewers.length > 0 && (
        <div className="absolute bottom-12 right-2 flex items-center -space-x-2" title={stream.viewers.map((v) => v.username).join(', ')}>
          {shown.map((v) => (
            <Avatar key={v.id} src={v.avatarUrl} name={v.username} size={24} className="ring-2 ring-black" />
          ))}
          {rest > 0 && <span className="ml-3 text-xs text-white">+{rest}</span>}
        </div>
      )}
      {waiting && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-1 bg-black/70 text-center text-white">
          <div className="font-semibold">Waiting for screen frames...</div>
          <div className="text-xs text-white/70">The share source is updating. Your place in the stream stays reserved.</div>
        </div>
      )}
    </>
  );
  return <ScreenShareViewer stream={stream} extra={extra} />;
}
