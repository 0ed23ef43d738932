import { createHookSlots } from '../lib/hookSlots';

// Work that features hand to the root component. The root runs each at its
// place among its start-up effects; features are registered by the wiring
// root (app/wiring/), and nothing runs there until one is registered.

/** Something started by the root; answers how to stop it (or nothing to stop). */
export type RootStart = () => void | (() => void);

export interface RootHooks {
  /** The game-activity runner, started once when the root mounts. */
  gameActivity: RootStart | null;
  /** The pinned-conversation sync with the central server, started after the realm list loaded; stopped at sign-out. */
  pinnedDmSync: RootStart | null;
  /** The device proof of this launch, run for every central session. */
  launchProof: (() => Promise<unknown>) | null;
  /** Switches the forwarding of voice debug entries to the desktop, with the console setting. */
  voiceDebugForwarding: ((enabled: boolean) => void) | null;
}

const hooks = createHookSlots<RootHooks>({ gameActivity: null, pinnedDmSync: null, launchProof: null, voiceDebugForwarding: null });

/** Registers `fn` for the root's slot `name`; answers a function that unregisters it (and only it). */
export function registerRootHook<K extends keyof RootHooks>(name: K, fn: NonNullable<RootHooks[K]>): () => void {
  return hooks.install({ [name]: fn } as unknown as Partial<RootHooks>);
}

export const rootHook = <K extends keyof RootHooks>(name: K): RootHooks[K] => hooks.current()[name];

/** Runs a registered start in a slot; answers its stop function. A failing start only stops nothing. */
export function startRootHook(name: 'gameActivity' | 'pinnedDmSync'): () => void {
  const start = hooks.current()[name];
  if (!start) return () => {};
  try {
    const stop = start();
    return typeof stop === 'function' ? stop : () => {};
  } catch (error) {
    console.debug(`[root] ${name} failed to start:`, error);
    return () => {};
  }
}
