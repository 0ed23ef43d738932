import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { ALICE, openAsLocal, openCentralOnRealm, openModal, openSignedInCentral } from './layoutSession';
import type { Json, NativeStub } from './native-stub';

// The settings dialog with the page API present (as in the program): its
// tabs, the developer unlock, and every control of every built tab, read back
// from the stored settings record or the calls the native side received.

const dialog = (page: Page) => page.getByTestId('settings-dialog');
const tabButton = (page: Page, id: string) => dialog(page).locator(`[role="tab"][data-tab="${id}"]`);
const listedTabs = (page: Page) => dialog(page).locator('[role="tab"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-tab')));
const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('vantoria.settings') ?? '{}') as Record<string, unknown>);

async function openTab(page: Page, tab: string): Promise<Locator> {
  await tabButton(page, tab).click();
  const panel = page.getByTestId(`settings-tab-${tab}`);
  await expect(panel).toBeVisible();
  return panel;
}

async function unlockDeveloper(page: Page) {
  const label = dialog(page).getByTestId('version-label');
  for (let i = 0; i < 5; i += 1) await label.click();
  await expect(page.getByTestId('settings-tab-developer-debug')).toBeVisible();
}

interface ControlCase {
  tab: string;
  /** what to operate, inside the tab's panel */
  act: (panel: Locator) => Promise<void>;
  /** fields of "vantoria.settings" after the change */
  settings?: Record<string, unknown>;
  /** local storage items after the change */
  storage?: Record<string, string>;
  /** a native command and the arguments of its last call */
  native?: [string, Json];
}

const toggle = (testId: string) => (panel: Locator) => panel.getByTestId(testId).getByRole('switch').click();
const select = (value: string) => async (panel: Locator) => void (await panel.getByTestId('setting-updateChannel').selectOption(value));
const radio = (name: string) => (panel: Locator) => panel.getByRole('radio', { name, exact: true }).check();

