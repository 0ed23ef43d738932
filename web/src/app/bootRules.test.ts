import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  SOFT_RELOAD_DELAY_MS,
  SOFT_RELOAD_MAX_WAIT_MS,
  compositorClassOf,
  createSoftReload,
  decideUnload,
  isSplashFreePath,
  type UnloadInput,
} from '../lifecycle/bootRules';
import { boundaryTitleOf, errorMessageOf, isChunkLoadError } from '../components/layout/chunkErrors';
import { connectionBannerOf } from '../components/layout/connectionBanner';
import { gateViewOf } from './gate';

describe('soft reload', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(stops: () => Array<Promise<unknown>>) {
    const log: string[] = [];
    const handler = createSoftReload({
      showOverlay: () => log.push('overlay'),
      stopSharing: () => {
        log.push('stop');
        return stops();
      },
      markSoftReload: () => log.push('mark'),
      reload: () => log.push('reload'),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
    });
    return { log, handler };
  }

  it('shows the overlay at once, stops sharing after 150 ms and reloads once the stops settle', async () => {
    let finish!: () => void;
    const { log, handler } = setup(() => [new Promise<void>((r) => (finish = r)), Promise.reject(new Error('no publisher'))]);
    handler();
    expect(log).toEqual(['overlay']);
    await vi.advanceTimersByTimeAsync(SOFT_RELOAD_DELAY_MS - 1);
    expect(log).toEqual(['overlay']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['overlay', 'stop']);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['overlay', 'stop', 'mark', 'reload']);
    await vi.advanceTimersByTimeAsync(SOFT_RELOAD_MAX_WAIT_MS);
    expect(log.filter((e) => e === 'reload')).toHaveLength(1);
  });

  it('reloads after 2,500 ms when a stop hangs, and ignores a second event', async () => {
    const { log, handler } = setup(() => [new Promise(() => {})]);
    handler();
    handler();
    await vi.advanceTimersByTimeAsync(SOFT_RELOAD_DELAY_MS + SOFT_RELOAD_MAX_WAIT_MS - 1);
    expect(log).toEqual(['overlay', 'stop']);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['overlay', 'stop', 'mark', 'reload']);
  });
});

describe('splash', () => {
  it.each([
    ['/', false],
    ['/invite/abcd', true],
    ['/webauthn/register/f1', true],
    ['/webauthn/device-approval/f1', true],
    ['/invite', false],
    ['/app/invite/abcd', false],
  ])('path %s skips the splash: %s', (path, skipped) => {
    expect(isSplashFreePath(path)).toBe(skipped);
  });
});

describe('unload decision', () => {
  const voice = { serverUrl: 'http://realm.test', channelId: 'c1', channelName: 'Lobby', userId: 'u1', active: true };
  const base: UnloadInput = {
    voice,
    theater: null,
    callActive: false,
    voiceSocketConnected: true,
    reconnectToRealtimeChannels: true,
    hasPageApi: true,
    quitting: false,
    softReloading: false,
    minimizeToTray: false,
  };
  const proceeds = {
    cancel: false,
    leave: { serverUrl: 'http://realm.test', channelId: 'c1' },
    rejoin: { kind: 'voice', serverUrl: 'http://realm.test', channelId: 'c1', channelName: 'Lobby', userId: 'u1' },
  };

  it('keeps the window during a voice session and then neither leaves voice nor records a rejoin', () => {
    expect(decideUnload(base)).toEqual({ cancel: true, leave: null, rejoin: null });
    expect(decideUnload({ ...base, voice: null, callActive: true })).toEqual({ cancel: true, leave: null, rejoin: null });
  });

  it.each<[string, Partial<UnloadInput>]>([
    ['quitting', { quitting: true }],
    ['soft reload', { softReloading: true }],
    ['minimize to tray', { minimizeToTray: true }],
    ['plain browser', { hasPageApi: false }],
    ['voice only pending', { voice: { ...voice, active: false } }],
  ])('lets the unload proceed (%s) and then leaves voice and records the rejoin', (_, change) => {
    expect(decideUnload({ ...base, ...change })).toEqual(proceeds);
  });

  it('leaves only over a connected socket, records only with reconnection on, and falls back to theater', () => {
    const open = { hasPageApi: false };
    expect(decideUnload({ ...base, ...open, voiceSocketConnected: false }).leave).toBeNull();
    expect(decideUnload({ ...base, ...open, reconnectToRealtimeChannels: false }).rejoin).toBeNull();
    const theater = { serverUrl: 'http://realm.test', channelId: 't1', channelName: 'Cinema', userId: 'u1' };
    expect(decideUnload({ ...base, ...open, voice: null, theater })).toEqual({
      cancel: false,
      leave: null,
      rejoin: { kind: 'theater', ...theater },
    });
    expect(decideUnload({ ...base, ...open, voice: null })).toEqual({ cancel: false, leave: null, rejoin: null });
  });
});

