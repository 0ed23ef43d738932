import { loadedMediaSession } from '../media/load';
import { getSocket } from '../realtime/socketRegistry';
import { realmInView } from '../realms/port';

// What voice reaches: the media session once loaded, and the realm sockets.

/** The media session module once loaded (it loads with the first join). */
export const media = loadedMediaSession;

/** True while the media session carries voice in `channelId`. */
export const mediaActiveFor = (channelId: string | null): boolean => Boolean(channelId && media()?.isVoiceMediaActive(channelId));

/** The socket of `url`, else of the realm in view. */
export const socketFor = (url: string | null) => getSocket(url ?? realmInView());