const CONTROLS: ControlCase[] = [
  { tab: 'windows', act: toggle('setting-openOnStartup'), settings: { openOnStartup: true }, native: ['set_open_on_startup', { enabled: true }] },
  { tab: 'windows', act: toggle('setting-minimizeToTray'), settings: { minimizeToTray: true }, native: ['set_minimize_to_tray', { enabled: true }] },
  { tab: 'windows', act: toggle('setting-openLinksInApp'), settings: { openLinksInApp: true }, native: ['set_open_links_in_app', { enabled: true }] },
  // the service publishes "stable" (its default) and "beta"
  { tab: 'updates', act: select('beta'), settings: { updateChannel: 'beta', devBuilds: true }, native: ['set_update_channel', { channel: 'beta' }] },
  { tab: 'updates', act: select('stable'), settings: { updateChannel: 'stable' }, native: ['set_update_channel', { channel: 'stable' }] },
  { tab: 'updates', act: toggle('setting-voiceDebugConsoleEnabled'), settings: { voiceDebugConsoleEnabled: true }, native: ['set_voice_debug_console_enabled', { enabled: true }] },
  { tab: 'time-format', act: radio('24-Hour Format'), settings: { timeFormat: '24' } },
  { tab: 'time-format', act: radio('12-Hour Format'), settings: { timeFormat: '12' } },
  { tab: 'streamer-mode', act: toggle('setting-streamerMode'), settings: { streamerMode: true } },
  { tab: 'streamer-mode', act: toggle('setting-streamerModeAutoDetect'), settings: { streamerModeAutoDetect: true } },
  { tab: 'streamer-mode', act: toggle('setting-streamerModeHidePI'), settings: { streamerModeHidePI: true } },
  { tab: 'streamer-mode', act: toggle('setting-streamerModeDisableSounds'), settings: { streamerModeDisableSounds: true } },
  { tab: 'appearance', act: (p) => p.getByRole('button', { name: /^AngelZib/ }).click(), settings: { theme: 'angel-zib' } },
  { tab: 'appearance', act: radio('Lively'), settings: { motionIntensity: 'lively' } },
  { tab: 'appearance', act: toggle('setting-heavyAnimationsEnabled'), settings: { heavyAnimationsEnabled: true } },
  { tab: 'appearance', act: toggle('setting-playGifAvatars'), settings: { playGifAvatars: false } },
  { tab: 'appearance', act: toggle('setting-showAvatarBackground'), settings: { showAvatarBackground: false } },
  { tab: 'appearance', act: toggle('setting-enableImageThumbnailing'), settings: { enableImageThumbnailing: true } },
  { tab: 'emotes-settings', act: (p) => p.getByTestId('setting-emoteSizePx').fill('7'), settings: { emoteSizePx: 512 } },
  { tab: 'emotes-settings', act: (p) => p.getByTestId('setting-emoteSizePx').fill('0'), settings: { emoteSizePx: 24 } },
  { tab: 'developer-debug', act: toggle('setting-debugCallingStates'), settings: { debugCallingStates: true } },
  { tab: 'developer-debug', act: toggle('setting-debugServerStates'), settings: { debugServerStates: true } },
  { tab: 'developer-debug', act: toggle('setting-debugTheaterStates'), settings: { debugTheaterStates: true } },
  { tab: 'developer-debug', act: toggle('setting-debugUIHoverInspector'), settings: { debugUIHoverInspector: true } },
  { tab: 'developer-debug', act: toggle('setting-debugGameActivity'), settings: { debugGameActivity: true }, storage: { 'vantoria:debug-game-activity': '1' } },
  { tab: 'developer-debug', act: toggle('setting-voiceDebugConsoleEnabled'), settings: { voiceDebugConsoleEnabled: false }, native: ['set_voice_debug_console_enabled', { enabled: false }] },
  { tab: 'developer-debug', act: toggle('setting-debugViewAs'), storage: { 'vantoria:debug-view-as': '1' } },
  { tab: 'developer-debug', act: toggle('setting-forceMobileViewOnDesktop'), settings: { forceMobileViewOnDesktop: true } },
  { tab: 'voice', act: radio('Push To Talk'), settings: { voiceInputMode: 'push_to_talk' } },
  { tab: 'voice', act: toggle('setting-reconnectToRealtimeChannels'), settings: { reconnectToRealtimeChannels: false } },
  { tab: 'voice', act: toggle('setting-rnnoiseEnabled'), settings: { rnnoiseEnabled: false } },
  { tab: 'voice', act: (p) => p.getByTestId('setting-noiseGateThreshold').fill('-25'), settings: { noiseGateThreshold: -25 } },
  { tab: 'voice', act: toggle('setting-noiseGateEnabled'), settings: { noiseGateEnabled: false } },
  { tab: 'notifications', act: toggle('setting-notificationsEnabled'), settings: { notificationsEnabled: false } },
  { tab: 'notifications', act: toggle('sound-soundTyping'), settings: { soundTyping: true } },
  { tab: 'notifications', act: toggle('sound-soundMessageMention'), settings: { soundMessageMention: false } },
  { tab: 'notifications', act: (p) => p.getByTestId('sound-soundTyping').getByRole('slider').fill('35'), settings: { soundVolumes: { soundTyping: 35 } } },
  { tab: 'zib-lab', act: toggle('setting-zibLabTextPreview'), settings: { zibLabTextPreview: true } },
  { tab: 'zib-lab', act: toggle('setting-zibLabFullProfileButton'), settings: { zibLabFullProfileButton: true } },
  { tab: 'zib-lab', act: toggle('setting-screenShareNativeWhipSimulcastEnabled'), settings: { screenShareNativeWhipSimulcastEnabled: true } },
  { tab: 'zib-lab', act: toggle('setting-gameActivityEnabled'), settings: { gameActivityEnabled: true }, native: ['set_game_activity_enabled', { enabled: true }] },
  { tab: 'zib-lab', act: toggle('setting-obsOverlayEnabled'), settings: { obsOverlayEnabled: true }, native: ['obs_overlay_set_enabled', { enabled: true, port: 42069 }] },
  { tab: 'zib-lab', act: toggle('setting-obsOverlayShowNames'), settings: { obsOverlayShowNames: false } },
  { tab: 'zib-lab', act: (p) => p.getByTestId('setting-obsOverlayAvatarSize').selectOption('128').then(() => {}), settings: { obsOverlayAvatarSize: 128 } },
  { tab: 'zib-lab', act: toggle('setting-obsOverlayGrayscaleWhenSilent'), settings: { obsOverlayGrayscaleWhenSilent: true } },
  { tab: 'zib-lab', act: toggle('setting-obsOverlayHideWhenSilent'), settings: { obsOverlayHideWhenSilent: true } },
  { tab: 'zib-lab', act: toggle('setting-obsOverlaySquareIcons'), settings: { obsOverlaySquareIcons: false } },
  { tab: 'zib-lab', act: toggle('setting-obsOverlayEnabled'), settings: { obsOverlayEnabled: false }, native: ['obs_overlay_set_enabled', { enabled: false, port: 42069 }] },
  // last: the dialog then shows its Spanish labels
  { tab: 'language', act: radio('Español'), settings: { language: 'es' } },
];

const lastCall = (native: NativeStub, command: string) => native.callsOf(command).at(-1);

test('every control of the built tabs stores its setting and reaches the native side', async ({ page, service, native }) => {
  // the program's encoding agrees with the stored one: the voice tab's screen-share panel takes the program's
  native.state.screenShareVideoEncoding = { hardwareEncoding: true, encoderBackend: 'auto' };
  await openSignedInCentral(page, service);
  await openModal(page, 'profileSettings', { initialTab: 'windows' });
  await unlockDeveloper(page);
  const before = await stored(page);
  for (const c of CONTROLS) {
    const panel = await openTab(page, c.tab);
    const calls = native.calls.length;
    await c.act(panel);
    const label = `${c.tab}: ${JSON.stringify(c.settings ?? c.storage)}`;
    if (c.settings) await expect.poll(async () => { const s = await stored(page); return Object.fromEntries(Object.keys(c.settings!).map((k) => [k, s[k]])); }, label).toEqual(c.settings);
    if (c.storage) await expect.poll(() => page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), Object.keys(c.storage!)), label).toEqual(c.storage);
    if (c.native) {
      const [command, args] = c.native;
      await expect.poll(() => native.calls.slice(calls).some((x) => x.command === command), label).toBe(true);
      expect(lastCall(native, command), label).toEqual(args);
    }
  }
  // nothing else of the record changed than what the table names
  const after = await stored(page);
  const named = new Set(CONTROLS.flatMap((c) => Object.keys(c.settings ?? {})));
  for (const [key, value] of Object.entries(before)) if (!named.has(key)) expect(after[key], key).toEqual(value);
  await expect(tabButton(page, 'time-format')).toHaveText('Formato de hora');
});

