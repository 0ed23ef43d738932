import type { Socket } from 'socket.io-client';
import { loadMediaSession } from '../media/load';

// What calls reach: the call socket (set by the central connection) and the
// shared media session's store.

let callSocket: Socket | null = null;
export const getCallSocket = (): Socket | null => callSocket;
export const setCallSocket = (socket: Socket | null): void => {
  callSocket = socket;
};
/** The call socket while it is connected. */
export const connected = (): Socket | null => (callSocket?.connected ? callSocket : null);

/** The media session's store. */
export async function mediaStore() {
  const m = await loadMediaSession();
  return m.useMediaCoreStore;
}
