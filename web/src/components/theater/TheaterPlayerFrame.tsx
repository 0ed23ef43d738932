import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { usePermissionView } from '../../permissions';
import { canControlPlayback, useTheaterStore } from '../../theater';
import { clampPipFrame, defaultPipFrame, pipHeight, PIP_RATIO, readPipFrame, savePipFrame, usePlayerAnchor, type PipFrame } from './frame';
import { SyncedVideoPlayer } from './SyncedVideoPlayer';

// The frame of the one player, mounted once for the whole layout while a
// theater is joined: over the theater view's slot when that is shown, else a
// floating picture-in-picture window.

const ANCHOR_POLL_MS = 100;

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const viewport = () => ({ w: window.innerWidth, h: window.innerHeight });

function initialFrame(): PipFrame {
  const { w, h } = viewport();
  return clampPipFrame(readPipFrame() ?? defaultPipFrame(w), w, h);
}

export function TheaterPlayerFrame() {
  const channelId = useTheaterStore((s) => s.activeChannelId);
  if (!channelId) return null;
  return <JoinedFrame channelId={channelId} />;
}

function JoinedFrame({ channelId }: { channelId: string }) {
  const anchor = usePlayerAnchor((s) => s.anchor);
  const fullscreen = usePlayerAnchor((s) => s.fullscreen);
  const selfUserId = useTheaterStore((s) => s.selfUserId);
  const hostUserId = useTheaterStore((s) => s.hostUserId);
  const currentId = useTheaterStore((s) => s.state?.current_item_id ?? null);
  const currentItem = useTheaterStore((s) => s.queue.find((q) => q.id === currentId) ?? null);
  const view = usePermissionView();
  const canControl = canControlPlayback({ selfUserId, hostUserId, permissions: view.permissions });

  const [rect, setRect] = useState<Rect | null>(null);
  const [frame, setFrame] = useState<PipFrame>(initialFrame);
  const drag = useRef<{ kind: 'move' | 'resize'; x: number; y: number; start: PipFrame } | null>(null);

  // follow the anchor's rectangle at once and every 100 ms
  useEffect(() => {
    const read = () => {
      const r = anchor?.getBoundingClientRect();
      const next = r && r.width > 0 && r.height > 0 ? { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) } : null;
      setRect((prev) => (prev?.left === next?.left && prev?.top === next?.top && prev?.width === next?.width && prev?.height === next?.height ? prev : next));
    };
    read();
    const id = setInterval(read, ANCHOR_POLL_MS);
    return () => clearInterval(id);
  }, [anchor]);

  const floating = !fullscreen && rect === null;
  useEffect(() => {
    if (!floating) return;
    const clamp = () => setFrame((f) => clampPipFrame(f, window.innerWidth, window.innerHeight));
    clamp();
    window.addEventListener('resize', clamp);
    return () => window.removeEventListener('resize', clamp);
  }, [floating]);

  const begin = (kind: 'move' | 'resize', e: ReactPointerEvent) => {
    if (!e.isPrimary || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = { kind, x: e.clientX, y: e.clientY, start: frame };
  };
  const move = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    const next = d.kind === 'move' ? { ...d.start, x: d.start.x + dx, y: d.start.y + dy } : { ...d.start, width: d.start.width + Math.max(dx, dy * PIP_RATIO) };
    setFrame(clampPipFrame(next, window.innerWidth, window.innerHeight));
  };
  const end = () => {
    if (!drag.current) return;
    drag.current = null;
    setFrame((f) => {
      savePipFrame(f);
      return f;
    });
  };

  const style: React.CSSProperties = fullscreen
    ? { position: 'fixed', inset: 0, zIndex: 1000 }
    : rect
      ? { position: 'fixed', left: rect.left, top: rect.top, width: rect.width, height: rect.height, zIndex: 30 }
      : { position: 'fixed', left: frame.x, top: frame.y, width: frame.width, height: pipHeight(frame.width), zIndex: 60 };

  return (
    <div style={style} className={floating ? 'overflow-hidden rounded-lg shadow-2xl ring-1 ring-black/40' : ''} data-testid="theater-frame" data-floating={floating ? '1' : '0'}>
      {floating && (
        <div
          className="absolute inset-x-0 top-0 z-10 flex h-5 cursor-move select-none items-center bg-black/60 px-2 text-[11px] text-white/80"
          title="Drag Theater PiP"
          onPointerDown={(e) => begin('move', e)}
          onPointerMove={move}
          onPointerUp={end}
          onPointerCancel={end}
        >
          Theater PiP
        </div>
      )}
      <div className="relative h-full w-full">
        <SyncedVideoPlayer channelId={channelId} canControl={canControl} currentItem={currentItem} />
        {floating && (
          <div
            className="absolute bottom-0 right-0 h-4 w-4 cursor-nwse-resize bg-white/30"
            title="Resize Theater PiP"
            onPointerDown={(e) => begin('resize', e)}
            onPointerMove={move}
            onPointerUp={end}
            onPointerCancel={end}
          />
        )}
      </div>
    </div>
  );
}
