import { AUTH_BASE } from '../api/config';
import { onCentralConnect } from '../realtime/connections/centralConnection';
import { useDirectChatStore } from '../dms/store';
import { EV } from '../realtime/events';
import { listenAll, type Listenable } from '../realtime/listenAll';
import { socketRegistry } from '../realtime/socketRegistry';
import { readStreamHooks } from '../channels/store';
import { registerLogoutReset } from '../realms/hooks';
import { postReadStream, useNotificationStore } from './store';

// The feed plugged into the central connection (loaded on every connect, its
// two socket events), the realm channels' read marks, the direct chats'
// loaded messages (previews), and the sign-out, which drops the feed and the
// preview cache.

const store = () => useNotificationStore.getState();

const handlers = {
  [EV.notificationNew]: (payload: unknown) => {
    void store()
      .prepend(payload)
      .then(() => store().refresh());
  },
  [EV.notificationSummary]: (payload: unknown) => store().applySummary(payload),
};

/** Page-long: the feed of a central session. */
export function installNotifications(): () => void {
  let unlisten: (() => void) | null = null;
  let wired: unknown = null;
  const undoConnect = onCentralConnect(() => {
    const socket = socketRegistry.get(AUTH_BASE);
    if (socket && socket !== wired) {
      unlisten?.();
      unlisten = listenAll(socket as unknown as Listenable, handlers);
      wired = socket;
    }
    void store().refresh();
  });
  const undoReadStream = readStreamHooks.install({ readStream: postReadStream });
  // a conversation's messages loaded: its items take their texts
  const unsubscribe = useDirectChatStore.subscribe((s, before) => {
    if (s.messagesByConversation !== before.messagesByConversation && store().items.length > 0) store().hydrateDmPreviews();
  });
  const undoReset = registerLogoutReset('notifications', () => {
    unlisten?.();
    unlisten = null;
    wired = null;
    store().reset();
  });
  return () => {
    undoReset();
    unsubscribe();
    undoReadStream();
    undoConnect();
    unlisten?.();
  };
}
