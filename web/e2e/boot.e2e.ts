import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import type { NativeStub } from './native-stub';

/** Puts records into local storage before the client's scripts run, on the first load only. */
async function storeBeforeLoad(page: Page, records: Record<string, unknown>) {
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('e2e-seeded')) return;
    sessionStorage.setItem('e2e-seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, records);
}

/** The native calls of one page start: they end with `get_app_version`. */
async function startCalls(native: NativeStub, from = 0) {
  await expect.poll(() => native.calls.slice(from).some((c) => c.command === 'get_app_version')).toBe(true);
  return native.calls.slice(from).map((c) => [c.command, c.args]);
}

// The game-activity link starts at the root between the overlay pair and the other pushes: it reads the
// detector and hands it the user's switch.
const GAME_ACTIVITY_START = [
  ['get_game_activity_state', {}],
  ['set_game_activity_enabled', { enabled: false }],
];

const DEFAULT_START = [
  ['obs_overlay_set_enabled', { enabled: false, port: 42069 }],
  ...GAME_ACTIVITY_START,
  ['get_screen_share_video_encoding', {}],
  ['set_update_channel', { channel: 'latest' }],
  ['set_voice_debug_console_enabled', { enabled: false }],
  ['set_open_on_startup', { enabled: false }],
  ['set_minimize_to_tray', { enabled: false }],
  ['set_open_links_in_app', { enabled: false }],
  ['get_app_version', {}],
];

test('each start hands the page\'s desktop options to the native side in the fixed order, again after a reload', async ({ page, native }) => {
  await page.goto('/');
  expect(await startCalls(native)).toEqual(DEFAULT_START);
  // The page's values replace the native ones (the stub starts with minimize to tray on and channel "stable").
  expect(native.state).toMatchObject({ minimizeToTray: false, updateChannel: 'latest', openOnStartup: false, voiceDebugConsole: false });
  await expect(page.locator('body')).toHaveClass(/(^| )compositor-software( |$)/);
  expect(await page.evaluate(() => window.__kevraCalls?.map((c) => c.command))).toEqual(DEFAULT_START.map(([c]) => c));

  const before = native.calls.length;
  await page.reload();
  expect(await startCalls(native, before)).toEqual(DEFAULT_START);
});

test('a damaged stored settings record reaches the native side normalised', async ({ page, native }) => {
  await storeBeforeLoad(page, {
    'vantoria.settings': {
      obsOverlayEnabled: 'true',
      obsOverlayPort: 'abc',
      updateChannel: ' Beta ',
      voiceDebugConsoleEnabled: 'true',
      openOnStartup: 1,
      minimizeToTray: 'false',
      openLinksInApp: true,
    },
  });
  await page.goto('/');
  // The page API turns any value into a boolean with "!!", so a stored "false" would arrive as true.
  expect(await startCalls(native)).toEqual([
    ['obs_overlay_set_enabled', { enabled: false, port: 42069 }],
    ...GAME_ACTIVITY_START,
    ['get_screen_share_video_encoding', {}],
    ['set_update_channel', { channel: 'beta' }],
    ['set_voice_debug_console_enabled', { enabled: false }],
    ['set_open_on_startup', { enabled: false }],
    ['set_minimize_to_tray', { enabled: false }],
    ['set_open_links_in_app', { enabled: true }],
    ['get_app_version', {}],
  ]);
});

test.describe('in a plain browser', () => {
  test.use({ pageApi: false });
  test('the client starts, calls nothing native and marks the browser compositor', async ({ page, native }) => {
    await page.goto('/');
    await expect(page.getByRole('heading', { name: 'Choose how you want to connect' })).toBeVisible();
    await expect(page.locator('body')).toHaveClass(/compositor-browser/);
    expect(native.calls).toEqual([]);
  });
});

