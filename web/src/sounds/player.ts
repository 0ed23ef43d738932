import { readItem, removeItem, writeItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { getSoundCandidates } from './table';

// Playing a sound of the table. Until the user's first pointer or key press
// the page may not start audio: a request made before then waits, and only
// the latest one is kept. A file that fails to load or is refused moves on
// to the next candidate; an event none of whose files plays is reported once.

export interface AudioLike {
  volume: number;
  play(): Promise<unknown> | undefined;
}

interface GestureTarget {
  addEventListener(type: string, listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: string, listener: () => void, options?: EventListenerOptions): void;
}

export interface SoundPlayerDeps {
  makeAudio: (url: string) => AudioLike;
  /** the address the audio element is given for a file address */
  playable?: (url: string) => Promise<string>;
  /** where the first gesture is listened for */
  target: GestureTarget | null;
  candidates: (type: string) => string[];
  warn: (...args: unknown[]) => void;
  debug: () => boolean;
  log: (...args: unknown[]) => void;
  /** milliseconds of a steady clock (tests give their own) */
  now?: () => number;
}

export interface SoundPlayerState {
  unlocked: boolean;
  listenersAttached: boolean;
  queued: { type: string; volume: number } | null;
}

export interface SoundPlayer {
  play: (type: string, volumePercent: number) => void;
  state: () => SoundPlayerState;
}

const GESTURES = ['pointerdown', 'keydown'] as const;
export const PLAY_FAILED = '[Sound] Failed to play notification sound:';
/**
 * A sound asked for again this soon after it started is being heard already: a burst (a busy chat's messages, 100
 * a second) plays it about ten times a second, not once a message.
 */
export const REPEAT_GAP_MS = 100;

export function createSoundPlayer(deps: SoundPlayerDeps): SoundPlayer {
  let unlocked = false;
  let listenersAttached = false;
  let queued: SoundPlayerState['queued'] = null;
  const warned = new Set<string>();
  const startedAt = new Map<string, number>();
  const now = deps.now ?? (() => performance.now());
  const log = (...args: unknown[]) => {
    if (deps.debug()) deps.log('[SoundDebug]', ...args);
  };

  const tryCandidates = async (type: string, volume: number) => {
    const urls = deps.candidates(type);
    for (const url of urls) {
      try {
        const audio = deps.makeAudio(deps.playable ? await deps.playable(url) : url);
        audio.volume = volume;
        await audio.play();
        log('played', type, url, volume);
        return;
      } catch (error) {
        log('candidate failed', type, url, error);
      }
    }
    if (!warned.has(type)) {
      warned.add(type);
      deps.warn(PLAY_FAILED, type);
    }
  };

  const start = (type: string, percent: number) => {
    const volume = Math.min(1, Math.max(0, (Number.isFinite(percent) ? percent : 0) / 100));
    if (volume === 0) {
      log('silent (volume 0)', type);
      return;
    }
    if (deps.candidates(type).length === 0) {
      log('unknown sound', type);
      return;
    }
    const at = now();
    const last = startedAt.get(type);
    if (last !== undefined && at - last < REPEAT_GAP_MS) {
      log('started just now', type);
      return;
    }
    startedAt.set(type, at);
    void tryCandidates(type, volume);
  };

  const onGesture = () => {
    if (deps.target) for (const name of GESTURES) deps.target.removeEventListener(name, onGesture, { capture: true });
    listenersAttached = false;
    unlocked = true;
    const next = queued;
    queued = null;
    log('unlocked', next?.type ?? '(nothing queued)');
    if (next) start(next.type, next.volume);
  };

  const attach = () => {
    if (listenersAttached || unlocked || !deps.target) return;
    listenersAttached = true;
    for (const name of GESTURES) deps.target.addEventListener(name, onGesture, { capture: true });
  };
  // Listening from the start: a first sound asked for by the first gesture's own handler (a click on "Preview")
  // comes after that gesture's press, and would otherwise wait for a second one.
  attach();

  return {
    play: (type, volumePercent) => {
      if (unlocked || !deps.target) {
        start(type, volumePercent);
        return;
      }
      queued = { type, volume: volumePercent };
      log('queued until a gesture', type);
      attach();
    },
    state: () => ({ unlocked, listenersAttached, queued }),
  };
}

const soundDebugOn = () => readItem(STORAGE_KEYS.soundDebug) === '1';

// The program's engine plays no media from the program's own scheme (the
// files load, the player refuses them): such a file is read once and played
// from a blob address made of its bytes.
const DIRECT_SCHEMES = new Set(['http:', 'https:', 'data:', 'blob:']);
const blobUrls = new Map<string, Promise<string>>();

export function playableUrl(url: string, base: string = globalThis.location?.href ?? 'http://localhost/'): Promise<string> {
  let scheme: string;
  try {
    scheme = new URL(url, base).protocol;
  } catch {
    return Promise.resolve(url);
  }
  if (DIRECT_SCHEMES.has(scheme)) return Promise.resolve(url);
  let made = blobUrls.get(url);
  if (!made) {
    made = fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error(`${r.status}`);
        return r.blob();
      })
      .then((blob) => URL.createObjectURL(blob));
    // a failed read is tried again next time
    made.catch(() => blobUrls.delete(url));
    blobUrls.set(url, made);
  }
  return made;
}

