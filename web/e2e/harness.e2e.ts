import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { PAGE_API_SCRIPT, type KevraBridge } from './page-api';
import { E2E_CENTRAL_BASE } from './service';

type BridgeWindow = { __KEVRA__?: KevraBridge };

/** These tests look at the bridge alone: the page loads without the client's scripts, which make calls of their own. */
async function withoutClientScripts(page: Page): Promise<void> {
  await page.route('**/assets/*.js', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
}

test('the page bridge is there before page scripts, answers like the shell, and keeps native state across reloads', async ({
  page,
  native,
}) => {
  await withoutClientScripts(page);
  await page.addInitScript(() => {
    (window as unknown as { __bridgeAtStart: boolean }).__bridgeAtStart = typeof (window as BridgeWindow).__KEVRA__?.core.invoke === 'function';
  });
  await page.goto('/');
  expect(await page.evaluate(() => (window as unknown as { __bridgeAtStart: boolean }).__bridgeAtStart)).toBe(true);

  const results = await page.evaluate(async () => {
    const bridge = (window as BridgeWindow).__KEVRA__!;
    const invoke = bridge.core.invoke;
    const settle = (p: Promise<unknown>) => p.then((value) => ({ value }), (reject) => ({ reject }));
    const seen: unknown[] = [];
    const unlisten = await bridge.event.listen('window-fullscreen-changed', (e) => seen.push(e.payload));
    const fullscreen = await settle(invoke('set_window_fullscreen', { fullscreen: true }));
    const seenBeforeAnswer = [...seen];
    unlisten();
    await invoke('set_window_fullscreen', { fullscreen: false });
    return {
      version: await settle(invoke('get_app_version')),
      unknown: await settle(invoke('get_app_versio')),
      missing: await settle(invoke('set_minimize_to_tray')),
      wrongType: await settle(invoke('set_minimize_to_tray', { enabled: 'true' })),
      badPort: await settle(invoke('obs_overlay_set_enabled', { enabled: true, port: 70000 })),
      channel: await settle(invoke('set_update_channel', { channel: ' beta ' })),
      encoding: await settle(invoke('set_screen_share_video_encoding', { config: { hardwareEncoding: 'yes', encoderBackend: 'VULKAN', x: 1 } })),
      updates: await settle(invoke('check_for_updates')),
      fullscreen,
      seenBeforeAnswer,
      seen,
    };
  });
  expect(results).toEqual({
    version: { value: { version: '1.8.1' } },
    unknown: { reject: 'Command get_app_versio not found' },
    missing: { reject: 'invalid args `enabled` for command `set_minimize_to_tray`: command set_minimize_to_tray missing required key enabled' },
    wrongType: { reject: 'invalid args `enabled` for command `set_minimize_to_tray`: invalid type: string "true", expected a boolean' },
    badPort: { reject: 'invalid args `port` for command `obs_overlay_set_enabled`: invalid value: integer `70000`, expected u16' },
    channel: { value: { ok: true, channel: ' beta ' } },
    encoding: {
      value: {
        ok: true,
        hardwareEncoding: false,
        encoderBackend: 'auto',
        applied: { hardwareEncoding: false, encoderBackend: 'auto' },
        diagnostics: null,
        requiresRestart: false,
      },
    },
    updates: { value: { ok: false, reason: 'unsupported', message: 'Kevra updater support is not ported yet.' } },
    fullscreen: { value: null },
    seenBeforeAnswer: [true],
    seen: [true],
  });

  await page.reload();
  expect(await page.evaluate(() => (window as BridgeWindow).__KEVRA__!.core.invoke('get_update_channel'))).toEqual({ channel: ' beta ' });
  expect(await page.evaluate(() => window.__kevraCalls)).toEqual([{ command: 'get_update_channel', args: {} }]);
  expect(native.callsOf('set_update_channel')).toEqual([{ channel: ' beta ' }]);
  expect(native.calls.map((c) => c.command)).toEqual([
    'set_window_fullscreen',
    'set_window_fullscreen',
    'get_app_version',
    'get_app_versio',
    'set_minimize_to_tray',
    'set_minimize_to_tray',
    'obs_overlay_set_enabled',
    'set_update_channel',
    'set_screen_share_video_encoding',
    'check_for_updates',
    'get_update_channel',
  ]);
});

test('the shell page API script, when present, builds window.electron on the bridge', async ({ page, native }) => {
  test.skip(!PAGE_API_SCRIPT, 'the page API script is not in the repository yet');
  await withoutClientScripts(page);
  await page.goto('/');
  const answers = await page.evaluate(async () => {
    const electron = (window as unknown as { electron: Record<string, (...a: unknown[]) => unknown> }).electron;
    return {
      version: await electron.getAppVersion(),
      tray: await electron.setMinimizeToTray('false'),
      overlay: await electron.obsOverlaySetEnabled(true),
      captureTest: electron.captureTestDebugEnabled(),
    };
  });
  expect(answers).toEqual({ version: { version: '1.8.1' }, tray: { ok: true, supported: true, enabled: true }, overlay: null, captureTest: true });
  expect(native.calls.map((c) => [c.command, c.args])).toEqual([
    ['get_app_version', {}],
    ['set_minimize_to_tray', { enabled: true }],
    ['obs_overlay_set_enabled', { enabled: true, port: null }],
  ]);
});

test.describe('without the page API', () => {
  test.use({ pageApi: false });
  test('a plain browser page has no bridge', async ({ page, native }) => {
    await page.goto('/');
    expect(await page.evaluate(() => [typeof (window as BridgeWindow).__KEVRA__, typeof (window as { electron?: unknown }).electron])).toEqual([
      'undefined',
      'undefined',
    ]);
    expect(native.calls).toEqual([]);
  });
});

test.describe('the service', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of (429|501)/] });
test('the built-in central address reaches this worker\'s test service, which logs the request and lists unknown ones', async ({
  page,
  service,
}) => {
  await page.goto('/');
  await service.central.fault({ method: 'GET', path: '/api/desktop/update-channels', status: 429, headers: { 'retry-after': '3' }, body: { error: 'Slow down' }, times: 1 });
  const replies = await page.evaluate(async (base) => {
    const version = await fetch(`${base}/api/version`, { headers: { 'X-Vantoria-Client': 'desktop' } });
    const limited = await fetch(`${base}/api/desktop/update-channels`);
    return {
      version: [version.status, version.headers.get('x-app-version'), await version.json()],
      limited: [limited.status, limited.headers.get('retry-after'), await limited.json()],
    };
  }, E2E_CENTRAL_BASE);
  expect(replies).toEqual({
    version: [200, '1.8.1', { version: '1.8.1' }],
    limited: [429, '3', { error: 'Slow down' }],
  });
  const [logged] = await service.central.requests({ path: '/api/version' });
  expect(logged.headers['x-vantoria-client']).toBe('desktop');
  expect(logged.headers.origin).toBe(new URL(page.url()).origin);

  // A request the service does not know is answered 501 and recorded; the
  // fixture fails any test that leaves one behind, so this test clears it.
  const status = await page.evaluate(async (url) => (await fetch(url)).status, `${service.realms[0].url}/api/not-yet`);
  expect(status).toBe(501);
  expect(await service.realms[0].unknown()).toEqual([expect.objectContaining({ kind: 'http', method: 'GET', path: '/api/not-yet' })]);
  await service.realms[0].reset();
});
});
