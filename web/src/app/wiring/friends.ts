import { useFriendsStore } from '../../friends/store';
import { useDirectChatStore } from '../../dms/store';
import { EV } from '../../realtime/events';
import { followRealmSocket } from '../../realtime/followSocket';
import { useAuthStore } from '../../auth/store';
import { registerLogoutReset } from '../../realms/hooks';
import { useServerStore } from '../../realms/store';
import { useUIStore } from '../../layout/store';
import { listenOnCentralSocket } from '../../realtime/connections/centralConnection';

// Friends plugged into the central connection, the realm in view, the
// sign-out and the main layout's rhythm.

export const FRIENDS_POLL_MS = 60_000;

const friends = () => useFriendsStore.getState();

/** "friends:sync": the lists changed on the server; the direct conversations may have too. */
function onFriendsSync(): void {
  void friends().fetchFriends({ force: true });
  void friends().fetchRequests({ force: true });
  if (useDirectChatStore.getState().initialized) void useDirectChatStore.getState().loadConversations();
}

const onPersonalRolesUpdate = () => void friends().loadPersonalRoles();

/** Page-long: the central socket's friend events and the sign-out reset. */
export function installFriends(): () => void {
  const events = listenOnCentralSocket({ [EV.friendsSync]: onFriendsSync, [EV.friendsPersonalRolesUpdate]: onPersonalRolesUpdate });
  const undoReset = registerLogoutReset('friends', () => {
    events.drop();
    friends().reset();
    // the next account's home hub starts on its friend list
    useUIStore.getState().setHomeTab('friends');
  });
  return () => {
    undoReset();
    events.undo();
  };
}

/**
 * While the main layout is mounted: friends and requests asked for (unforced, so paced) at once, every minute, when
 * the window gains focus and when the page becomes visible; the realm in view's "friends:personal-roles:update".
 */
export function installFriendsLayout(): () => void {
  const load = () => {
    if (useAuthStore.getState().user?.accountType !== 'central') return;
    void friends().fetchFriends();
    void friends().fetchRequests();
  };
  const onVisible = () => {
    if (document.visibilityState === 'visible') load();
  };
  load();
  const timer = setInterval(load, FRIENDS_POLL_MS);
  window.addEventListener('focus', load);
  document.addEventListener('visibilitychange', onVisible);
  const unfollow = followRealmSocket(
    () => useServerStore.getState().activeServerUrl,
    { [EV.friendsPersonalRolesUpdate]: onPersonalRolesUpdate },
    (check) =>
      useServerStore.subscribe((s, prev) => {
        if (s.activeServerUrl !== prev.activeServerUrl) check();
      }),
  );
  return () => {
    clearInterval(timer);
    window.removeEventListener('focus', load);
    document.removeEventListener('visibilitychange', onVisible);
    unfollow();
  };
}
