// The only way the client talks to the desktop shell's page API.
// Without `window.electron` (a plain browser) every call answers undefined and
// the client runs unchanged; a member that is missing, throws or rejects is
// treated the same way, so no desktop failure can break a view. Where a caller
// must tell a failure apart (updater actions, quitting), `desktopResult` keeps it.

type Call<A extends unknown[] = []> = (...args: A) => Promise<unknown>;
/** An event member: registers the listener, answers the function that removes it. */
type Listen = (listener: (payload: unknown) => void) => unknown;

/** The page API members the client calls. Answers are read by their callers; every member may be missing. */
export interface PageApi {
  getAppVersion: Call;
  quitApp: Call;
  openExternal: Call<[url: string]>;
  getUpdateStatus: Call;
  getNextUpdateCheckAt: Call;
  onUpdateStatus: Listen;
  checkForUpdates: Call;
  installUpdate: Call;
  queueNextUpdateInstall: Call;
  downgradeClient: Call;
  setUpdateChannel: Call<[channel: string]>;
  setVoiceDebugConsoleEnabled: Call<[enabled: boolean]>;
  voiceDebugLog: Call<[entry: { at: number; level: string; scope: string; message: string; details?: unknown }]>;
  setOpenOnStartup: Call<[enabled: boolean]>;
  setMinimizeToTray: Call<[enabled: boolean]>;
  setOpenLinksInApp: Call<[enabled: boolean]>;
  getScreenShareVideoEncoding: Call;
  setScreenShareVideoEncoding: Call<[config: { hardwareEncoding: boolean; encoderBackend: string }]>;
  stopNativeWhipPublisher: Call<[publisherId?: string]>;
  obsOverlaySetEnabled: Call<[enabled: boolean, port: number]>;
  obsOverlayUpdateState: Call<[state: unknown]>;
  openPasskeyWindow: Call<[url: string]>;
  // screen share and its audio
  getDesktopSources: Call<[options: { types: string[]; includeWindowThumbnails?: boolean; thumbnailSize?: { width: number; height: number } }]>;
  getDesktopAudioCaptureSupport: Call;
  listVideoCaptureDevices: Call;
  startAppAudioCapture: Call<[options: { sourceId: string }]>;
  stopAppAudioCapture: Call<[captureId?: string]>;
  onAppAudioCaptureData: Listen;
  onAppAudioCaptureStatus: Listen;
  onAppAudioCaptureStopped: Listen;
  getNativeWhipPublisherSupport: Call<[options: { forceRefresh: boolean }]>;
  startNativeWhipPublisher: Call<[options: Record<string, unknown>]>;
  onNativeWhipPublisherStatus: Listen;
  onNativeWhipPublisherStopped: Listen;
  listScreenShareGpus: Call;
  openScreenshareWizard: Call;
  relaunchApp: Call;
  captureTestDebugEnabled: Call;
  clientDebugLog: Call<[entry: Record<string, unknown>]>;
  theaterYouTubeCookieOpen: Call;
  theaterYouTubeCookieStatus: Call;
  theaterYouTubeCookieExport: Call;
  theaterYouTubeCookieClear: Call;
  getGameActivityState: Call;
  setGameActivityEnabled: Call<[enabled: boolean]>;
  onGameActivityState: Listen;
  invalidateGameActivityCatalog: Call;
  getAppMetrics: Call;
  getWindowFullscreen: Call;
  setWindowFullscreen: Call<[fullscreen: boolean]>;
  onWindowFullscreenChanged: Listen;
  embedLoginOpen: Call<[platform: string]>;
  embedLoginStatus: Call<[platform: string]>;
  embedLoginLogout: Call<[platform: string]>;
}

export type PageApiMember = keyof PageApi;

declare global {
  interface Window {
    electron?: Partial<PageApi> & Record<string, unknown>;
    __KEVRA__?: unknown;
  }
}

type LoosePageApi = Record<string, unknown>;

export function pageApi(): LoosePageApi | undefined {
  try {
    const api = (globalThis as { electron?: unknown }).electron;
    return typeof api === 'object' && api !== null ? (api as LoosePageApi) : undefined;
  } catch {
    return undefined;
  }
}

export const isDesktop = (): boolean => pageApi() !== undefined;

/** True when the page API offers `member` as a function. */
export function hasDesktopMember(member: PageApiMember): boolean {
  return typeof pageApi()?.[member] === 'function';
}

/** The member bound to the page API, or undefined when it is missing or not a function. */
function memberOf(member: PageApiMember): ((...args: unknown[]) => unknown) | undefined {
  const api = pageApi();
  const fn = api?.[member];
  return typeof fn === 'function' ? (...args: unknown[]) => (fn as (...a: unknown[]) => unknown).apply(api, args) : undefined;
}

/**
 * Calls `window.electron[member](...args)`; answers its result, or rejects
 * with the member's own error (or "no <member>" when the page API lacks it).
 */
export async function desktopResult<T = unknown>(member: PageApiMember, ...args: unknown[]): Promise<T> {
  const fn = memberOf(member);
  if (!fn) throw new Error(`no ${member}`);
  return (await fn(...args)) as T;
}

/**
 * Calls `window.electron[member](...args)`; answers its result, or undefined
 * when the member is missing or the call throws or rejects.
 */
export async function desktopCall<T = unknown>(member: PageApiMember, ...args: unknown[]): Promise<T | undefined> {
  try {
    return await desktopResult<T>(member, ...args);
  } catch {
    return undefined;
  }
}

/** As `desktopCall`, with `fallback` in place of undefined. */
export async function desktopCallOr<T>(fallback: T, member: PageApiMember, ...args: unknown[]): Promise<T> {
  const result = await desktopCall<T>(member, ...args);
  return result === undefined ? fallback : result;
}

/**
 * Registers `listener` with an event member; answers the function that removes
 * it (nothing to remove when the member is missing or throws).
 */
export function desktopListen(
  member:
    | 'onUpdateStatus'
    | 'onGameActivityState'
    | 'onWindowFullscreenChanged'
    | 'onAppAudioCaptureData'
    | 'onAppAudioCaptureStatus'
    | 'onAppAudioCaptureStopped'
    | 'onNativeWhipPublisherStatus'
    | 'onNativeWhipPublisherStopped',
  listener: (payload: unknown) => void,
): () => void {
  let unlisten: unknown;
  try {
    unlisten = memberOf(member)?.(listener);
  } catch {
    unlisten = undefined;
  }
  return () => {
    if (typeof unlisten !== 'function') return;
    try {
      (unlisten as () => void)();
    } catch {
      // already gone
    }
  };
}
