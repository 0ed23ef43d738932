import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS } from '../settings/store';
import { overlaySettingsOf, overlayStateOf, realmAvatarUrl, resetOverlayEnabledForTests, sendOverlayEnabled } from './overlay';
import { START_CALLS, pushChangedOptions, runStartCalls } from './startCalls';
import { FALLBACK_CATALOG, channelAfterCatalog, listedChannels, loadUpdateChannels, normaliseCatalog } from './updateChannels';
import { readUpdateStatus, runUpdateAction, stripShortLabel, stripViewOf } from './updates';
import { channelLabelOf, detectEdition, versionLabelOf } from './versionLabel';

/** A page API whose every member records its call and answers `answers[member]`. */
function fakePageApi(answers: Record<string, unknown> = {}) {
  const calls: Array<[string, unknown[]]> = [];
  const api = new Proxy(
    {},
    {
      get: (_, member: string) => (...args: unknown[]) => {
        calls.push([member, args]);
        const a = answers[member];
        return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
      },
    },
  );
  vi.stubGlobal('electron', api);
  vi.stubGlobal('window', { electron: api });
  return calls;
}

afterEach(() => vi.unstubAllGlobals());

describe('start calls', () => {
  beforeEach(() => resetOverlayEnabledForTests());

  it('go out in the fixed order with the settings, even when answers come late or fail', async () => {
    const calls = fakePageApi({ getAppVersion: { version: '1.8.1-dev.42' }, setOpenOnStartup: new Error('no autostart') });
    const seen: unknown[] = [];
    const settings = { ...DEFAULT_SETTINGS, obsOverlayPort: 5000, updateChannel: 'dev', minimizeToTray: true };
    await runStartCalls(settings, {
      overlay: () => sendOverlayEnabled(settings.obsOverlayEnabled, settings.obsOverlayPort),
      onVideoEncoding: (a) => seen.push(['encoding', a]),
      onAppVersion: (v) => seen.push(['version', v]),
    });
    expect(calls.map(([m]) => m)).toEqual([...START_CALLS]);
    expect(calls).toEqual([
      ['obsOverlaySetEnabled', [false, 5000]],
      ['getScreenShareVideoEncoding', []],
      ['setUpdateChannel', ['dev']],
      ['setVoiceDebugConsoleEnabled', [false]],
      ['setOpenOnStartup', [false]],
      ['setMinimizeToTray', [true]],
      ['setOpenLinksInApp', [false]],
      ['getAppVersion', []],
    ]);
    expect(seen).toEqual([
      ['encoding', null],
      ['version', '1.8.1-dev.42'],
    ]);
  });

  it('call each setter again only for the settings that changed; the overlay pair only when it differs', () => {
    const calls = fakePageApi();
    pushChangedOptions({ ...DEFAULT_SETTINGS, minimizeToTray: true, updateChannel: 'beta' }, DEFAULT_SETTINGS);
    expect(calls).toEqual([
      ['setUpdateChannel', ['beta']],
      ['setMinimizeToTray', [true]],
    ]);
    calls.length = 0;
    expect(sendOverlayEnabled(false, 42069)).toBe(true);
    expect(sendOverlayEnabled(false, 42069)).toBe(false);
    expect(sendOverlayEnabled(false, 4000)).toBe(true);
    expect(calls).toEqual([
      ['obsOverlaySetEnabled', [false, 42069]],
      ['obsOverlaySetEnabled', [false, 4000]],
    ]);
  });

  it('restart a running overlay on a new port: off at the old port, then on at the new one', () => {
    const calls = fakePageApi();
    sendOverlayEnabled(true, 42069);
    expect(sendOverlayEnabled(true, 5000)).toBe(true);
    expect(sendOverlayEnabled(true, 5000)).toBe(false);
    sendOverlayEnabled(false, 5000);
    sendOverlayEnabled(false, 6000);
    sendOverlayEnabled(true, 6000);
    expect(calls).toEqual([
      ['obsOverlaySetEnabled', [true, 42069]],
      ['obsOverlaySetEnabled', [false, 42069]],
      ['obsOverlaySetEnabled', [true, 5000]],
      ['obsOverlaySetEnabled', [false, 5000]],
      ['obsOverlaySetEnabled', [false, 6000]],
      ['obsOverlaySetEnabled', [true, 6000]],
    ]);
  });

  it('make no call and fail nothing in a plain browser', async () => {
    const versions: string[] = [];
    await runStartCalls(DEFAULT_SETTINGS, { overlay: () => {}, onVideoEncoding: () => {}, onAppVersion: (v) => versions.push(v) });
    expect(versions).toEqual([]);
  });
});