test('the first tab, the developer unlock and its reset at the next opening', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  for (const [requested, shown] of [
    ['updates', 'updates'],
    ['unknown-tab', 'profile'],
    ['developer-debug', 'profile'],
    ['central-staff', 'profile'],
  ] as const) {
    await openModal(page, 'profileSettings', { initialTab: requested });
    await expect(page.getByTestId(`settings-tab-${shown}`), requested).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toBeHidden();
  }

  await openModal(page, 'profileSettings', { initialTab: 'language' });
  expect(await listedTabs(page)).toEqual(['profile', 'account-security', 'voice', 'notifications', 'appearance', 'emotes-settings', 'windows', 'updates', 'time-format', 'language', 'streamer-mode', 'content-social', 'zib-lab']);
  await expect(dialog(page).getByTestId('version-label')).toHaveText('Vantoria v1.8.1 · Stable (Quenlo)');
  const label = dialog(page).getByTestId('version-label');
  for (let i = 0; i < 4; i += 1) await label.click();
  await expect(tabButton(page, 'developer-debug')).toHaveCount(0);
  await label.click();
  await expect(page.getByTestId('settings-tab-developer-debug')).toBeVisible();
  // the staff tab belongs to the build's staff account only
  await expect(tabButton(page, 'central-staff')).toHaveCount(0);

  await page.keyboard.press('Escape');
  await openModal(page, 'profileSettings');
  await expect(page.getByTestId('settings-tab-profile')).toBeVisible();
  await expect(tabButton(page, 'developer-debug')).toHaveCount(0);
  // four clicks after reopening are counted from zero
  for (let i = 0; i < 4; i += 1) await label.click();
  await expect(tabButton(page, 'developer-debug')).toHaveCount(0);
});

test('a local account sees no account security tab and cannot open it', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0]);
  await openModal(page, 'profileSettings', { initialTab: 'account-security' });
  await expect(page.getByTestId('settings-tab-profile')).toBeVisible();
  expect(await listedTabs(page)).not.toContain('account-security');
  await expect(dialog(page).getByTestId('server-build-label')).toHaveText(/^ServerBuild v/);
});

test.describe('updates', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

test('updates with the program\'s answers: its unsupported status, refused actions, and a failed channel list', async ({ page, service, native }) => {
  await service.central.fault({ method: 'GET', path: '/api/desktop/update-channels', status: 500, body: { error: 'down' }, times: 1 });
  await openSignedInCentral(page, service);
  await openModal(page, 'profileSettings', { initialTab: 'updates' });
  const panel = page.getByTestId('settings-tab-updates');
  await expect(panel.getByTestId('update-status')).toHaveText('Desktop updater is unavailable in this build.');
  await expect(panel.getByText('Could not reach Central update channels. Showing the built-in fallback list.')).toBeVisible();
  await panel.getByRole('button', { name: 'Sync Updates' }).click();
  await expect(panel.getByTestId('update-status')).toHaveText('Kevra updater support is not ported yet.');
  await panel.getByRole('button', { name: 'Force Next Update' }).click();
  await expect(panel.getByTestId('update-status')).toHaveText('Desktop updates are not available in the Kevra spike yet.');
  expect(native.callsOf('get_next_update_check_at').length).toBeGreaterThanOrEqual(3);
});
});

test.describe('in a plain browser', () => {
  test.use({ pageApi: false });

  test('the update controls are disabled with their notice, and nothing is fetched for them', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings', { initialTab: 'updates' });
    const panel = page.getByTestId('settings-tab-updates');
    await expect(panel.getByText('Desktop updater controls are only available in the Windows desktop app.')).toBeVisible();
    for (const name of ['Sync Updates', 'Force Next Update']) await expect(panel.getByRole('button', { name })).toBeDisabled();
    await expect(panel.getByTestId('setting-updateChannel')).toBeDisabled();
    await expect(panel.getByTestId('setting-voiceDebugConsoleEnabled')).toHaveCount(0);
    expect(await service.central.requests({ method: 'GET', path: '/api/desktop/update-channels' })).toEqual([]);
  });
});

const PREFS_PATH = '/api/profile/content-social-preferences';
const NINE = ['allowDms', 'allowNsfw', 'dmFilter', 'frEveryone', 'frFriendOfFriends', 'frServerMembers', 'nsfwBlood', 'nsfwGore', 'nsfwLewds'];

