import { EV } from '../../realtime/events';
import { setRealtimeRoomHooks } from '../../realtime/rooms';
import { followRealmSocket, type SocketHandler } from '../../realtime/followSocket';
import { useAuthStore } from '../../auth/store';
import { realmInView } from '../../realms/port';
import { playVoiceSound, useVoiceStore, voiceHooks } from '../../voice/store';
import { mediaLinks } from '../../media/links';
import { loadMediaSession } from '../../media/load';
import { theaterChannelRef, theaterHooks, useTheaterStore } from '../../theater/store';

// How the theater plugs into the rest of the client while the main layout is
// shown: the real-time layer's room hooks (rejoin, unload, drop, snapshot),
// voice (each leaves the other), the media session, and the realm socket's
// theater events.


/** Listens to the theater events of the joined theater's realm (else the realm in view), following it as it changes. */
function followTheaterSocket(): () => void {
  const store = () => useTheaterStore.getState();
  const handlers: Record<string, SocketHandler> = {
    [EV.theaterUsers]: (p) => store().handleUsers(p),
    [EV.theaterUserJoined]: (p) => store().handleUserJoined(p),
    [EV.theaterUserLeft]: (p) => store().handleUserLeft(p),
    [EV.theaterKicked]: () => store().leaveTheater(),
    [EV.theaterSync]: (p) => store().handleSync(p),
    [EV.theaterQueueUpdated]: (p) => store().handleQueueUpdated(p),
    [EV.theaterHostChanged]: (p) => store().handleHostChanged(p),
    [EV.theaterUserState]: (p) => store().handleUserState(p),
    [EV.theaterRoomUsers]: (p) => store().handleRoomUsers(p),
    [EV.theaterReaction]: (p) => store().handleReaction(p),
  };
  return followRealmSocket(
    () => store().theaterServerUrl ?? realmInView(),
    handlers,
    (check) => useTheaterStore.subscribe((s, prev) => {
      if (s.theaterServerUrl !== prev.theaterServerUrl) check();
    }),
  );
}

const media = async () => (await loadMediaSession()).useMediaCoreStore.getState();

/** From page start: a sign-out drops the theater without a word to the realm. */
export function installTheaterRoot(): () => void {
  return useAuthStore.subscribe((s, prev) => {
    if (prev.isAuthenticated && !s.isAuthenticated && useTheaterStore.getState().activeChannelId) useTheaterStore.getState().cleanup();
  });
}

/** While the main layout is shown. */
export function installTheater(): () => void {
  const store = () => useTheaterStore.getState();
  const undos = [
    setRealtimeRoomHooks({
      theaterChannel: theaterChannelRef,
      joinTheater: (serverUrl, channelId, channelName) => void store().joinTheater(channelId, channelName, serverUrl),
      cleanupTheater: () => store().cleanup(),
      theaterRooms: (serverUrl, rooms) => {
        if (serverUrl === (store().theaterServerUrl ?? realmInView())) store().handleRoomsSnapshot(rooms);
      },
    }),
    voiceHooks.install({ leaveTheater: () => store().activeChannelId && store().leaveTheater() }),
    mediaLinks.install({
      theaterSpeakers: (ids) => {
        const s = store();
        for (const u of s.users) s.setSpeaking(u.id, ids.has(u.id));
      },
    }),
    theaterHooks.install({
      leaveVoice: () => {
        const voice = useVoiceStore.getState();
        if (voice.activeChannelId || voice.pendingChannelId) voice.leaveVoice();
      },
      joinMedia: async (options) => {
        const m = await loadMediaSession();
        return m.useMediaCoreStore.getState().join('theater', { ...options, microphoneTrack: null });
      },
      leaveMedia: (channelId) => void media().then((m) => m.leave('theater', channelId)),
      setMicrophoneMuted: async (muted) => (await media()).setMicrophoneMuted(muted),
      setDeafened: (deafened) => void media().then((m) => m.setDeafened(deafened)),
      startCamera: async () => {
        const m = await media();
        await m.startCamera();
        return (await media()).localCameraStream;
      },
      stopCamera: async () => (await media()).stopCamera(),
      playSound: playVoiceSound,
    }),
    followTheaterSocket(),
  ];
  if (import.meta.env.VITE_VANTORIA_TEST_HOOKS === '1') {
    window.__vantoriaTheaterTest = { state: () => store() };
    undos.push(() => {
      delete window.__vantoriaTheaterTest;
    });
  }
  return () => undos.reverse().forEach((undo) => undo());
}

declare global {
  interface Window {
    /** Browser tests' build only: the theater store. */
    __vantoriaTheaterTest?: { state: () => ReturnType<typeof useTheaterStore.getState> };
  }
}