describe('update channel catalogue', () => {
  const served = {
    defaultChannel: ' Latest ',
    channels: [
      { id: 'latest', label: 'Stable', available: true },
      { id: 'dev', available: false },
      { id: 'Bad Id!', label: 'x' },
      { id: ' Beta ', label: `  ${'L'.repeat(80)} `, description: 'd'.repeat(300) },
    ],
    updatedAt: 5,
  };

  it('normalises ids, texts and flags, drops invalid channels, and needs one valid channel', () => {
    const c = normaliseCatalog(served)!;
    expect(c.defaultChannel).toBe('latest');
    expect(c.channels.map((ch) => [ch.id, ch.prerelease, ch.available])).toEqual([
      ['latest', false, true],
      ['dev', true, false],
      ['beta', true, true],
    ]);
    expect(c.channels[1].label).toBe('dev');
    expect(c.channels[2].label).toHaveLength(64);
    expect(c.channels[2].description).toHaveLength(240);
    expect(normaliseCatalog({ channels: [{ id: '' }] })).toBeNull();
    expect(listedChannels({ ...c, channels: c.channels.map((ch) => ({ ...ch, available: false })) })).toBe(FALLBACK_CATALOG.channels);
  });

  it('keeps the stored channel when the catalogue cannot be fetched, and switches only against a received one', async () => {
    const failing = await loadUpdateChannels(true, async () => {
      throw new Error('offline');
    });
    const refused = await loadUpdateChannels(true, async () => ({ status: 503, data: served }));
    const browser = await loadUpdateChannels(false);
    for (const result of [failing, refused, browser]) {
      expect(result).toEqual({ fetched: false, catalog: FALLBACK_CATALOG });
      expect(channelAfterCatalog('beta', result)).toBeNull();
    }
    const received = await loadUpdateChannels(true, async () => ({ status: 200, data: served }));
    expect(received.fetched).toBe(true);
    expect(channelAfterCatalog('beta', received)).toBeNull();
    expect(channelAfterCatalog('dev', received)).toBe('latest');
    const noDefault = { ...received, catalog: { ...received.catalog, defaultChannel: 'dev', channels: received.catalog.channels.filter((c) => c.id !== 'latest') } };
    expect(channelAfterCatalog('gone', noDefault)).toBe('beta');
  });
});

describe('update status and strip', () => {
  it('reads only known states; a missing state is idle and hides the strip', () => {
    expect(readUpdateStatus({ status: 'unsupported' }).state).toBe('idle');
    expect(stripViewOf(readUpdateStatus({ status: 'unsupported' }), null)).toBeNull();
    expect(stripViewOf(readUpdateStatus({ state: 'not-available' }), null)).toBeNull();
  });

  it.each([
    [{ state: 'downloading', version: '1.9.0', percent: 42 }, 'Downloading update 1.9.0 (42%).', 'Downloading 42%'],
    [{ state: 'downloading', queuedAction: 'install' }, 'Downloading update. It will install automatically when ready.', 'Downloading update'],
    [{ state: 'downloaded', version: '1.9.0' }, 'Update 1.9.0 is ready to install.', 'Update ready'],
    [{ state: 'error' }, 'Desktop update check failed.', 'Update check failed'],
    [{ state: 'checking' }, 'Checking for desktop updates...', 'Checking updates...'],
    [{ state: 'not-available', queuedAction: 'install' }, 'Waiting for the next desktop update to become available.', 'Waiting for update'],
    [{ state: 'queued', message: 'Soon.' }, 'Soon.', 'Updater ready'],
  ])('%j reads %s (%s)', (raw, text, label) => {
    const status = readUpdateStatus(raw);
    const view = stripViewOf(status, null)!;
    expect(view.text).toBe(text);
    expect(stripShortLabel(view, status.percent)).toBe(label);
  });

  it('an action shows the answer message, its fallback, or the thrown text', async () => {
    fakePageApi({
      checkForUpdates: { ok: false, reason: 'unsupported', message: 'Kevra updater support is not ported yet.' },
      installUpdate: new Error('gone'),
      queueNextUpdateInstall: { ok: true },
      downgradeClient: { ok: false },
    });
    expect(await runUpdateAction('checkForUpdates', 'Failed to check for updates.')).toBe('Kevra updater support is not ported yet.');
    expect(await runUpdateAction('installUpdate', 'Update is not ready yet.', 'Failed to restart into the update.')).toBe(
      'Failed to restart into the update.',
    );
    expect(await runUpdateAction('queueNextUpdateInstall', 'x')).toBeNull();
    expect(await runUpdateAction('downgradeClient', 'Failed.')).toBe('Failed.');
  });
});

