import { installDirectChats } from './dms';
import { installFriends } from './friends';
import { installThreadStore } from './threads';
import { installVoiceRoot } from './voice';
import { installTheaterRoot } from './theater';
import { installCalls } from './calls';
import { installHomeHubParts } from './home';
import { installCallVoiceBar } from './callBar';
import { installSounds } from '../../sounds';
import { installNotifications } from '../../notifications/install';
import { installPins, startPinnedDmSync } from '../../pins';
import { installMembersRoot } from '../../members/install';
import { installPeople } from './people';
import { authHooks } from '../../auth/store';
import { runLogoutResets } from '../../realms/hooks';
import { setInviteChannelSource } from '../../components/realms';
import { useChannelStore } from '../../channels/store';
import { realmInView } from '../../realms/port';

// The features of a signed-in session, plugged into each other's hook slots.
// This module and the feature stores under it load once a session starts (the
// wiring root, root.ts, asks for it): the sign-in pages start without them.
// The main layout's own wiring (layout.ts) comes with them.

export { startPinnedDmSync };
export { mainLayoutWiring } from './layout';

function all(undos: Array<() => void>): () => void {
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}

/** Wired once per page, when the first session starts; answers one undo for the lot. */
export function wireFeatures(): () => void {
  return all([
    // direct chats: started on central connects, their socket events, reset at sign-out
    installDirectChats(),
    // friends: the central socket's friend events, reset at sign-out
    installFriends(),
    // threads: kept per realm, reset at sign-out, joined again after a connect
    installThreadStore(),
    // voice: the debug log's forwarding and its part of a sign-out
    installVoiceRoot(),
    // theater: dropped at sign-out
    installTheaterRoot(),
    // calls: the central socket's call events and the recovery of an active call
    installCalls(),
    // the voice bar's mute, deafen and camera act on a running call (a hook: in place before the layout renders)
    installCallVoiceBar(),
    // sounds: the table, its one gate and the player behind every sound slot
    installSounds(),
    // the notification feed: loaded on central connects, its socket events, read marks of realm channels, dropped with its previews at sign-out
    installNotifications(),
    // the home hub's places: the feed and its count, the ongoing calls
    installHomeHubParts(),
    // pins: cleared at sign-out
    installPins(),
    // members: kept per realm, emptied at sign-out
    installMembersRoot(),
    // the invite dialog offers the channels of the realm in view
    setInviteChannelSource((url) => (url === realmInView() ? useChannelStore.getState().channels.map((c) => ({ id: c.id, name: c.name })) : [])),
    // people: blocked users, nicknames and notes kept in step across tabs; blocked users silent in voice
    installPeople(),
  ]);
}

/**
 * A session that ended while these features were still on their way: what they
 * brought from this device's storage (pins, the feed's previews) goes the way a
 * sign-out would have taken it.
 */
export function signOutLateFeatures(): void {
  const hooks = authHooks.current();
  for (const step of [hooks.onLogoutVoice, hooks.clearPinnedItems, runLogoutResets]) {
    try {
      void Promise.resolve(step?.()).catch(() => {});
    } catch {
      // one feature's failure never stops the others
    }
  }
}
