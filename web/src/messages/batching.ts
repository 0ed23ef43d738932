// Message events wait in a queue and are applied once per frame, in their
// order, so a busy list costs one store change and one redraw a frame, and the
// socket's own traffic (its heartbeat) is never held up behind the handling of
// a backlog. A hidden page draws no frames: a timer applies the queue there.
//
// A busy list is applied every few frames instead (at most every
// BUSY_APPLY_GAP_MS): at 100 messages a second a redraw per frame spends the
// page's time and memory on redrawing the list for each message or two, and
// rows that come 50 ms apart cannot be read any sooner. A message after a
// quiet spell still shows with the next frame.

/** The longest a queued event waits when no frame comes (a hidden page). */
export const QUEUE_FALLBACK_MS = 100;
/** The least time between two applications of a queue (when frames come). */
export const BUSY_APPLY_GAP_MS = 50;

export interface ApplyQueue<E> {
  /** Queues one event; applied with a coming frame (or `flush`). */
  push: (event: E) => void;
  /** Applies every queued event now, in order. */
  flush: () => void;
}

/** A queue whose events `apply` gets all at once, in their order, on the schedule above. */
export function createApplyQueue<E>(apply: (events: E[]) => void): ApplyQueue<E> {
  const queue: E[] = [];
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastApplied = -Infinity;

  const onFrame = (): void => {
    frame = null;
    if (performance.now() - lastApplied < BUSY_APPLY_GAP_MS) frame = requestAnimationFrame(onFrame);
    else flush();
  };

  const flush = (): void => {
    if (frame !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
    lastApplied = performance.now();
    const events = queue.splice(0);
    if (events.length) apply(events);
  };

  return {
    push: (event) => {
      queue.push(event);
      if (frame === null && typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(onFrame);
      if (timer === null) timer = setTimeout(flush, QUEUE_FALLBACK_MS);
    },
    flush,
  };
}
