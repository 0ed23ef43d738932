import { registerStores } from '../components/layout/wiring';
import { installExpressionResolver } from '../expressions';
import { installBotHooks } from '../stores/botStore';
import { installSessionAccess } from '../stores/authStore';
import { installServerRegistry } from '../stores/serverStore';
import { installRealtimeUnload } from './connections/unload';
import { installTestHooks, TEST_HOOKS } from './TestMount';
import { installBotLayout } from './botWiring';
import { installDeviceHooks } from './deviceWiring';
import { installDirectChatLayout, installDirectChats } from './dmWiring';
import { installFriends, installFriendsLayout } from './friendsWiring';
import { installThreadLayout, installThreadStore } from './threadWiring';
import { installVoice, installVoiceRoot } from '../voice/wiring';
import { installTheater, installTheaterRoot } from '../theater/wiring';
import { setProfileActivityReconciler } from '../gameActivity';
import { installGameLibraryEvents, startGameActivity } from './gameActivityWiring';
import { registerRootHook } from './rootHooks';
import { installCallLayout, installCalls } from '../calls/wiring';
import { installHomeHubParts } from './homeWiring';
import { installCallVoiceBar } from './callBarWiring';
import { installSounds } from '../sounds';
import { installNotifications } from '../notifications/wiring';
import { installPersonalNotes } from '../notes';
import { installPins, startPinnedDmSync } from '../pins';
import { installMembers, installMembersRoot } from '../members/wiring';
import { installPeople } from './peopleWiring';

// The one place where features are plugged into each other's hook slots.
// Nothing registers itself on import: what is listed here is all there is.
// Each install answers its undo; the wirings answer one undo for the lot.

function all(undos: Array<() => void>): () => void {
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}

/** Wired once at page start, before the first render (main.tsx). */
export function wireApp(): () => void {
  const undos = [
    // the server clients read the session's token and realm
    installSessionAccess(),
    // the realm registry: the active realm for the clients, its part of sign-out, realm token updates
    installServerRegistry(),
    // bot commands: reset at sign-out, reloaded on realm connects
    installBotHooks(),
    // message text draws realm and personal expressions
    installExpressionResolver(),
    // devices and encrypted direct messages: registration and launch proof, their part of sign-out
    installDeviceHooks(),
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
    // the voice bar's mute, deafen and camera act on a running call (a hook: in place before anything renders)
    installCallVoiceBar(),
    // game activity: the desktop detector followed from the root, with the user's setting, and the runner that
    // publishes a detected game and restores the user's own activity
    registerRootHook('gameActivity', startGameActivity),
    // the game library's changes: icons looked up again, the desktop's catalogue refreshed
    installGameLibraryEvents(),
    // and which profile activity to keep when a central sign-in reads the profile
    setProfileActivityReconciler(),
    // sounds: the table, its one gate and the player behind every sound slot, and the page's debug object
    installSounds(),
    // the notification feed: loaded on central connects, its socket events, read marks of realm channels, dropped with its previews at sign-out
    installNotifications(),
    // the home hub's places: the feed and its count, the ongoing calls
    installHomeHubParts(),
    // personal notes: dropped at sign-out
    installPersonalNotes(),
    // pins: cleared at sign-out; a central account's direct-chat pins synced after its realm list loaded
    installPins(),
    registerRootHook('pinnedDmSync', startPinnedDmSync),
    // members: kept per realm, emptied at sign-out
    installMembersRoot(),
    // people: blocked users, nicknames and notes kept in step across tabs; blocked users silent in voice
    installPeople(),
  ];
  if (TEST_HOOKS) installTestHooks();
  return all(undos);
}

/** Wired while the main layout is mounted: the key handler's and dialogs' stores, and the unload's realm hooks. */
export function wireMainLayout(): () => void {
  return all([
    registerStores(),
    installRealtimeUnload(),
    installThreadLayout(),
    installVoice(),
    installDirectChatLayout(),
    installBotLayout(),
    installTheater(),
    installCallLayout(),
    installFriendsLayout(),
    installMembers(),
  ]);
}
