import { desktopCall } from '../lib/desktop';
import type { SettingsRecord } from '../settings/store';

// The desktop options the page hands to the native side. At every start of the
// main page the page's values replace the native ones, in a fixed order, and
// each setter is called again whenever its setting changes.

/** The page API members called at start, in their order. */
export const START_CALLS = [
  'obsOverlaySetEnabled',
  'getScreenShareVideoEncoding',
  'setUpdateChannel',
  'setVoiceDebugConsoleEnabled',
  'setOpenOnStartup',
  'setMinimizeToTray',
  'setOpenLinksInApp',
  'getAppVersion',
] as const;

type PushedSettings = Pick<
  SettingsRecord,
  | 'obsOverlayEnabled'
  | 'obsOverlayPort'
  | 'updateChannel'
  | 'voiceDebugConsoleEnabled'
  | 'openOnStartup'
  | 'minimizeToTray'
  | 'openLinksInApp'
>;

/** Setting → page API setter, in start order; the overlay pair is sent by the overlay bridge. */
export const OPTION_SETTERS = [
  ['updateChannel', 'setUpdateChannel'],
  ['voiceDebugConsoleEnabled', 'setVoiceDebugConsoleEnabled'],
  ['openOnStartup', 'setOpenOnStartup'],
  ['minimizeToTray', 'setMinimizeToTray'],
  ['openLinksInApp', 'setOpenLinksInApp'],
] as const satisfies ReadonlyArray<readonly [keyof PushedSettings, string]>;

export interface StartCallHandlers {
  /** Sends the overlay pair (the overlay bridge records what it sent). */
  overlay: () => void;
  /** Receives the screen-share encoding answer (null when missing or failed). */
  onVideoEncoding: (answer: unknown) => void;
  /** Receives the desktop version when the answer carries one. */
  onAppVersion: (version: string) => void;
}

/**
 * Makes the start calls in order. Every call is issued before any answer is
 * awaited, so the native side receives them in exactly this order.
 */
export function runStartCalls(settings: PushedSettings, handlers: StartCallHandlers): Promise<void> {
  handlers.overlay();
  const encoding = desktopCall('getScreenShareVideoEncoding');
  const setters = OPTION_SETTERS.map(([field, member]) => desktopCall(member, settings[field]));
  const version = desktopCall<unknown>('getAppVersion');
  return Promise.all([
    encoding.then((answer) => handlers.onVideoEncoding(answer ?? null)),
    ...setters,
    version.then((answer) => {
      const v = (answer as { version?: unknown } | null | undefined)?.version;
      if (typeof v === 'string' && v !== '') handlers.onAppVersion(v);
    }),
  ]).then(() => undefined);
}

/** Calls the setter of every pushed option that differs between `prev` and `next`. */
export function pushChangedOptions(next: PushedSettings, prev: PushedSettings): void {
  for (const [field, member] of OPTION_SETTERS) {
    if (next[field] !== prev[field]) void desktopCall(member, next[field]);
  }
}
