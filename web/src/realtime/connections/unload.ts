import { setRealtimeUnloadHooks } from '../../lifecycle/unload';
import { EV } from '../events';
import { rejoinUserId } from './activeRealm';
import { saveRejoinRecord } from '../rejoin';
import { room } from '../rooms';
import { socketRegistry } from '../socketRegistry';

/**
 * Plugs the realm sockets and the rejoin record into the page's unload: a
 * page that is about to unload leaves its voice channel ("voice:leave" on
 * that realm's socket when it is connected) and records what to rejoin.
 * Answers the function that unplugs them.
 */
export function installRealtimeUnload(): () => void {
  return setRealtimeUnloadHooks({
    voiceChannel: () => {
      const voice = room('voiceChannel');
      if (!voice) return null;
      const userId = rejoinUserId();
      return {
        serverUrl: voice.serverUrl,
        channelId: voice.channelId,
        active: !voice.pending,
        ...(voice.channelName !== null ? { channelName: voice.channelName } : {}),
        ...(userId !== null ? { userId } : {}),
      };
    },
    theaterChannel: () => {
      const theater = room('theaterChannel');
      if (!theater) return null;
      const userId = rejoinUserId();
      return {
        serverUrl: theater.serverUrl,
        channelId: theater.channelId,
        ...(theater.channelName !== null ? { channelName: theater.channelName } : {}),
        ...(userId !== null ? { userId } : {}),
      };
    },
    socketConnected: (serverUrl) => socketRegistry.get(serverUrl)?.connected === true,
    emitVoiceLeave: (serverUrl, channelId) => {
      socketRegistry.get(serverUrl)?.emit(EV.voiceLeave, { channelId });
    },
    saveRejoinRecord: (record) =>
      saveRejoinRecord({
        kind: record.kind,
        serverUrl: record.serverUrl,
        channelId: record.channelId,
        channelName: record.channelName ?? null,
        userId: record.userId ?? null,
      }),
  });
}