test('content & social: one change sends all nine values to central and the realm, reloads the channels and tells the page', async ({ page, service }) => {
  const realm = service.realms[0];
  await openCentralOnRealm(page, service);
  await page.evaluate(() => {
    (window as unknown as { __prefsEvents: number }).__prefsEvents = 0;
    window.addEventListener('vantoria:content-social-updated', () => ((window as unknown as { __prefsEvents: number }).__prefsEvents += 1));
  });
  // alice's stored choices differ from the defaults
  const token = await service.central.token({ username: ALICE.username });
  await fetch(`${service.central.url}${PREFS_PATH}`, { method: 'PUT', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` }, body: JSON.stringify({ allowNsfw: true, dmFilter: 'none', allowDms: true, frEveryone: false }) });
  const channelsBefore = (await realm.requests({ method: 'GET', path: '/api/channels' })).length;

  await openModal(page, 'profileSettings', { initialTab: 'content-social' });
  const panel = page.getByTestId('settings-tab-content-social');
  await expect(panel.getByTestId('content-social')).toHaveAttribute('data-state', 'loaded');
  await expect(panel.getByTestId('pref-allowNsfw').getByRole('switch')).toHaveAttribute('aria-checked', 'true');
  await panel.getByTestId('pref-allowNsfw').getByRole('switch').click();

  const expected = { allowNsfw: false, nsfwLewds: false, nsfwBlood: false, nsfwGore: false, dmFilter: 'none', allowDms: true, frEveryone: false, frFriendOfFriends: true, frServerMembers: true };
  await expect.poll(async () => (await realm.requests({ method: 'PUT', path: PREFS_PATH })).length).toBe(1);
  const [centralPut] = await service.central.requests({ method: 'PUT', path: PREFS_PATH }).then((r) => r.slice(-1));
  const [realmPut] = await realm.requests({ method: 'PUT', path: PREFS_PATH });
  expect(Object.keys(centralPut.body as object).sort()).toEqual(NINE);
  expect(centralPut.body).toEqual(expected);
  expect(realmPut.body).toEqual(expected);
  expect(realmPut.seq).toBeGreaterThan(0);
  await expect.poll(async () => (await realm.requests({ method: 'GET', path: '/api/channels' })).length).toBeGreaterThan(channelsBefore);
  await expect.poll(() => page.evaluate(() => (window as unknown as { __prefsEvents: number }).__prefsEvents)).toBe(1);
});

test.describe('content & social failures', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  test('a failed load keeps every control disabled and saves nothing; a refused save puts the switch back', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await service.central.fault({ method: 'GET', path: PREFS_PATH, status: 500, body: { error: 'down' }, times: 1 });
    await openModal(page, 'profileSettings', { initialTab: 'content-social' });
    const panel = page.getByTestId('settings-tab-content-social');
    await expect(panel.getByTestId('content-social')).toHaveAttribute('data-state', 'failed');
    await expect(panel.getByRole('alert')).toBeVisible();
    for (const s of await panel.getByRole('switch').all()) await expect(s).toBeDisabled();
    for (const r of await panel.getByRole('radio').all()) await expect(r).toBeDisabled();
    expect(await service.central.requests({ method: 'PUT', path: PREFS_PATH })).toEqual([]);

    // the next opening loads again; a refused save reverts and says so
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toBeHidden();
    await service.central.fault({ method: 'PUT', path: PREFS_PATH, status: 500, body: { error: 'down' }, times: 1 });
    await openModal(page, 'profileSettings', { initialTab: 'content-social' });
    await expect(panel.getByTestId('content-social')).toHaveAttribute('data-state', 'loaded');
    const gore = panel.getByTestId('pref-nsfwGore').getByRole('switch');
    await gore.click();
    await expect(panel.getByRole('alert')).toHaveText('Failed to save content & social preferences');
    await expect(gore).toHaveAttribute('aria-checked', 'false');
    const token = await service.central.token({ username: ALICE.username });
    const saved = await (await fetch(`${service.central.url}${PREFS_PATH}`, { headers: { authorization: `Bearer ${token}` } })).json();
    expect(saved.nsfwGore).toBe(false);
  });
});

test.describe('voice and notifications', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  test('a refused push preference is put back by reading the server again', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings', { initialTab: 'notifications' });
    const panel = page.getByTestId('settings-tab-notifications');
    const dms = panel.getByTestId('push-notifDMs').getByRole('switch');
    await expect(dms).toBeEnabled();
    await expect(dms).toHaveAttribute('aria-checked', 'true');
    const online = panel.getByTestId('push-pushWhenOnline').getByRole('switch');
    await online.click();
    await expect.poll(async () => (await service.central.requests({ method: 'PUT', path: '/api/push/global-prefs' })).map((r) => r.body)).toEqual([{ pushWhenOnline: true }]);

    await service.central.fault({ method: 'PUT', path: '/api/push/global-prefs', status: 500, body: { error: 'down' }, times: 1 });
    await dms.click();
    await expect.poll(async () => (await service.central.requests({ method: 'PUT', path: '/api/push/global-prefs' })).map((r) => r.body)).toEqual([{ pushWhenOnline: true }, { notifDMs: false }]);
    await expect.poll(async () => (await service.central.requests({ method: 'GET', path: '/api/push/global-prefs' })).length).toBe(2);
    await expect(dms).toHaveAttribute('aria-checked', 'true');
    await expect(online).toHaveAttribute('aria-checked', 'true');
    // every sound row shows its volume, 60 % unless changed
    await expect(panel.getByText('Volume: 60%')).toHaveCount(36);
  });

  test('saved user volumes are listed by name, reset one by one or all at once', async ({ page, service }) => {
    // a central account's listen volumes are the central server's copy, read when the layout shows
    const token = await service.central.token({ username: 'alice' });
    const put = await fetch(`${service.central.url}/api/profile/voice-user-volumes`, {
      method: 'PUT',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ volumes: { 'c-777777777': 120, 'c-888888888': 20 } }),
    });
    expect(put.ok).toBe(true);
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings', { initialTab: 'voice' });
    const panel = page.getByTestId('settings-tab-voice');
    // the screen-share panel sits in the tab, between the devices and the audio processing
    await expect(panel.getByTestId('screenshare-settings').getByRole('heading', { name: 'Screenshare Settings' })).toBeVisible();
    const rows = panel.getByTestId('user-volume-row');
    await expect(rows).toHaveCount(2);
    await expect(rows.first()).toContainText('Unknown (c-7777)');
    await expect(rows.first()).toContainText('120%');
    await rows.first().getByRole('button', { name: 'Reset' }).click();
    await expect(rows).toHaveCount(1);
    expect((await stored(page)).voiceUserVolumes).toEqual({ 'c-888888888': 20 });
    await panel.getByRole('button', { name: 'Reset All' }).click();
    await expect(panel.getByText(/^No adjusted user volumes yet\./)).toBeVisible();
    expect((await stored(page)).voiceUserVolumes).toEqual({});
    await expect.poll(async () => (await service.central.requests({ method: 'PUT', path: '/api/profile/voice-user-volumes' })).at(-1)?.body, { timeout: 10_000 }).toEqual({ volumes: {} });
  });

  test('the microphone test records the fake microphone for the clamped length and offers it to play', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings', { initialTab: 'voice' });
    const test = page.getByTestId('settings-tab-voice').getByTestId('mic-test');
    await test.getByLabel('Test length in seconds').fill('0');
    await test.getByRole('button', { name: 'Record 1s Test' }).click();
    await expect(test.getByRole('button', { name: /^Recording \ds\.\.\.$/ })).toBeVisible();
    const play = test.getByRole('button', { name: 'Play' });
    await expect(play).toBeVisible({ timeout: 10_000 });
    await play.click();
    await expect(test.getByRole('button', { name: 'Stop' })).toBeVisible();
    // the encryption switch keeps its stored value and cannot be used
    const e2ee = page.getByTestId('setting-voiceCallE2EEEnabled');
    await expect(e2ee.getByRole('switch')).toBeDisabled();
    await expect(e2ee).toContainText('E2EE - Unsupported in this browser');
  });
});

test('zib lab: the detector status, and a new overlay port restarts the running overlay there', async ({ page, service, native }) => {
  await openSignedInCentral(page, service);
  await openModal(page, 'profileSettings', { initialTab: 'zib-lab' });
  const panel = page.getByTestId('settings-tab-zib-lab');
  await expect(panel.getByTestId('game-activity-status')).toHaveText('Status: Unsupported on this platform');
  await panel.getByTestId('setting-obsOverlayEnabled').getByRole('switch').click();
  await expect(panel.getByText('Binds to 127.0.0.1:42069 — accessible from this machine at the URL below.', { exact: false })).toBeVisible();
  await expect.poll(() => native.state.overlay).toMatchObject({ running: true, port: 42069 });

  const port = panel.getByTestId('setting-obsOverlayPort');
  // not a port: the stored one comes back
  await port.fill('70000');
  await port.blur();
  await expect(port).toHaveValue('42069');
  const before = native.callsOf('obs_overlay_set_enabled').length;
  await port.fill('43111');
  await port.blur();
  await expect(panel.getByTestId('overlay-address')).toHaveText('http://127.0.0.1:43111');
  await expect.poll(() => native.callsOf('obs_overlay_set_enabled').slice(before)).toEqual([
    { enabled: false, port: 42069 },
    { enabled: true, port: 43111 },
  ]);
  expect(native.state.overlay).toMatchObject({ running: true, port: 43111 });
  expect((await stored(page)).obsOverlayPort).toBe(43111);
});

test.describe('game activity at sign-in', () => {
  for (const [name, auto, cleared] of [
    ['the game this device published is cleared on central', { activityType: 'Playing', activityText: 'Chess', activityStartedAt: 1700000000, source: null }, true],
    ['a game this device did not publish stays', { activityType: 'Playing', activityText: 'Go', activityStartedAt: 1700000000, source: null }, false],
  ] as const) {
    test(name, async ({ page, service }) => {
      const token = await service.central.token({ username: ALICE.username });
      const put = await fetch(`${service.central.url}/api/profile/me/activity`, {
        method: 'PUT',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
        body: JSON.stringify({ activityType: 'Playing', activityText: 'Chess', activityStartedAt: 1700000000 }),
      });
      expect(put.status).toBe(200);
      await page.addInitScript(([id, snapshot]) => localStorage.setItem(`vantoria:auto-activity:${id}`, snapshot), [ALICE.id, JSON.stringify(auto)] as const);
      await openSignedInCentral(page, service);
      const sessionActivity = () => page.evaluate(() => (JSON.parse(localStorage.getItem('vantoria_session') ?? '{}') as { user?: { activityText?: unknown } }).user?.activityText);
      const profile = async () => (await (await fetch(`${service.central.url}/api/profile/me`, { headers: { authorization: `Bearer ${token}` } })).json()) as Record<string, unknown>;
      if (cleared) {
        await expect.poll(async () => (await profile()).activityType).toBeNull();
        expect(await sessionActivity()).toBeNull();
      } else {
        // the profile was read and its activity kept in the session
        await expect.poll(sessionActivity).toBe('Chess');
        expect(await service.central.requests({ method: 'DELETE', path: '/api/profile/me/activity' })).toEqual([]);
        expect((await profile()).activityText).toBe('Chess');
      }
    });
  }
});

test('embedding login polls every 2 s on the page clock, for five minutes at most, and stops when its row goes', async ({ page, service, native }) => {
  await page.clock.install();
  await openSignedInCentral(page, service);
  const youtubeStatus = () => native.callsOf('embed_login_status').filter((a) => (a as { platform?: string }).platform === 'youtube').length;

  await openModal(page, 'profileSettings', { initialTab: 'zib-lab' });
  const row = page.getByTestId('embed-login-youtube');
  await expect(row.getByTestId('embed-login-state')).toHaveText('Not logged in');
  // from here the page's time moves only with the test's steps, however long each step takes on a loaded machine
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  await row.getByRole('button', { name: 'Log in' }).click();
  await expect.poll(() => native.callsOf('embed_login_open')).toEqual([{ platform: 'youtube' }]);
  // each reading goes through the page bridge: the clock moves one period at a time, after the last reading came back
  const periods = async (n: number, from: number) => {
    for (let i = 1; i <= n; i += 1) {
      await page.clock.runFor(2_000);
      await expect.poll(youtubeStatus).toBeGreaterThanOrEqual(from + i);
    }
  };
  const before = youtubeStatus();
  await periods(5, before);
  expect(youtubeStatus()).toBe(before + 5);
  // leaving the tab (as closing the dialog) takes the row away and ends the polling
  await openTab(page, 'time-format');
  const closedAt = youtubeStatus();
  await page.clock.runFor(20_000);
  expect(youtubeStatus()).toBe(closedAt);

  // a second try gives up after five minutes with one last reading
  await openTab(page, 'zib-lab');
  await expect(row.getByTestId('embed-login-state')).toHaveText('Not logged in');
  await row.getByRole('button', { name: 'Log in' }).click();
  await expect(row.getByRole('button', { name: 'Log in' })).toBeDisabled();
  const started = youtubeStatus();
  await periods(150, started);
  await expect(row.getByRole('button', { name: 'Log in' })).toBeEnabled();
  const ended = youtubeStatus();
  // 150 readings in five minutes, then the last one
  expect(ended - started).toBe(151);
  await page.clock.runFor(10_000);
  expect(youtubeStatus()).toBe(ended);

  // signed in on the platform: the next reading ends the polling with "Logged in"
  native.script('embed_login_status', { value: { loggedIn: true } });
  await row.getByRole('button', { name: 'Log in' }).click();
  await page.clock.runFor(2_000);
  await expect(row.getByTestId('embed-login-state')).toHaveText('Logged in');
  await expect(row.getByRole('button', { name: 'Log out' })).toBeEnabled();
});

test('the emote preview shows the realm\'s emotes at the chosen size, filled up with default emoji', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  await openModal(page, 'profileSettings', { initialTab: 'emotes-settings' });
  const preview = page.getByTestId('emote-preview');
  // the realm's one emote ("wave") and four default emoji
  await expect(preview.getByRole('img', { name: 'wave' })).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);
  await expect(preview.locator('span[role="img"]')).toHaveCount(4);
  await expect(page.getByText('Emote Preview Size: 128px')).toBeVisible();
  await expect(preview.getByRole('img', { name: 'wave' })).toHaveCSS('width', '128px');
  await page.getByTestId('setting-emoteSizePx').fill('2');
  await expect(page.getByText('Emote Preview Size: 48px')).toBeVisible();
  await expect(preview.getByRole('img', { name: 'wave' })).toHaveCSS('width', '48px');
  await expect(preview.locator('span[role="img"]').first()).toHaveCSS('font-size', '34px');
});

test('process identifier: a window fills the title, entries replace by name in any case, and the export downloads', async ({ page, service, native }) => {
  native.script('desktop_sources', { value: [{ id: 'w1', name: 'Chess Titans' }, { id: 'w2', name: '   ' }] });
  await openSignedInCentral(page, service);
  await openModal(page, 'profileSettings', { initialTab: 'zib-lab' });
  const section = page.getByTestId('zib-process-identifier');
  await expect(section.getByTestId('process-windows').locator('option')).toHaveCount(2);
  await section.getByTestId('process-windows').selectOption('Chess Titans');
  await expect(section.getByRole('textbox', { name: 'Game Title' })).toHaveValue('Chess Titans');
  await section.getByRole('textbox', { name: 'Process Name' }).fill('chess.exe');
  await section.getByLabel('Steam App ID (optional)').fill('440');
  await section.getByRole('button', { name: '+ Add to List' }).click();
  await section.getByRole('textbox', { name: 'Process Name' }).fill('CHESS.EXE');
  await section.getByRole('textbox', { name: 'Game Title' }).fill('Chess');
  await section.getByRole('button', { name: '+ Add to List' }).click();
  await expect(section.getByTestId('process-list').locator('li')).toHaveText(['CHESS.EXE → Chess×']);
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria:process-identifier') ?? 'null'))).toEqual([{ processName: 'CHESS.EXE', title: 'Chess', steamAppId: null }]);
  const [download] = await Promise.all([page.waitForEvent('download'), section.getByRole('button', { name: 'Export JSON for Game Library' }).click()]);
  expect(download.suggestedFilename()).toBe('vantoria-game-processes.json');
  const { readFileSync } = await import('node:fs');
  expect(JSON.parse(readFileSync(await download.path(), 'utf8'))).toEqual([{ title: 'Chess', processNames: ['CHESS.EXE'], steamAppId: null }]);
});

test.describe('console commands', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  test('run on the current realm: output lines, a required command, the server\'s refusal; without a realm nothing is sent', async ({ page, service }) => {
    await openAsLocal(page, service.realms[0], 'owner');
    await openModal(page, 'profileSettings', { initialTab: 'language' });
    await unlockDeveloper(page);
    const consoleSection = page.getByTestId('console-commands');
    await expect(consoleSection.getByTestId('console-output')).toHaveText('No output yet.');
    await consoleSection.getByRole('button', { name: 'Run' }).click();
    await expect(consoleSection.getByTestId('console-output')).toHaveText(/^database: ok\nmembers: \d+$/);
    await consoleSection.getByLabel('Command').fill('   ');
    await consoleSection.getByRole('button', { name: 'Run' }).click();
    await expect(consoleSection.getByRole('alert')).toHaveText('Command is required.');
    await consoleSection.getByRole('button', { name: 'db-checkpoint' }).click();
    await consoleSection.getByRole('button', { name: 'Run' }).click();
    await expect(consoleSection.getByRole('alert')).toHaveText('Unknown command: db-checkpoint');
    await expect(consoleSection.getByTestId('console-output')).toHaveText('No output yet.');
    expect((await service.realms[0].requests({ method: 'POST', path: '/api/admin/console-command' })).map((r) => r.body)).toEqual([{ command: 'db-status' }, { command: 'db-checkpoint' }]);
  });

  test('a central account on no realm is told to connect first', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings');
    await unlockDeveloper(page);
    const consoleSection = page.getByTestId('console-commands');
    await expect(consoleSection.getByText('Not connected to a self-hosted server.')).toBeVisible();
    await consoleSection.getByRole('button', { name: 'Run' }).click();
    await expect(consoleSection.getByRole('alert')).toHaveText('Connect to a server first.');
  });
});

test.describe('central staff', () => {
  // the refused code is a 401 of the central server
  test.use({ allowedConsoleErrors: [/status of 401/] });

  test('the staff account resets another account\'s authenticator: six digits only, a refusal keeps the form, the new key is shown once', async ({ page, service }) => {
    await service.central.seed({ users: [{ username: 'staffer', id: '5a1f0000-0000-4000-8000-000000000001' }] });
    const token = await service.central.token({ username: 'staffer' });
    await page.addInitScript((value) => {
      if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
    }, JSON.stringify({ token, user: { id: '5a1f0000-0000-4000-8000-000000000001', username: 'staffer', accountType: 'central' } }));
    await page.goto('/');
    await page.getByTestId('main-layout').waitFor();
    await openModal(page, 'profileSettings', { initialTab: 'language' });
    await expect(tabButton(page, 'central-staff')).toHaveCount(0);
    await unlockDeveloper(page);
    const panel = await openTab(page, 'central-staff');

    await expect(panel.getByRole('button', { name: 'Reset 2FA' })).toBeDisabled();
    await panel.getByLabel('Username').fill('  alice ');
    await panel.getByLabel('Username').press('Enter');
    await expect(panel.getByText('Enter your 2FA code to confirm reset for alice.')).toBeVisible();
    const code = panel.getByLabel('2FA code');
    await code.fill('12a34-5');
    await expect(code).toHaveValue('12345');
    await expect(panel.getByRole('button', { name: 'Confirm Reset' })).toBeDisabled();

    // a wrong code: the server's text, the field emptied and focused again
    await code.fill('999999');
    await panel.getByRole('button', { name: 'Confirm Reset' }).click();
    await expect(panel.getByRole('alert')).toHaveText('Invalid 2FA code');
    await expect(code).toHaveValue('');
    await expect(code).toBeFocused();

    await code.fill('123456');
    await panel.getByRole('button', { name: 'Confirm Reset' }).click();
    const result = panel.getByTestId('staff-reset-result');
    await expect(result).toContainText('2FA reset for alice. Share the QR code or manual key below.');
    await expect(result.getByRole('img', { name: 'New 2FA QR Code' })).toBeVisible();
    await expect(result).toContainText(/Manual key: [0-9A-F]{20}/);
    await expect(panel.getByLabel('Username')).toHaveValue('');
    const posted = await service.central.requests({ method: 'POST', path: '/api/admin/reset-2fa' });
    expect(posted.map((r) => r.body)).toEqual([
      { username: 'alice', totpCode: '999999' },
      { username: 'alice', totpCode: '123456' },
    ]);
  });
});

test.describe('image cache', () => {
  // the refused image fails to load, in the thumbnails too
  test.use({ allowedConsoleErrors: [/net::ERR_FAILED/] });

  test('the image cache lists this session\'s images, shows one full size, and a purge refetches them, naming those that failed', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings', { initialTab: 'language' });
    await unlockDeveloper(page);
    const cache = (await openTab(page, 'developer-debug')).getByTestId('zib-cache');
    await expect(cache.getByTestId('zib-cache-system').locator('summary')).toHaveText('System Images (5)');
    await expect(cache.getByTestId('zib-cache-banners')).toContainText('Nothing cached in this category yet.');

    await cache.getByRole('button', { name: 'Loading screen' }).click();
    const viewer = page.getByTestId('zib-cache-viewer');
    await expect(viewer.getByRole('img', { name: 'Loading screen' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(viewer).toHaveCount(0);
    await expect(dialog(page)).toBeVisible();

    const refetched: string[] = [];
    await page.route('**/apple-touch-icon.png', (route) => route.abort());
    page.on('request', (r) => r.url().endsWith('.png') && refetched.push(r.url()));
    await cache.getByRole('button', { name: 'Purge All' }).click();
    await expect(cache.getByRole('status')).toHaveText('Cache purged, but 1 image could not be re-fetched.');
    await page.unroute('**/apple-touch-icon.png');
    await cache.getByRole('button', { name: 'Purge All' }).click();
    await expect(cache.getByRole('status')).toHaveText('Cache purged — all images re-fetched fresh.');
    expect(refetched.filter((u) => u.endsWith('/favicon-96x96.png')).length).toBeGreaterThanOrEqual(2);
  });
});

// a 1x1 PNG
const TINY_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

test.describe('personal emotes', () => {
  // the build without them answers 404
  test.use({ allowedConsoleErrors: [/status of 404/] });

  test('personal emotes: an upload named by its file, its token, a rename by the rule, removal; a build without them says so', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openModal(page, 'profileSettings', { initialTab: 'emotes-settings' });
    const panel = page.getByTestId('personal-expressions');
    await expect(panel.getByTestId('personal-emotes')).toContainText('No personal emotes uploaded yet.');
    await expect(panel.getByTestId('personal-emotes-count')).toContainText('Animated / Emotes 0/10');

    await panel.getByLabel('Upload personal emotes').setInputFiles({ name: 'Angel Face!.png', mimeType: 'image/png', buffer: TINY_PNG });
    const item = panel.getByTestId('personal-emotes').getByTestId('personal-expression');
    await expect(item).toContainText(`Token: :angelface:${ALICE.id}:`);
    await expect(panel.getByTestId('personal-emotes-count')).toContainText('Animated / Emotes 1/10');
    await expect(item.getByRole('img', { name: 'angelface' })).toHaveJSProperty('naturalWidth', 1);

    const name = item.getByLabel('Name of angelface');
    await expect(item.getByRole('button', { name: 'Save' })).toBeDisabled();
    await name.fill('Halo Ring!');
    await expect(name).toHaveValue('haloring');
    await item.getByRole('button', { name: 'Save' }).click();
    await expect(item).toContainText(`Token: :haloring:${ALICE.id}:`);
    const patched = await service.central.requests({ method: 'PATCH' });
    expect(patched.map((r) => r.body)).toEqual([{ name: 'haloring' }]);

    await item.getByRole('button', { name: 'Remove' }).click();
    await expect(panel.getByTestId('personal-emotes')).toContainText('No personal emotes uploaded yet.');

    // a central server without personal expressions
    await page.keyboard.press('Escape');
    await service.central.config({ personalExpressions: 'off' });
    await openModal(page, 'profileSettings', { initialTab: 'emotes-settings' });
    await expect(page.getByTestId('personal-expressions').getByRole('alert')).toHaveText('Personal emote API is unavailable on this server build.');
  });
});

test('personal emotes need a central account', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0]);
  await openModal(page, 'profileSettings', { initialTab: 'emotes-settings' });
  const panel = page.getByTestId('personal-expressions');
  await expect(panel.getByRole('alert')).toHaveText('Personal emotes require a central account.');
  await expect(panel.getByLabel('Upload personal emotes')).toBeDisabled();
  expect(await service.central.requests({ path: '/api/profile/personal-expressions' })).toEqual([]);
});
