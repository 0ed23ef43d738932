import { layoutServices, registerLayoutServices } from '../../components/layout/services';
import { EV } from '../../realtime/events';
import { isPlainObject } from '../../lib/storage';
import { setRealtimeRoomHooks } from '../../realtime/rooms';
import { useChannelStore } from '../../channels/store';
import { registerLogoutReset, registerRealmBoundStore } from '../../realms/hooks';
import { useThreadStore } from '../../messages/threads';

// Threads plugged into the realm registry, the connection code and the
// layout: kept per realm, joined again after every connect, started from a
// message row, and listed anew whenever a channel opens.

/** Page-long: the per-realm snapshot, the sign-out reset and the thread to join after a connect. */
export function installThreadStore(): () => void {
  const undos = [
    registerRealmBoundStore('threads', {
      save: () => ({ ...useThreadStore.getState().getSnapshot() }),
      reset: () => useThreadStore.getState().reset(),
      restore: (snapshot) => useThreadStore.getState().loadSnapshot(snapshot),
    }),
    registerLogoutReset('threads', () => useThreadStore.getState().reset()),
    // the open thread, else the open forum post
    setRealtimeRoomHooks({ activeThreadId: () => useThreadStore.getState().activeThreadId ?? useThreadStore.getState().openPostId }),
  ];
  return () => undos.reverse().forEach((undo) => undo());
}

/** While the main layout is mounted: "Start Thread" on rows, each opened channel's threads, and forum posts of others. */
export function installThreadLayout(): () => void {
  const unservices = registerLayoutServices({
    startThread: (messageId, name) => {
      const channelId = useChannelStore.getState().activeChannelId;
      if (channelId) void useThreadStore.getState().createThread(channelId, messageId, name).catch(() => {});
    },
  });
  const open = (channelId: string | null) => {
    useThreadStore.getState().setActiveThread(null);
    useThreadStore.getState().openPost(null);
    if (channelId) void useThreadStore.getState().fetchThreads(channelId).catch(() => {});
  };
  const unsubscribe = useChannelStore.subscribe((s, prev) => {
    if (s.activeChannelId !== prev.activeChannelId) open(s.activeChannelId);
  });
  open(useChannelStore.getState().activeChannelId);
  // posts made and deleted by others, on the realm in view
  const unCreated = layoutServices().onRealmEvent(EV.forumCreated, (post) => useThreadStore.getState().addForumPost(post));
  const unDeleted = layoutServices().onRealmEvent(EV.forumDeleted, (p) => {
    if (isPlainObject(p) && (typeof p.id === 'string' || typeof p.id === 'number') && (typeof p.channel_id === 'string' || typeof p.channel_id === 'number')) {
      useThreadStore.getState().removeForumPost(String(p.channel_id), String(p.id));
    }
  });
  return () => {
    unCreated();
    unDeleted();
    unsubscribe();
    unservices();
  };
}
