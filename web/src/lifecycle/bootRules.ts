// Timings and decisions of the page's start, soft reload and unload, kept
// apart from the components so they can be checked on their own.

export const SPLASH_HIDE_MS = 1700;
export const SPLASH_UNMOUNT_MS = 2150;
export const SPLASH_FADE_MS = 400;
export const REFRESH_OVERLAY_MS = 550;
export const SOFT_RELOAD_DELAY_MS = 150;
export const SOFT_RELOAD_MAX_WAIT_MS = 2500;
export const VERSION_POLL_MS = 300_000;

export const SOFT_RELOAD_EVENT = 'vantoria:soft-reload';
export const REFRESH_MESSAGE = 'Refreshing Vantoria...';

/** Invite and passkey pages start without the splash. */
export const isSplashFreePath = (path: string): boolean => path.startsWith('/invite/') || path.startsWith('/webauthn/');

export interface SoftReloadDeps {
  showOverlay: () => void;
  /** Stops screen sharing and the native publisher; each may settle either way, or never. */
  stopSharing: () => Array<Promise<unknown>>;
  /** Sets the soft-reload flag and both session keys. */
  markSoftReload: () => void;
  reload: () => void;
  setTimeout: (fn: () => void, ms: number) => unknown;
}

/**
 * The "vantoria:soft-reload" handler: only the first event counts. It shows
 * the refresh overlay, waits 150 ms, then waits for the screen-share stops to
 * settle, at most 2,500 ms, and reloads.
 */
export function createSoftReload(deps: SoftReloadDeps): () => void {
  let started = false;
  return () => {
    if (started) return;
    started = true;
    deps.showOverlay();
    deps.setTimeout(() => {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        deps.markSoftReload();
        deps.reload();
      };
      let stops: Array<Promise<unknown>>;
      try {
        stops = deps.stopSharing();
      } catch {
        stops = [];
      }
      void Promise.allSettled(stops).then(finish);
      deps.setTimeout(finish, SOFT_RELOAD_MAX_WAIT_MS);
    }, SOFT_RELOAD_DELAY_MS);
  };
}

export type CompositorClass = 'compositor-browser' | 'compositor-d3d11' | 'compositor-vulkan' | 'compositor-software';

/** The compositor body class from the screen-share encoding answer (null: failed call). */
export function compositorClassOf(hasEncodingMember: boolean, answer: unknown): CompositorClass {
  if (!hasEncodingMember) return 'compositor-browser';
  const a = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : null;
  const diagnostics = a?.diagnostics as Record<string, unknown> | null | undefined;
  if (diagnostics?.chromiumGpuCompositing !== 'enabled') return 'compositor-software';
  const applied = a?.applied as Record<string, unknown> | null | undefined;
  const backend = applied?.encoderBackend ?? a?.encoderBackend;
  if (backend === 'd3d11') return 'compositor-d3d11';
  if (backend === 'vulkan') return 'compositor-vulkan';
  return 'compositor-software';
}

// ---- unload -------------------------------------------------------------------

export interface RealtimeChannel {
  serverUrl: string | null;
  channelId: string;
  channelName?: string;
  userId?: string;
}

export interface RejoinRecord {
  kind: 'voice' | 'theater';
  serverUrl: string;
  channelId: string;
  channelName?: string;
  userId?: string;
}

export interface UnloadInput {
  /** the active or pending voice channel */
  voice: (RealtimeChannel & { active: boolean }) | null;
  theater: RealtimeChannel | null;
  callActive: boolean;
  voiceSocketConnected: boolean;
  reconnectToRealtimeChannels: boolean;
  hasPageApi: boolean;
  quitting: boolean;
  softReloading: boolean;
  minimizeToTray: boolean;
}

export interface UnloadDecision {
  /** keep the window open and ask the user */
  cancel: boolean;
  /** "voice:leave" to emit on that realm's socket */
  leave: { serverUrl: string; channelId: string } | null;
  rejoin: RejoinRecord | null;
}

/**
 * What the page does when it is about to unload. The guard is decided first:
 * when it keeps the window open, the user stays in voice, so nothing is left
 * and no rejoin record is written. Only an unload that proceeds leaves voice
 * and (with reconnection on) records what to rejoin at the next start.
 */
export function decideUnload(input: UnloadInput): UnloadDecision {
  const inSession = !!input.voice?.active || input.callActive;
  const cancel = input.hasPageApi && !input.quitting && !input.softReloading && !input.minimizeToTray && inSession;
  if (cancel) return { cancel: true, leave: null, rejoin: null };

  const voice = input.voice;
  const leave = voice?.serverUrl && input.voiceSocketConnected ? { serverUrl: voice.serverUrl, channelId: voice.channelId } : null;
  let rejoin: RejoinRecord | null = null;
  if (input.reconnectToRealtimeChannels) {
    const [kind, channel] = voice ? (['voice', voice] as const) : (['theater', input.theater] as const);
    if (channel?.serverUrl) {
      rejoin = { kind, serverUrl: channel.serverUrl, channelId: channel.channelId };
      if (channel.channelName !== undefined) rejoin.channelName = channel.channelName;
      if (channel.userId !== undefined) rejoin.userId = channel.userId;
    }
  }
  return { cancel: false, leave, rejoin };
}
