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
import { installThreadLayout, installThreadStore } from './threadWiring';
import { installVoice, installVoiceRoot } from '../voice/wiring';
import { installTheater, installTheaterRoot } from '../theater/wiring';
import { setProfileActivityReconciler, startDetectorLink } from '../gameActivity';
import { registerRootHook } from './rootHooks';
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
    // threads: kept per realm, reset at sign-out, joined again after a connect
    installThreadStore(),
    // voice: the debug log's forwarding and its part of a sign-out
    installVoiceRoot(),
    // theater: dropped at sign-out
    installTheaterRoot(),
    // game activity: the desktop detector followed from the root, with the user's setting
    registerRootHook('gameActivity', startDetectorLink),
    // and which profile activity to keep when a central sign-in reads the profile
    setProfileActivityReconciler(),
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
  ]);
}
