import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  COPIED_TEXT,
  COPY_FAILED_TEXT,
  COPY_STATUS_MS,
  copyText,
  inspect,
  placeTooltip,
  tooltipLines,
  type Inspection,
  type Point,
} from './describe';

const DEBUG_SELECTOR = '[data-debug-name],[data-debug-file]';

interface Hover {
  pointer: Point;
  box: DOMRect;
  inspection: Inspection;
}

/**
 * Developer aid: outlines the nearest element carrying a debug name or source
 * file under the pointer and shows where it comes from; a right-click copies
 * the description. Draws nothing of its own under the pointer (it ignores
 * pointer events), so it never becomes its own target.
 */
export default function HoverInspector() {
  const [hover, setHover] = useState<Hover | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [place, setPlace] = useState<Point>({ x: 0, y: 0 });
  const tooltipRef = useRef<HTMLDivElement>(null);
  const current = useRef<Inspection | null>(null);

  // The pointer is recorded on every move; the lookup runs once per animation frame.
  useEffect(() => {
    let frame = 0;
    let pointer: Point | null = null;
    const lookup = () => {
      frame = 0;
      if (!pointer) return;
      const target = document.elementFromPoint(pointer.x, pointer.y);
      const resolved = target?.closest(DEBUG_SELECTOR) ?? null;
      if (!target || !resolved) {
        current.current = null;
        setHover(null);
        return;
      }
      const inspection = inspect(target, resolved);
      current.current = inspection;
      setHover({ pointer, box: resolved.getBoundingClientRect(), inspection });
    };
    const onMove = (event: PointerEvent) => {
      pointer = { x: event.clientX, y: event.clientY };
      if (!frame) frame = requestAnimationFrame(lookup);
    };
    const onLeave = () => {
      pointer = null;
      current.current = null;
      setHover(null);
    };
    window.addEventListener('pointermove', onMove, { passive: true });
    document.documentElement.addEventListener('pointerleave', onLeave);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener('pointermove', onMove);
      document.documentElement.removeEventListener('pointerleave', onLeave);
    };
  }, []);

  // Right-click over an inspected element copies its description instead of opening the menu.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = (text: string) => {
      setStatus(text);
      clearTimeout(timer);
      timer = setTimeout(() => setStatus(null), COPY_STATUS_MS);
    };
    const onContextMenu = (event: MouseEvent) => {
      const inspection = current.current;
      if (!inspection) return;
      event.preventDefault();
      event.stopPropagation();
      const text = copyText(inspection);
      let copying: Promise<void>;
      try {
        copying = navigator.clipboard.writeText(text);
      } catch (error) {
        copying = Promise.reject(error);
      }
      copying.then(
        () => show(COPIED_TEXT),
        () => show(COPY_FAILED_TEXT),
      );
    };
    window.addEventListener('contextmenu', onContextMenu, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('contextmenu', onContextMenu, true);
    };
  }, []);

  // Kept inside the window, measured after each change of content or pointer.
  useLayoutEffect(() => {
    const el = tooltipRef.current;
    if (!hover || !el) return;
    const next = placeTooltip(hover.pointer, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    setPlace((prev) => (prev.x === next.x && prev.y === next.y ? prev : next));
  }, [hover, status]);

  if (!hover) return null;
  const [name, ...rest] = tooltipLines(hover.inspection);
  const { box } = hover;
  return (
    <>
      <div
        className="pointer-events-none fixed z-[10001] rounded-sm"
        style={{ left: box.left, top: box.top, width: box.width, height: box.height, outline: '2px solid #f59e0b', outlineOffset: 1 }}
        data-testid="debug-inspector-outline"
      />
      <div
        ref={tooltipRef}
        role="tooltip"
        className="pointer-events-none fixed z-[10002] max-w-md rounded-md bg-black/85 px-3 py-2 font-mono text-xs leading-5 text-white shadow-lg"
        style={{ left: place.x, top: place.y }}
        data-testid="debug-inspector"
      >
        <div className="font-semibold text-amber-300">{name}</div>
        {rest.map((line, i) => (
          <div key={i} className="break-all">
            {line}
          </div>
        ))}
        {status && <div className="mt-1 font-semibold text-emerald-300">{status}</div>}
      </div>
    </>
  );
}
