import { desktopResult, isDesktop } from '../lib/desktop';
import { createHookSlots } from '../lib/hookSlots';
import { clearCachesAndReload } from '../lib/reload';
import { useSettingsStore } from '../settings/store';
import { decideUnload, type RealtimeChannel, type RejoinRecord, type UnloadDecision } from './bootRules';

// The realm, voice, call and theater features are plugged into the unload
// through these hooks (app/wiring/); until they are, nobody is in a room
// and nothing is left.

export interface RealtimeUnloadHooks {
  /** The active or pending voice channel. */
  voiceChannel: () => (RealtimeChannel & { active: boolean }) | null;
  theaterChannel: () => RealtimeChannel | null;
  /** A direct or group call is active. */
  callActive: () => boolean;
  socketConnected: (serverUrl: string) => boolean;
  emitVoiceLeave: (serverUrl: string, channelId: string) => void;
  saveRejoinRecord: (record: RejoinRecord) => void;
}

const NO_ROOMS: RealtimeUnloadHooks = {
  voiceChannel: () => null,
  theaterChannel: () => null,
  callActive: () => false,
  socketConnected: () => false,
  emitVoiceLeave: () => {},
  saveRejoinRecord: () => {},
};

export const unloadHooks = createHookSlots<RealtimeUnloadHooks>(NO_ROOMS);

/** Installs (part of) the realtime hooks; answers the function that removes these again (and only these). */
export const setRealtimeUnloadHooks = (next: Partial<RealtimeUnloadHooks>): (() => void) => unloadHooks.install(next);

export interface PageFlags {
  quitting: boolean;
  softReloading: boolean;
}

/** The page-wide flags of the close guard, kept across renders. */
export const pageFlags: PageFlags = { quitting: false, softReloading: false };

let left = false;

/** Reads the current state and decides; exported for tests. */
export function currentUnloadDecision(flags: PageFlags = pageFlags): UnloadDecision {
  const hooks = unloadHooks.current();
  const voice = safe(hooks.voiceChannel, null);
  const settings = useSettingsStore.getState();
  return decideUnload({
    voice,
    theater: safe(hooks.theaterChannel, null),
    callActive: safe(hooks.callActive, false),
    voiceSocketConnected: !!voice?.serverUrl && safe(() => hooks.socketConnected(voice.serverUrl!), false),
    reconnectToRealtimeChannels: settings.reconnectToRealtimeChannels,
    hasPageApi: isDesktop(),
    quitting: flags.quitting,
    softReloading: flags.softReloading,
    minimizeToTray: settings.minimizeToTray,
  });
}

/** Leaves voice and writes the rejoin record for an unload that proceeds; once per page. */
export function carryOutLeave(decision: UnloadDecision): void {
  if (left || decision.cancel) return;
  left = true;
  const hooks = unloadHooks.current();
  if (decision.leave) safe(() => hooks.emitVoiceLeave(decision.leave!.serverUrl, decision.leave!.channelId), undefined);
  if (decision.rejoin) safe(() => hooks.saveRejoinRecord(decision.rejoin!), undefined);
}

/**
 * The before-unload handler. Answers true when it kept the page (the caller
 * then opens the close confirmation).
 */
export function handleBeforeUnload(event: BeforeUnloadEvent, flags: PageFlags = pageFlags): boolean {
  const decision = currentUnloadDecision(flags);
  if (decision.cancel) {
    event.preventDefault();
    event.returnValue = '';
    return true;
  }
  carryOutLeave(decision);
  return false;
}

/** A reload the page starts itself (cache clearing): the close guard lets it through. */
export function reloadClearingCaches(reload: () => Promise<void> = clearCachesAndReload): Promise<void> {
  pageFlags.softReloading = true;
  return reload();
}

/** "Close App": the unload now proceeds, so leave voice first, then quit; a failed quit closes the window. */
export async function quitFromGuard(flags: PageFlags = pageFlags): Promise<void> {
  flags.quitting = true;
  carryOutLeave(currentUnloadDecision(flags));
  try {
    await desktopResult('quitApp');
  } catch {
    window.close();
  }
}

export function resetUnloadForTests(): void {
  unloadHooks.reset();
  left = false;
  pageFlags.quitting = false;
  pageFlags.softReloading = false;
}

function safe<T>(fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch {
    return fallback;
  }
}
