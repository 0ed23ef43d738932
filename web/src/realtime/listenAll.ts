// Subscribes a table of event handlers at once; the answer takes them all off
// again, so the two lists can never drift apart.

type Handler = (...args: never[]) => void;

export interface Listenable {
  on: (event: string, handler: Handler) => unknown;
  off: (event: string, handler: Handler) => unknown;
}

export function listenAll(target: Listenable, handlers: Record<string, Handler>): () => void {
  const entries = Object.entries(handlers);
  for (const [event, fn] of entries) target.on(event, fn);
  return () => {
    for (const [event, fn] of entries) target.off(event, fn);
  };
}
