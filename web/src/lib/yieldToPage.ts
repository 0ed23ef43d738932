// Long work split into slices gives the page its turn between them: input,
// rendering and timers run before the next slice starts.

interface YieldingScheduler {
  yield: () => Promise<void>;
}

let channel: MessageChannel | null = null;
const waiting: Array<() => void> = [];

/** Resolves in a later task: `scheduler.yield()` where the engine has it, else a message to this page. */
export function yieldToPage(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: Partial<YieldingScheduler> }).scheduler;
  if (typeof scheduler?.yield === 'function') return scheduler.yield();
  if (typeof MessageChannel === 'undefined') return new Promise((resume) => setTimeout(resume, 0));
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
  }
  return new Promise((resume) => {
    waiting.push(resume);
    channel!.port2.postMessage(null);
  });
}

/**
 * A slice timer: `due()` is true once `sliceMs` have passed since the last pause; `pause()` yields and starts a new
 * slice.
 */
export function sliceTimer(sliceMs: number, pauseOnce: () => Promise<void> = yieldToPage) {
  let start = performance.now();
  return {
    due: () => performance.now() - start >= sliceMs,
    pause: async () => {
      await pauseOnce();
      start = performance.now();
    },
  };
}
