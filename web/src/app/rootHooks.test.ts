import { afterEach, describe, expect, it, vi } from 'vitest';

const h = vi.hoisted(() => ({ load: (() => Promise.resolve()) as () => Promise<void> }));
vi.mock('../realms/store', () => ({ useServerStore: { getState: () => ({ loadPersistedServers: () => h.load() }) } }));

import { useSettingsStore } from '../settings/store';
import { runLaunchProof, startDesktopPushes, startRealmListAndPins } from './rootEffects';
import { registerRootHook, startRootHook } from './rootHooks';

const unregisters: Array<() => void> = [];
const register: typeof registerRootHook = (name, fn) => {
  const off = registerRootHook(name, fn);
  unregisters.push(off);
  return off;
};
afterEach(() => {
  vi.restoreAllMocks();
  while (unregisters.length) unregisters.pop()!();
});

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('realm list, then the pinned-conversation sync', () => {
  it('starts the sync only once the list load settled, whatever its outcome, and stops it', async () => {
    for (const outcome of ['resolve', 'reject'] as const) {
      const load = deferred();
      h.load = () => load.promise;
      const stopSync = vi.fn();
      const sync = vi.fn(() => stopSync);
      register('pinnedDmSync', sync);
      const stop = startRealmListAndPins();
      await flush();
      expect(sync).not.toHaveBeenCalled();
      load[outcome](new Error('offline'));
      await flush();
      expect(sync).toHaveBeenCalledTimes(1);
      stop();
      expect(stopSync).toHaveBeenCalledTimes(1);
    }
  });

  it('never starts the sync when stopped (signed out) before the load ended', async () => {
    const load = deferred();
    h.load = () => load.promise;
    const sync = vi.fn();
    register('pinnedDmSync', sync);
    startRealmListAndPins()();
    load.resolve();
    await flush();
    expect(sync).not.toHaveBeenCalled();
  });
});

describe('root slots', () => {
  it('an unregistered or failing start stops nothing; unregistering leaves a newer registration', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    expect(startRootHook('gameActivity')).toBeTypeOf('function');
    register('gameActivity', () => {
      throw new Error('broken');
    });
    expect(() => startRootHook('gameActivity')()).not.toThrow();
    const first = registerRootHook('gameActivity', () => {});
    const second = vi.fn();
    register('gameActivity', second);
    first();
    startRootHook('gameActivity');
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('the launch proof runs once at a time and is tried again after a failure', async () => {
    await expect(runLaunchProof()).resolves.toBeUndefined();
    const gate = deferred();
    const proof = vi.fn(() => gate.promise);
    register('launchProof', proof);
    const a = runLaunchProof();
    const b = runLaunchProof();
    await flush();
    expect(proof).toHaveBeenCalledTimes(1);
    gate.reject(new Error('no passkey'));
    await expect(Promise.all([a, b])).resolves.toEqual([undefined, undefined]);
    await runLaunchProof();
    expect(proof).toHaveBeenCalledTimes(2);
  });

  it('voice debug forwarding follows the console setting at start and on its changes only', () => {
    const forwarding = vi.fn();
    register('voiceDebugForwarding', forwarding);
    const body = { classList: { add: () => {}, remove: () => {} } } as unknown as HTMLElement;
    const stop = startDesktopPushes(body);
    expect(forwarding.mock.calls).toEqual([[false]]);
    useSettingsStore.setState({ voiceDebugConsoleEnabled: true });
    useSettingsStore.setState({ minimizeToTray: true });
    useSettingsStore.setState({ voiceDebugConsoleEnabled: false });
    expect(forwarding.mock.calls).toEqual([[false], [true], [false]]);
    stop();
  });
});