describe('compositor class', () => {
  it.each([
    [false, null, 'compositor-browser'],
    [true, null, 'compositor-software'],
    [true, { encoderBackend: 'vulkan', diagnostics: null }, 'compositor-software'],
    [true, { encoderBackend: 'd3d11', applied: { encoderBackend: 'vulkan' }, diagnostics: { chromiumGpuCompositing: 'enabled' } }, 'compositor-vulkan'],
    [true, { encoderBackend: 'd3d11', diagnostics: { chromiumGpuCompositing: 'enabled' } }, 'compositor-d3d11'],
    [true, { encoderBackend: 'auto', diagnostics: { chromiumGpuCompositing: 'enabled' } }, 'compositor-software'],
  ])('member %s, answer %j: %s', (has, answer, cls) => {
    expect(compositorClassOf(has, answer)).toBe(cls);
  });
});

describe('gate', () => {
  it.each([
    [{ isAuthenticated: true, accountType: 'central', serverUrl: null, hasServerInfo: false }, 'central'],
    [{ isAuthenticated: true, accountType: 'central', serverUrl: 'http://r', hasServerInfo: true }, 'central'],
    [{ isAuthenticated: false, accountType: null, serverUrl: null, hasServerInfo: false }, 'welcome'],
    [{ isAuthenticated: false, accountType: null, serverUrl: 'http://r', hasServerInfo: true }, 'realm-sign-in'],
    [{ isAuthenticated: false, accountType: null, serverUrl: 'http://r', hasServerInfo: false }, 'welcome'],
    [{ isAuthenticated: true, accountType: 'local', serverUrl: 'http://r', hasServerInfo: true }, 'local'],
    [{ isAuthenticated: true, accountType: 'local', serverUrl: 'http://r', hasServerInfo: false }, 'welcome'],
  ])('%j shows %s', (input, view) => {
    expect(gateViewOf(input)).toBe(view);
  });
});

describe('load-error screen', () => {
  it('tells chunk-load failures from other errors and words its title', () => {
    expect(isChunkLoadError(new TypeError('Failed to fetch dynamically imported module: http://x/a.js'))).toBe(true);
    expect(isChunkLoadError('ChunkLoadError: Loading chunk 7 failed')).toBe(true);
    expect(isChunkLoadError(new Error("Refused: disallowed MIME type ('text/html')"))).toBe(true);
    expect(isChunkLoadError(new Error('x is undefined'))).toBe(false);
    expect(errorMessageOf(undefined)).toBe('Unknown error');
    expect(errorMessageOf('plain text')).toBe('plain text');
    expect(boundaryTitleOf('the invite page')).toBe('Zibs caught a problem while loading the invite page.');
    expect(boundaryTitleOf()).toBe('Zibs caught a problem.');
  });
});

describe('connection banner', () => {
  const base = {
    status: 'disconnected' as const,
    isCentral: false,
    realmInView: 'http://realm.test',
    blockedUrl: null,
    prompt: null,
    restartPending: false,
    pageProtocol: 'kevra:',
  };
  it('shows the status, the restart countdown, the rejoin prompt of the realm in view, or the SSL notice', () => {
    expect(connectionBannerOf(base)).toEqual({ kind: 'stack', prompt: null, restart: false, status: 'disconnected' });
    expect(connectionBannerOf({ ...base, status: 'connected' })).toEqual({ kind: 'none' });
    expect(connectionBannerOf({ ...base, isCentral: true, realmInView: null })).toEqual({ kind: 'none' });
    expect(connectionBannerOf({ ...base, restartPending: true })).toEqual({ kind: 'stack', prompt: null, restart: true, status: null });
    const prompt = { kind: 'voice' as const, serverUrl: 'http://realm.test', channelId: 'c1' };
    expect(connectionBannerOf({ ...base, status: 'connected', prompt })).toEqual({ kind: 'stack', prompt, restart: false, status: null });
    expect(connectionBannerOf({ ...base, status: 'connected', prompt: { ...prompt, serverUrl: 'http://other' } })).toEqual({ kind: 'none' });
    expect(connectionBannerOf({ ...base, pageProtocol: 'https:' })).toEqual({ kind: 'ssl' });
  });
});
