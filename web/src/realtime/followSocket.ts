import { socketRegistry } from './socketRegistry';

export type SocketHandler = (payload: unknown) => void;

/**
 * Keeps `handlers` on the socket of the realm `urlOf` names (the registry's
 * active one when it names none), moving them when that socket changes:
 * checked at once, every second (a socket comes and goes with its connection)
 * and whenever `watchUrl` reports that the address may have changed. Answers
 * the undo, which takes the handlers off.
 */
export function followRealmSocket(
  urlOf: () => string | null | undefined,
  handlers: Record<string, SocketHandler>,
  watchUrl: (check: () => void) => () => void,
): () => void {
  let socket: ReturnType<typeof socketRegistry.get> = null;
  const attach = () => {
    const next = socketRegistry.get(urlOf());
    if (next === socket) return;
    for (const [event, fn] of Object.entries(handlers)) socket?.off(event, fn);
    socket = next;
    for (const [event, fn] of Object.entries(handlers)) socket?.on(event, fn);
  };
  attach();
  const poll = setInterval(attach, 1000);
  const unwatch = watchUrl(attach);
  return () => {
    clearInterval(poll);
    unwatch();
    for (const [event, fn] of Object.entries(handlers)) socket?.off(event, fn);
    socket = null;
  };
}
