import { createApi } from '../api/realm';
import { isPlainObject } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { EV } from '../realtime/events';
import { followRealmSocket } from '../realtime/followSocket';
import { socketRegistry } from '../realtime/socketRegistry';
import { useAuthStore } from '../auth/store';
import { realmInView } from '../realms/port';
import { registerLogoutReset, registerRealmBoundStore, setActiveRealmHooks } from '../realms/hooks';
import { useServerStore } from '../realms/store';
import { useMembersStore, setTypingEmitter } from './store';

// How the members store plugs into the realm registry and the realm socket.

const store = () => useMembersStore.getState();

/** GET "/api/users" of the realm in view into the member list, kept only while that realm is still the one shown. */
export async function reloadMembers(): Promise<void> {
  const url = realmInView();
  if (!url) return;
  try {
    const reply = await createApi(url).get('/api/users');
    if (realmInView() === url) store().setAllMembers(reply.data);
  } catch {
    // the list stays as it was; the next connect loads it again
  }
}

/**
 * "presence:update" of the realm in view. The realm sends the whole online
 * list each time. Lists are taken as they arrive and merged in tasks of their
 * own soon after, all that came by then as one, a slice per task; the result
 * is shown at the next frame as one store change. Lists that come meanwhile
 * wait for that frame and are merged together after it, so a burst costs at
 * most one merge and one list render per frame, and no frame waits for a
 * backlog.
 */
export function createPresenceQueue(
  target: { stage: (list: unknown) => void; merge: () => boolean; show: () => void; commit: () => void; drop: () => void },
  schedule: (run: () => void) => () => void,
  soon: (run: () => void) => () => void = nextTask,
) {
  // what is queued: a merge task, a frame to show the merged result; a merge under way
  let mergeQueued = false;
  let inMerge = false;
  let showQueued = false;
  let cancelShow = () => {};
  let cancelMerge = () => {};
  // lists taken while a merge is under way or its result waits for its frame
  let waiting = false;
  const queueMerge = () => {
    mergeQueued = true;
    cancelMerge = soon(merge);
  };
  const merge = () => {
    mergeQueued = false;
    // a merge takes every list taken by its first slice
    if (!inMerge) waiting = false;
    inMerge = target.merge();
    if (inMerge) {
      queueMerge();
      return;
    }
    showQueued = true;
    cancelShow = schedule(show);
  };
  const show = () => {
    showQueued = false;
    target.show();
    if (waiting) {
      waiting = false;
      queueMerge();
    }
  };
  const cancelAll = () => {
    if (showQueued) cancelShow();
    if (mergeQueued) cancelMerge();
    showQueued = mergeQueued = inMerge = waiting = false;
  };
  return {
    push(list: unknown): void {
      target.stage(list);
      // a merge not begun yet takes this list too
      if (mergeQueued && !inMerge) return;
      if (mergeQueued || showQueued) waiting = true;
      else queueMerge();
    },
    /** Merges what is left and shows it now. */
    flush(): void {
      cancelAll();
      target.commit();
    },
    drop(): void {
      cancelAll();
      target.drop();
    },
  };
}

/** `run` in a task of its own, after what is queued now (not throttled like a timer). */
function nextTask(run: () => void): () => void {
  let live = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    if (live) run();
  };
  channel.port2.postMessage(null);
  return () => {
    live = false;
    channel.port1.close();
  };
}

function debugEvent(payload: unknown): void {
  try {
    if (localStorage.getItem(STORAGE_KEYS.debugPresence) !== '1') return;
  } catch {
    return;
  }
  const list = Array.isArray(payload) ? payload : [];
  console.debug('[presence-debug] presence:update', list.length, list.slice(0, 5).map((u) => (isPlainObject(u) ? `${String(u.username)}:${String(u.status)}` : '?')));
}

function nextFrame(run: () => void): () => void {
  // hidden pages get no frames: a short timer stands in
  if (typeof document !== 'undefined' && document.hidden) {
    const t = setTimeout(run, 100);
    return () => clearTimeout(t);
  }
  const id = requestAnimationFrame(run);
  return () => cancelAnimationFrame(id);
}

/** From page start: kept per realm in the realm snapshots, emptied at sign-out. */
export function installMembersRoot(): () => void {
  const undos = [
    registerRealmBoundStore('members', {
      save: () => ({ ...store().getSnapshot() }),
      reset: () => store().reset(),
      restore: (snapshot) => store().loadSnapshot(snapshot),
    }),
    registerLogoutReset('members', () => store().reset()),
  ];
  return () => undos.forEach((u) => u());
}

/** While the main layout is shown: member reloads on connect, the in-view realm's presence, typing signals. */
export function installMembers(): () => void {
  const queue = createPresenceQueue(
    {
      stage: (list) => store().stageOnlineList(list),
      merge: () => store().mergeStagedOnlineList(),
      show: () => store().showMergedOnlineLists(),
      commit: () => store().commitOnlineLists(),
      drop: () => store().dropStagedOnlineLists(),
    },
    nextFrame,
  );
  let shownUrl = realmInView();
  const undos = [
    setActiveRealmHooks({ reloadMembers: () => void reloadMembers() }),
    followRealmSocket(
      realmInView,
      {
        [EV.presenceUpdate]: (payload) => {
          // a late list of a realm no longer shown is ignored
          if (realmInView() !== shownUrl) return;
          debugEvent(payload);
          queue.push(payload);
        },
      },
      (check) => {
        const onChange = () => {
          const url = realmInView();
          if (url !== shownUrl) {
            queue.drop();
            shownUrl = url;
          }
          check();
        };
        const a = useServerStore.subscribe((s, prev) => s.activeServerUrl !== prev.activeServerUrl && onChange());
        const b = useAuthStore.subscribe((s, prev) => s.serverUrl !== prev.serverUrl && onChange());
        return () => {
          a();
          b();
        };
      },
    ),
    setTypingEmitter((event, channelId) => {
      const socket = socketRegistry.get(realmInView());
      if (socket?.connected) socket.emit(event === 'typing:start' ? EV.typingStart : EV.typingStop, { channelId });
    }),
    () => queue.drop(),
  ];
  // a realm that connected before the layout was wired loads its members now
  const url = realmInView();
  if (url && socketRegistry.get(url)?.connected) void reloadMembers();
  return () => undos.forEach((u) => u());
}