describe('version label and edition', () => {
  it.each([
    ['1.8.1', 'Quenlo', 'Vantoria v1.8.1 · Stable (Quenlo)'],
    ['1.8.1-dev.42', 'Quenlo', 'Vantoria v1.8.1 · DEV#42 (Quenlo)'],
    ['1.8.1-beta', null, 'Vantoria v1.8.1 · BETA'],
    ['1.8.1-dev.', 'Brisko', 'Vantoria v1.8.1 · DEV (Brisko)'],
  ] as const)('%s in %s: %s', (version, edition, label) => {
    expect(versionLabelOf(version, edition)).toBe(label);
  });

  it('detects this shell by __KEVRA__, the other build by its source list', () => {
    expect(detectEdition({ __KEVRA__: {}, electron: { getDesktopSources: () => [] } })).toBe('Quenlo');
    expect(detectEdition({ electron: { getDesktopSources: () => [] } })).toBe('Brisko');
    expect(detectEdition({ electron: {} })).toBeNull();
    expect(channelLabelOf('2.0.0')).toBe('Stable');
  });
});

describe('overlay state', () => {
  const settings = overlaySettingsOf(DEFAULT_SETTINGS);

  it('lists voice users with avatars resolved against the voice realm, else the call, else nobody', () => {
    expect(
      overlayStateOf(
        {
          voice: {
            realmUrl: 'http://realm.test/',
            users: [
              { id: 1, username: 'ann', avatar: 'uploads/a.png', speaking: true },
              { id: 2, username: 'bo', avatar: 'https://cdn.test/b.png', muted: true, deafened: true },
            ],
          },
        },
        settings,
      ),
    ).toEqual({
      inVoice: true,
      users: [
        { id: '1', username: 'ann', avatarUrl: 'http://realm.test/uploads/a.png', speaking: true, muted: false, deafened: false },
        { id: '2', username: 'bo', avatarUrl: 'https://cdn.test/b.png', speaking: false, muted: true, deafened: true },
      ],
      settings: { showNames: true, avatarSize: 64, grayscaleWhenSilent: false, hideWhenSilent: false, squareIcons: true },
    });
    const direct = overlayStateOf(
      {
        directCall: {
          self: { id: 'me', username: 'me' },
          other: { id: 'you', username: 'you', displayName: 'You!' },
          speaking: { you: true },
          selfMuted: true,
          selfDeafened: false,
        },
      },
      settings,
    );
    expect(direct.users.map((u) => [u.id, u.username, u.speaking, u.muted])).toEqual([
      ['me', 'me', false, true],
      ['you', 'You!', true, false],
    ]);
    expect(overlayStateOf({}, settings)).toEqual({ inVoice: false, users: [], settings });
    expect(realmAvatarUrl('/u/x.png', 'http://r.test//')).toBe('http://r.test/u/x.png');
    expect(realmAvatarUrl(null, 'http://r.test')).toBeNull();
  });
});
