import { authApi } from '../api/central';
import { desktopCall, hasDesktopMember } from '../lib/desktop';
import { readItem, removeItem, writeItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { sendOverlayEnabled } from '../desktop/overlay';
import { pushChangedOptions, runStartCalls } from '../desktop/startCalls';
import { useServerStore } from '../realms/store';
import { useSettingsStore } from '../settings/store';
import { useVersionStore } from '../version/store';
import { compositorClassOf, type CompositorClass } from '../lifecycle/bootRules';
import { rootHook, startRootHook } from './rootHooks';
import { pageFlags } from '../lifecycle/unload';

// The work behind the root component's effects.

/** The central server's recommended version: the body's `version`, else the "x-app-version" header. */
export async function checkServerVersion(): Promise<void> {
  try {
    const response = await authApi.get('/api/version');
    const body = response.data as { version?: unknown } | null;
    const header = response.headers?.['x-app-version'];
    const version = typeof body?.version === 'string' && body.version ? body.version : typeof header === 'string' ? header : null;
    if (version) useVersionStore.getState().setServerVersion(version);
  } catch (error) {
    console.debug('Version check failed:', error);
  }
}

export interface BootKeys {
  bypassSplash: boolean;
  showOverlay: boolean;
}

export function readBootKeys(): BootKeys {
  return {
    bypassSplash: readItem(STORAGE_KEYS.softReloadBypassSplash, 'session') === '1',
    showOverlay: readItem(STORAGE_KEYS.softReloadOverlay, 'session') === '1',
  };
}

export const clearBypassSplashKey = (): void => void removeItem(STORAGE_KEYS.softReloadBypassSplash, 'session');
export const clearOverlayKey = (): void => void removeItem(STORAGE_KEYS.softReloadOverlay, 'session');

export function markSoftReload(): void {
  pageFlags.softReloading = true;
  writeItem(STORAGE_KEYS.softReloadBypassSplash, '1', 'session');
  writeItem(STORAGE_KEYS.softReloadOverlay, '1', 'session');
}

const COMPOSITOR_CLASSES: CompositorClass[] = ['compositor-browser', 'compositor-d3d11', 'compositor-vulkan', 'compositor-software'];

export function setCompositorClass(body: HTMLElement, cls: CompositorClass): void {
  body.classList.remove(...COMPOSITOR_CLASSES);
  body.classList.add(cls);
}

let started = false;

/**
 * The desktop calls of each page start, once per page however often the root
 * mounts, then the setters again whenever their settings change. Answers the
 * unsubscribe function of the change pushes.
 */
export function startDesktopPushes(body: HTMLElement): () => void {
  if (!started) {
    started = true;
    const s = useSettingsStore.getState();
    const hasEncoding = hasDesktopMember('getScreenShareVideoEncoding');
    void runStartCalls(s, {
      overlay: () => sendOverlayEnabled(s.obsOverlayEnabled, s.obsOverlayPort),
      onVideoEncoding: (answer) => setCompositorClass(body, compositorClassOf(hasEncoding, answer)),
      onAppVersion: (version) => useVersionStore.getState().setClientVersion(version),
    });
    switchVoiceDebugForwarding(s.voiceDebugConsoleEnabled);
  }
  return useSettingsStore.subscribe((next, prev) => {
    pushChangedOptions(next, prev);
    if (next.voiceDebugConsoleEnabled !== prev.voiceDebugConsoleEnabled) switchVoiceDebugForwarding(next.voiceDebugConsoleEnabled);
  });
}

/** The voice debug log follows the console setting, in the same step that pushes it to the desktop. */
function switchVoiceDebugForwarding(enabled: boolean): void {
  try {
    rootHook('voiceDebugForwarding')?.(enabled);
  } catch {
    // a debug aid never breaks the pushes
  }
}

/**
 * Central accounts: load the synced realm list, then start the pinned
 * conversation sync (whatever the load's outcome). Answers the stop function.
 */
export function startRealmListAndPins(): () => void {
  let stopped = false;
  let stopSync: (() => void) | null = null;
  void useServerStore
    .getState()
    .loadPersistedServers()
    .catch(() => {})
    .then(() => {
      if (!stopped) stopSync = startRootHook('pinnedDmSync');
    });
  return () => {
    stopped = true;
    stopSync?.();
  };
}

let proofRunning: Promise<void> | null = null;

/** The device proof of this launch (central accounts); one run at a time, failures ignored. */
export function runLaunchProof(): Promise<void> {
  const proof = rootHook('launchProof');
  if (!proof) return Promise.resolve();
  proofRunning ??= Promise.resolve()
    .then(() => proof())
    // a failure is retried at the next start or change of session
    .then(
      () => {},
      () => {},
    )
    .finally(() => {
      proofRunning = null;
    });
  return proofRunning;
}

/** Stops screen sharing (from the screen-share feature) and the native publisher. */
let stopScreenShare: () => Promise<unknown> = () => Promise.resolve();
export const setScreenShareStopper = (fn: () => Promise<unknown>): void => void (stopScreenShare = fn);

export function stopSharingForReload(): Array<Promise<unknown>> {
  return [stopScreenShare(), desktopCall('stopNativeWhipPublisher')];
}
