import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { safeUrl } from '../../lib/safeUrl';
import { formatMessageTime } from '../../settings/clock';
import { useUIStore } from '../../layout/store';
import { ForwardMediaDialog } from './ForwardMediaDialog';
import { openOutside } from '../../lib/openOutside';
import { copyImage, downloadMedia } from './mediaActions';
import { formatMediaSize, isImageItem, mediaSelectionOf, stepMedia, zoomIn, zoomOut, type MediaSelection } from './mediaViewerRules';
import { layoutServices } from './services';

const COPY_RESULT_MS = 2000;

/** The full-window media viewer ("mediaViewer"). */
export function MediaViewer() {
  const open = useUIStore((s) => s.activeModal === 'mediaViewer');
  const data = useUIStore((s) => (s.activeModal === 'mediaViewer' ? s.modalData : null));
  const selection = open ? mediaSelectionOf(data) : null;
  if (!selection) return null;
  // a new opening starts over at its own index
  const key = `${selection.index}|${selection.items.map((i) => i.url).join('|')}`;
  return <MediaViewerBody key={key} selection={selection} />;
}

function MediaViewerBody({ selection }: { selection: MediaSelection }) {
  const closeModal = useUIStore((s) => s.closeModal);
  const [index, setIndex] = useState(selection.index);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [menuOpen, setMenuOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [forwardOpen, setForwardOpen] = useState(false);
  const [copyResult, setCopyResult] = useState<string | null>(null);
  const drag = useRef<{ x: number; y: number; px: number; py: number } | null>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (copyTimer.current) clearTimeout(copyTimer.current);
    },
    [],
  );

  const count = selection.items.length;
  const current = selection.items[Math.min(index, count - 1)];

  // Changing the item resets zoom, pan and menus.
  const step = (direction: -1 | 1) => {
    if (count < 2) return;
    setIndex((i) => stepMedia(i, count, direction));
    setZoom(1);
    setPan({ x: 0, y: 0 });
    setMenuOpen(false);
    setDetailsOpen(false);
  };
  const stepRef = useRef(step);
  useEffect(() => {
    stepRef.current = step;
  });

  useEffect(() => {
    if (forwardOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        if (detailsOpen) setDetailsOpen(false);
        else if (menuOpen) setMenuOpen(false);
        else closeModal();
      } else if (event.key === 'ArrowLeft') stepRef.current(-1);
      else if (event.key === 'ArrowRight') stepRef.current(1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [forwardOpen, detailsOpen, menuOpen, closeModal]);

  const url = safeUrl(current.url, layoutServices().realmBase());
  const image = isImageItem(current);
  const showCopyResult = (text: string) => {
    setCopyResult(text);
    if (copyTimer.current) clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopyResult(null), COPY_RESULT_MS);
  };
  const changeZoom = (next: number) => {
    setZoom(next);
    if (next === 1) setPan({ x: 0, y: 0 });
  };
  const button = 'rounded px-2 py-1 text-sm text-white/80 hover:bg-white/10 hover:text-white disabled:opacity-40';

  return createPortal(
    <div className="fixed inset-0 z-[60] flex flex-col bg-black/90 text-white" role="dialog" aria-modal="true" aria-label="Media viewer" data-testid="media-viewer">
      <header className="flex items-center gap-3 px-4 py-2">
        {current.avatarUrl && safeUrl(current.avatarUrl, layoutServices().realmBase()) && (
          <img src={safeUrl(current.avatarUrl, layoutServices().realmBase())!} alt="" className="h-8 w-8 rounded-full" />
        )}
        <div className="min-w-0 flex-1">
          <div className="truncate font-semibold" data-testid="media-author">
            {current.author ?? ''}
          </div>
          {typeof current.createdAt === 'number' && <div className="text-xs text-white/60">{formatMessageTime(current.createdAt)}</div>}
        </div>
        {image && (
          <>
            <button type="button" className={button} disabled={zoom <= 1} onClick={() => changeZoom(zoomOut(zoom))}>
              Zoom out
            </button>
            <button type="button" className={button} disabled={zoom >= 3} onClick={() => changeZoom(zoomIn(zoom))}>
              Zoom in
            </button>
          </>
        )}
        <button type="button" className={button} disabled={!url} onClick={() => setForwardOpen(true)}>
          Forward
        </button>
        <button type="button" className={button} disabled={!url} onClick={() => url && void downloadMedia(current, url)}>
          Download
        </button>
        <button type="button" className={button} disabled={!url} onClick={() => url && openOutside(url)}>
          Open in browser
        </button>
        <div className="relative">
          <button type="button" className={button} aria-expanded={menuOpen} onClick={() => setMenuOpen((v) => !v)}>
            More options
          </button>
          {menuOpen && (
            <div role="menu" className="absolute right-0 top-full z-10 mt-1 flex w-40 flex-col rounded bg-neutral-800 py-1 shadow-lg">
              {image && (
                <button
                  type="button"
                  role="menuitem"
                  className="px-3 py-1 text-left text-sm hover:bg-white/10"
                  onClick={() => {
                    setMenuOpen(false);
                    if (url) copyImage(url).then(() => showCopyResult('Image copied'), () => showCopyResult('Copy failed'));
                  }}
                >
                  Copy Image
                </button>
              )}
              <button
                type="button"
                role="menuitem"
                className="px-3 py-1 text-left text-sm hover:bg-white/10"
                onClick={() => {
                  setMenuOpen(false);
                  if (url) navigator.clipboard.writeText(url).then(() => showCopyResult('Link copied'), () => showCopyResult('Copy failed'));
                }}
              >
                Copy Link
              </button>
              <button
                type="button"
                role="menuitem"
                className="px-3 py-1 text-left text-sm hover:bg-white/10"
                onClick={() => {
                  setMenuOpen(false);
                  setDetailsOpen(true);
                }}
              >
                View Details
              </button>
            </div>
          )}
        </div>
        <button type="button" className={button} onClick={closeModal}>
          Close
        </button>
      </header>

      <div
        className="relative flex flex-1 items-center justify-center overflow-hidden"
        onPointerDown={(e) => {
          if (zoom <= 1) return;
          drag.current = { x: e.clientX, y: e.clientY, px: pan.x, py: pan.y };
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d || zoom <= 1) return;
          setPan({ x: d.px + e.clientX - d.x, y: d.py + e.clientY - d.y });
        }}
        onPointerUp={() => void (drag.current = null)}
        onPointerCancel={() => void (drag.current = null)}
      >
        {count >= 2 && (
          <button type="button" className={`${button} absolute left-2 z-10`} onClick={() => step(-1)}>
            Previous
          </button>
        )}
        {url &&
          (image ? (
            <img
              src={url}
              alt={current.name ?? ''}
              draggable={false}
              data-testid="media-current"
              className={`max-h-full max-w-full select-none ${zoom > 1 ? 'cursor-grab' : ''}`}
              style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}
            />
          ) : (current.type ?? '').startsWith('video/') ? (
            <video src={url} controls className="max-h-full max-w-full" data-testid="media-current" />
          ) : (current.type ?? '').startsWith('audio/') ? (
            <audio src={url} controls data-testid="media-current" />
          ) : (
            <a href={url} target="_blank" rel="noopener noreferrer" className="underline" data-testid="media-current">
              {current.name ?? url}
            </a>
          ))}
        {count >= 2 && (
          <button type="button" className={`${button} absolute right-2 z-10`} onClick={() => step(1)}>
            Next
          </button>
        )}
        {copyResult && <div className="absolute bottom-4 rounded bg-black/70 px-3 py-1 text-sm">{copyResult}</div>}
        {detailsOpen && (
          <div className="absolute bottom-4 right-4 rounded bg-neutral-800 p-3 text-sm" data-testid="media-details">
            <div>Name: {current.name ?? 'media'}</div>
            <div>Size: {formatMediaSize(current.size)}</div>
          </div>
        )}
      </div>
      {url && (
        <ForwardMediaDialog
          open={forwardOpen}
          url={url}
          at={current.createdAt}
          onClose={() => setForwardOpen(false)}
        />
      )}
    </div>,
    document.body,
  );
}
