import { installExpressionResolver } from '../../expressions';
import { installBotHooks } from '../../bots/store';
import { installSessionAccess, useAuthStore } from '../../auth/store';
import { registerLogoutReset } from '../../realms/hooks';
import { loadSockets } from '../../realtime/socketRegistry';
import { installServerRegistry } from '../../realms/store';
import { installTestHooks, TEST_HOOKS } from '../TestMount';
import { installDeviceHooks } from './devices';
import { setProfileActivityReconciler } from '../../gameActivity/reconciler';
import { registerRootHook, type RootStart } from '../rootHooks';
import { installSoundDebug } from '../../sounds/player';
import { installPersonalNotes } from '../../notes';
import { setVoiceDebugForwarding } from '../../lib/voiceDebug';
import { installGameLibraryEvents, startGameActivity } from './gameActivity';

// The one place where features are plugged into each other's hook slots.
// Nothing registers itself on import: what is listed here (and in
// session.ts, which this root loads, and layout.ts, which comes with it) is all there is. Each install
// answers its undo; the wirings answer one undo for the lot.
//
// What the sign-in pages need is wired at start. The features of a signed-in
// session (direct chats, friends, calls, voice, members, notifications ...)
// and their stores load when the first session starts: at sign-in, or at
// start with a stored session. Their sign-out resets come with them: a store
// that never loaded has nothing to reset.

type Features = typeof import('./session');

function all(undos: Array<() => void>): () => void {
  return () => {
    for (const undo of undos.reverse()) undo();
  };
}

interface FeatureLoad {
  /** the features' module once it is wired (each wiring of the root has its own) */
  ready: Promise<Features>;
  load: () => Promise<Features>;
}

let current: FeatureLoad | null = null;

/**
 * Loads and wires the session features (once per wiring of the root); answers
 * them once wired. The main layout waits for this before it renders.
 */
export function loadFeatures(): Promise<Features> {
  return current ? current.load() : Promise.reject(new Error('the app is not wired'));
}

function featureLoad(): { load: FeatureLoad; undo: () => void } {
  let wired: Features | null = null;
  let undoFeatures: (() => void) | null = null;
  let loading: Promise<Features> | null = null;
  let signedOutMeanwhile = false;
  let unwired = false;
  let settle: (m: Features) => void = () => {};
  const ready = new Promise<Features>((resolve) => (settle = resolve));
  const load = (): Promise<Features> => {
    if (wired) return Promise.resolve(wired);
    // the socket library comes with them: the layout connects as it shows
    loading ??= Promise.all([import('./session'), loadSockets()]).then(
      ([m]) => {
        if (unwired) return m;
        undoFeatures = m.wireFeatures();
        wired = m;
        if (signedOutMeanwhile) m.signOutLateFeatures();
        settle(m);
        return m;
      },
      (error: unknown) => {
        // a chunk that failed to arrive is asked for again next time
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  const undos = [
    // a sign-out while the features are on their way reaches them when they arrive
    registerLogoutReset('features', () => {
      if (!wired && loading) signedOutMeanwhile = true;
    }),
    // a session starts: at sign-in, or with the stored session at start
    useAuthStore.subscribe((s) => {
      if (s.isAuthenticated) void load().catch(() => {});
    }),
  ];
  if (useAuthStore.getState().isAuthenticated) void load().catch(() => {});
  return {
    load: { ready, load },
    undo: () => {
      unwired = true;
      all(undos)();
      undoFeatures?.();
    },
  };
}

/** A root start that begins once the session features are wired (never before a session starts). */
function withFeatures(ready: Promise<Features>, start: (m: Features) => () => void): RootStart {
  return () => {
    let stop: (() => void) | null = null;
    let stopped = false;
    void ready.then((m) => {
      if (!stopped) stop = start(m);
    });
    return () => {
      stopped = true;
      stop?.();
    };
  };
}

/** Wired once at page start, before the first render (main.tsx). */
export function wireApp(): () => void {
  const features = featureLoad();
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
    // which profile activity to keep when a central sign-in reads the profile
    setProfileActivityReconciler(),
    // the voice debug log follows the console setting from the start
    registerRootHook('voiceDebugForwarding', setVoiceDebugForwarding),
    // game activity: the desktop detector followed from the root, with the user's setting, and the runner that
    // publishes a detected game and restores the user's own activity
    registerRootHook('gameActivity', startGameActivity),
    // the game library's changes: icons looked up again, the desktop's catalogue refreshed
    installGameLibraryEvents(),
    // a central account's direct-chat pins synced after its realm list loaded
    registerRootHook('pinnedDmSync', withFeatures(features.load.ready, (m) => m.startPinnedDmSync())),
    // the sound player listens for the first gesture from the start; the page's debug object
    installSoundDebug(),
    // personal notes: dropped at sign-out (their store loads with the notes view)
    installPersonalNotes(),
    features.undo,
  ];
  current = features.load;
  if (TEST_HOOKS) installTestHooks(features.load.load);
  return all([
    ...undos,
    () => {
      if (current === features.load) current = null;
    },
  ]);
}
