import { useEffect, useRef, useState } from 'react';
import { useCallStore } from '../../calls/store';
import { selfId, streamOf, useMediaCore, useRemoteTracks } from './media';

// A floating window with a call's screen share while the call's own view is
// out of sight: the other side's share (with its audio), else the user's own.

export const SHARE_WINDOW = { width: 360, height: 220, top: 96, minWidth: 280, minHeight: 180 } as const;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const initialBox = (windowWidth: number | null): Box => ({
  left: windowWidth === null ? 24 : Math.max(24, windowWidth - 384),
  top: SHARE_WINDOW.top,
  width: SHARE_WINDOW.width,
  height: SHARE_WINDOW.height,
});

/** The box moved by (dx, dy), kept inside the window. */
export function moveBox(box: Box, dx: number, dy: number, view: { width: number; height: number }): Box {
  return {
    ...box,
    left: Math.min(Math.max(0, box.left + dx), Math.max(0, view.width - box.width)),
    top: Math.min(Math.max(0, box.top + dy), Math.max(0, view.height - box.height)),
  };
}

/** The box resized from its bottom-left or top-left corner: at least 280 × 180, never past the window's edges. */
export function resizeBox(box: Box, corner: 'bottom-left' | 'top-left', dx: number, dy: number, view: { width: number; height: number }): Box {
  const right = box.left + box.width;
  const left = Math.min(Math.max(0, box.left + dx), right - SHARE_WINDOW.minWidth);
  const width = right - left;
  if (corner === 'bottom-left') {
    const height = Math.max(SHARE_WINDOW.minHeight, Math.min(box.height + dy, view.height - box.top));
    return { left, top: box.top, width, height };
  }
  const bottom = box.top + box.height;
  const top = Math.min(Math.max(0, box.top + dy), bottom - SHARE_WINDOW.minHeight);
  return { left, top, width, height: bottom - top };
}

function Player({ stream, muted }: { stream: MediaStream; muted: boolean }) {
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
  return <video ref={ref} autoPlay playsInline muted={muted} className="h-full w-full bg-black object-contain" />;
}

export function FloatingShareWindow({ onOpenCall }: { onOpenCall: () => void }) {
  const dm = useCallStore((s) => s.activeDMCall);
  const group = useCallStore((s) => s.activeGroupCall);
  const tracks = useRemoteTracks();
  const own = useMediaCore((s) => s.localScreenShareStream, null);
  const [box, setBox] = useState<Box>(() => initialBox(typeof window === 'undefined' ? null : window.innerWidth));

  let stream: MediaStream | null = null;
  let title = '';
  let muted = true;
  if (dm?.otherSharingScreen) {
    stream = streamOf(tracks, dm.otherUserId, 'screen_share');
    title = `${dm.otherUsername || 'User'} is sharing`;
    muted = false;
  } else if (group) {
    const me = selfId();
    for (const p of group.participants) {
      if (p.userId === me || !p.sharingScreen) continue;
      const s = streamOf(tracks, p.userId, 'screen_share');
      if (s) {
        stream = s;
        title = `${p.displayName || p.username || 'User'} is sharing`;
        muted = false;
        break;
      }
    }
  }
  if (!stream && own) {
    stream = own;
    title = 'You are sharing';
    muted = true;
  }
  if (!stream) return null;

  const drag = (mode: 'move' | 'bottom-left' | 'top-left') => (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, box };
    const view = { width: window.innerWidth, height: window.innerHeight };
    const onMove = (m: PointerEvent) => {
      const dx = m.clientX - start.x;
      const dy = m.clientY - start.y;
      setBox(mode === 'move' ? moveBox(start.box, dx, dy, view) : resizeBox(start.box, mode, dx, dy, view));
    };
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
  };

  return (
    <div className="fixed z-40 flex flex-col overflow-hidden rounded-lg bg-bg-elevated shadow-xl" style={box} data-testid="call-share-window">
      <div className="flex cursor-move items-center gap-2 px-2 py-1 text-xs" onPointerDown={drag('move')}>
        <span className="flex-1 truncate font-semibold">{title}</span>
        <button type="button" title="Return to call" onPointerDown={(e) => e.stopPropagation()} onClick={onOpenCall}>
          Open Call
        </button>
      </div>
      <div className="min-h-0 flex-1">
        <Player stream={stream} muted={muted} />
      </div>
      <span className="absolute bottom-0 left-0 h-3 w-3 cursor-nesw-resize" onPointerDown={drag('bottom-left')} aria-hidden />
      <span className="absolute left-0 top-0 h-3 w-3 cursor-nwse-resize" onPointerDown={drag('top-left')} aria-hidden />
    </div>
  );
}