/** Moves the client to a route through the history API, as the shell's page does (it starts at "index.html"). */
async function goToRoute(page: Page, path: string) {
  await page.evaluate((p) => {
    window.history.pushState({}, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

test('the splash covers the start and is gone after 2,150 ms; it is not drawn on the invite page', async ({ page, service }) => {
  await service.central.seed({ invites: [{ code: 'abcd', serverUrl: service.realms[0].url, serverName: 'Test Realm' }] });
  await page.goto('/index.html');
  await expect(page.getByTestId('splash')).toBeVisible();
  await expect(page.getByTestId('splash')).toHaveCount(0, { timeout: 5000 });
  await page.goto('/index.html');
  await expect(page.getByTestId('splash')).toBeVisible();
  await goToRoute(page, '/invite/abcd');
  await expect(page.getByTestId('invite-page')).toBeVisible();
  expect(await page.getByTestId('splash').count()).toBe(0);
});

test('a soft reload shows "Refreshing Vantoria...", stops the native publisher, then starts again without the splash', async ({ page, native }) => {
  await page.goto('/');
  await expect(page.getByTestId('splash')).toHaveCount(0, { timeout: 5000 });
  const before = native.calls.length;
  await page.evaluate(() => {
    window.dispatchEvent(new CustomEvent('vantoria:soft-reload'));
    window.dispatchEvent(new CustomEvent('vantoria:soft-reload'));
  });
  await expect(page.getByText('Refreshing Vantoria...')).toBeVisible();
  const calls = await startCalls(native, before);
  expect(calls.filter(([c]) => c === 'native_whip_publisher_stop')).toEqual([['native_whip_publisher_stop', { publisherId: null }]]);
  expect(calls[0]).toEqual(['native_whip_publisher_stop', { publisherId: null }]);
  // After the reload: no splash, the overlay for 550 ms, and the keys are gone again.
  await expect(page.getByText('Refreshing Vantoria...')).toHaveCount(0);
  expect(await page.getByTestId('splash').count()).toBe(0);
  expect(await page.evaluate(() => [sessionStorage.getItem('vantoria.softReloadBypassSplash'), sessionStorage.getItem('vantoria.softReloadOverlay')])).toEqual([
    null,
    null,
  ]);
});

test.describe('a lazy page that fails to load', () => {
  // Two patterns: the array goes in the [value, options] form, or Playwright would read it as that pair.
  test.use({ allowedConsoleErrors: [[/net::ERR_FAILED/, /dynamically imported module/], { scope: 'test' }] });
  test('shows the load-error screen with the updater box; "Clear Cache & Reload" reloads the same path with a fresh "_v"', async ({ page }) => {
    await page.route(/\/assets\/InvitePage-[\w-]{8}\.js$/, (route) => route.abort());
    await page.route(/\/invite\/abcd\?_v=\d+$/, (route) => route.fulfill({ contentType: 'text/html', body: '<p id="reloaded">reloaded</p>' }));
    await page.goto('/index.html');
    await goToRoute(page, '/invite/abcd');
    await expect(page.getByRole('heading', { name: 'Zibs caught a problem while loading the invite page.' })).toBeVisible();
    await expect(page.getByTestId('load-error-message')).toContainText('dynamically imported module');
    await expect(page.getByRole('button', { name: 'Ignore' })).toHaveCount(0);
    await expect(page.getByText('Desktop Updates')).toBeVisible();
    await expect(page.getByText('Check for a desktop update before reloading if this keeps crashing.')).toBeVisible();
    await page.getByRole('button', { name: 'Check Updates' }).click();
    await expect(page.getByText('Kevra updater support is not ported yet.')).toBeVisible();
    await page.getByRole('button', { name: 'Force Next Update' }).click();
    await expect(page.getByText('Desktop updates are not available in the Kevra spike yet.')).toBeVisible();

    await page.getByRole('button', { name: 'Clear Cache & Reload' }).click();
    await expect(page.locator('#reloaded')).toBeVisible();
  });
});