// The program's engine can hang the page for good when the collector tears
// down a media element whose player is still starting (the teardown waits on
// the player's own thread, which waits on the page's). No sound element is
// therefore ever dropped: each stays in its file's list and plays again once
// it is paused (ended, stopped, refused or never started). A file has at
// most a few elements: when sounds come faster than they end
// (a chat receiving many messages a second), the one furthest into its sound
// starts again instead of a new element being made and kept for good.
const audioByUrl = new Map<string, HTMLAudioElement[]>();
export const ELEMENTS_PER_SOUND = 4;

/**
 * A paused element of the file's list made ready to play from the start, else
 * a new one added to the list, else (the list is full) the playing one-shot
 * element furthest into its sound, from the start.
 */
export function reusableAudio(url: string, make: (url: string) => HTMLAudioElement = (u) => new Audio(u), lists = audioByUrl): HTMLAudioElement {
  let list = lists.get(url);
  if (!list) lists.set(url, (list = []));
  let taken = list.find((audio) => audio.paused);
  if (!taken && list.length >= ELEMENTS_PER_SOUND) {
    // a looping element (a ring) is never cut short
    for (const audio of list) if (!audio.loop && (!taken || audio.currentTime > taken.currentTime)) taken = audio;
  }
  if (!taken) {
    const made = make(url);
    list.push(made);
    return made;
  }
  taken.loop = false;
  taken.currentTime = 0;
  return taken;
}

const player = createSoundPlayer({
  makeAudio: (url) => reusableAudio(url),
  playable: (url) => playableUrl(url),
  target: typeof window === 'undefined' ? null : window,
  candidates: (type) => getSoundCandidates(type),
  warn: (...args) => console.warn(...args),
  debug: soundDebugOn,
  log: (...args) => console.debug(...args),
});

/** Plays an event's sound at a volume in percent (0 plays nothing). Callers pass the gate first. */
export const playNotificationSound = (type: string, volumePercent: number): void => player.play(type, volumePercent);

export interface SoundDebug {
  enable: () => void;
  disable: () => void;
  test: (type?: string, volume?: number) => void;
  beep: (frequency?: number, durationMs?: number, gain?: number) => void;
  state: () => SoundPlayerState;
}

/** A sine tone through Web Audio, for checking the output without the files. */
function beep(frequency = 440, durationMs = 400, gain = 0.1): void {
  const Context = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Context) return;
  const context = new Context();
  const oscillator = context.createOscillator();
  const level = context.createGain();
  oscillator.type = 'sine';
  oscillator.frequency.value = frequency;
  level.gain.value = gain;
  oscillator.connect(level).connect(context.destination);
  const seconds = Math.max(50, durationMs) / 1000;
  oscillator.start();
  oscillator.stop(context.currentTime + seconds);
  oscillator.onended = () => void context.close().catch(() => {});
}

/** The page's sound debugging object; answers the undo. */
export function installSoundDebug(): () => void {
  if (typeof window === 'undefined') return () => {};
  const debug: SoundDebug = {
    enable: () => writeItem(STORAGE_KEYS.soundDebug, '1'),
    disable: () => removeItem(STORAGE_KEYS.soundDebug),
    test: (type = 'message-in-channel', volume = 60) => playNotificationSound(type, volume),
    beep,
    state: () => player.state(),
  };
  window.__vantoriaSoundDebug = debug;
  return () => {
    if (window.__vantoriaSoundDebug === debug) delete window.__vantoriaSoundDebug;
  };
}

declare global {
  interface Window {
    __vantoriaSoundDebug?: SoundDebug;
  }
}

export interface LoopedSound {
  setVolume: (percent: number) => void;
  stop: () => void;
}

/** The event's first file played in a loop at a volume in percent, until stopped (settings previews). */
export function playLooped(type: string, volumePercent: number): LoopedSound {
  const [first] = getSoundCandidates(type);
  let audio: HTMLAudioElement | null = null;
  let stopped = false;
  let volume = Math.min(1, Math.max(0, volumePercent / 100));
  if (first) {
    void playableUrl(first)
      .then((url) => {
        if (stopped) return;
        audio = reusableAudio(url);
        audio.loop = true;
        audio.volume = volume;
        return audio.play();
      })
      .catch((error) => {
        if (soundDebugOn()) console.debug('[SoundDebug]', 'looped preview failed', type, error);
      });
  }
  return {
    setVolume: (percent) => {
      volume = Math.min(1, Math.max(0, percent / 100));
      if (audio) audio.volume = volume;
    },
    stop: () => {
      stopped = true;
      audio?.pause();
      audio = null;
    },
  };
}

export const AMBIENCE_PREVIEW_MS = 5_000;

/** A settings row's "Preview Sound": the event once at the row's volume; the ambience file looped for 5 s. */
export function previewSound(type: string, volumePercent: number): void {
  if (type !== 'ambience') {
    playNotificationSound(type, volumePercent);
    return;
  }
  const loop = playLooped(type, volumePercent);
  setTimeout(loop.stop, AMBIENCE_PREVIEW_MS);
}

/** A slider's held preview: `hold` starts the loop, which follows `setVolume` and ends at the press's end anywhere on the page. */
export function createHeldPreview(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window) {
  let loop: LoopedSound | null = null;
  const release = () => {
    loop?.stop();
    loop = null;
    target.removeEventListener('pointerup', release);
    target.removeEventListener('pointercancel', release);
  };
  return {
    hold: (type: string, volumePercent: number) => {
      release();
      loop = playLooped(type, volumePercent);
      target.addEventListener('pointerup', release);
      target.addEventListener('pointercancel', release);
    },
    setVolume: (percent: number) => loop?.setVolume(percent),
    release,
  };
}
