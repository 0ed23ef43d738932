import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, openModal } from './layoutSession';

// The screen-share setup: the picker stays locked until the wizard has run;
// the wizard (as a dialog here: the native stub declines the wizard window)
// probes, estimates the upload and applies a simple setup, which unlocks the
// picker in this page and in another one without a reload.

test.use({ allowedConsoleErrors: [/net::ERR_FAILED/] });

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
];

const openPicker = (page: Page) => openModal(page, 'screenSharePicker', { mode: 'pick', context: 'voice' });

test('"Apply Simple Setup" unlocks the picker here and in another page; the upload falls back to the network estimate; no relaunch', async ({ context, service, native }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  // the upload probe's endpoint refuses; the browser's estimate is 10 Mbps down
  await context.route('https://speed.cloudflare.com/**', (route) => route.abort());
  await context.addInitScript(() => Object.defineProperty(navigator, 'connection', { value: { downlink: 10 }, configurable: true }));
  const first = await context.newPage();
  const second = await context.newPage();
  await openAsLocal(first, realm, 'bob');
  await openAsLocal(second, realm, 'bob');

  for (const page of [first, second]) {
    await openPicker(page);
    const gate = page.getByRole('dialog', { name: 'Set up screen sharing first' });
    await expect(gate.getByText('Run the quick setup wizard once (like OBS) to pick the best settings for this machine. Screen sharing unlocks as soon as it finishes.')).toBeVisible();
    await expect(gate.getByText('Browser share picker')).toHaveCount(0);
  }

  await first.getByRole('button', { name: 'Wizard Guide' }).click();
  const wizard = first.getByRole('dialog', { name: 'Screenshare Setup' });
  await expect(wizard.getByText('Vantoria custom encoder unavailable (native WHIP publishing is Windows-only) - using browser encoder (up to 1080p60; lower targets may be steadier).')).toBeVisible();
  await wizard.getByRole('button', { name: 'Next' }).click();
  await wizard.getByLabel('Resolution').selectOption('1080');
  await expect(wizard.getByText('Selected target: 1080p60 - Browser - Efficiency bitrate')).toBeVisible();
  await wizard.getByRole('button', { name: 'Next' }).click();
  await wizard.getByRole('button', { name: 'Run Speed Test' }).click();
  await expect(wizard.getByText('Upload probe was blocked, so the wizard used the browser network estimate.')).toBeVisible();
  await expect(wizard.getByLabel('Upload Mbps')).toHaveValue('5.5');
  await expect(wizard.getByText('Compressed: Needs about 4.5 Mbps')).toBeVisible();
  await expect(wizard.getByText('Compressed fits your 5.5 Mbps upload estimate.')).toBeVisible();
  await wizard.getByRole('button', { name: 'Next' }).click();
  await expect(wizard.getByText('No application windows found.')).toBeVisible();
  await wizard.getByRole('button', { name: 'Apply Simple Setup' }).click();
  await expect(wizard.getByText('Settings applied. Screenshare settings are now unlocked.')).toBeVisible();
  // nothing here would change with a relaunch: none is offered
  await expect(wizard.getByRole('button', { name: 'Restart & Reconnect' })).toHaveCount(0);
  await wizard.getByRole('button', { name: 'Done' }).click();
  expect(native.callsOf('app_relaunch')).toEqual([]);
  // the program asks for the wizard's diagnostics: each event went to its client debug log
  const logged = native.callsOf('client_debug_log').map((a) => (a as { entry: Record<string, unknown> }).entry);
  expect(logged.map((e) => e.message)).toEqual(expect.arrayContaining(['step streaming', 'probe finished', 'step internet', 'upload probe', 'settings applied']));
  expect(logged.every((e) => e.scope === 'screenshare-wizard' && typeof e.at === 'string')).toBe(true);
  expect(logged.find((e) => e.message === 'upload probe')).toMatchObject({ level: 'warn', details: { mbps: 5.5 } });
  expect(logged.find((e) => e.message === 'settings applied')).toMatchObject({ level: 'info', details: { resolution: 1080, fps: 60, preset: 'compressed', restart: false } });

  const stored = await first.evaluate(() => JSON.parse(localStorage.getItem('vantoria.settings') ?? '{}'));
  expect(stored).toMatchObject({ screenshareResolution: 1080, screenshareFps: 60, screenshareQualityPreset: 'compressed', screenshareCodecPreference: 'h264', screenShareNativeWhipEnabled: false });
  expect(typeof stored.screenshareWizardCompletedAt).toBe('number');

  // the other page was not reloaded: its open picker unlocks by itself
  await expect(second.getByRole('dialog', { name: 'Choose Screen to Share' }).getByText('Browser share picker')).toBeVisible();
  await openPicker(first);
  const picker = first.getByRole('dialog', { name: 'Choose Screen to Share' });
  await picker.getByText('Browser share picker').click();
  await expect(picker.getByText('The browser share prompt chooses the screen, window, or tab. Audio availability depends on what the browser exposes for that source.')).toBeVisible();
  await expect(picker.getByRole('button', { name: "Let's Go" })).toBeVisible();
  await expect(picker.getByLabel('Screenshare Settings').getByRole('combobox', { name: 'Resolution' })).toHaveValue('1080');
});

test('managing a share before the wizard ran: the settings panel shows only its lock', async ({ page, service }) => {
  await service.realms[0].seed({ channels: CHANNELS });
  await openAsLocal(page, service.realms[0], 'bob');
  await openModal(page, 'screenSharePicker', { mode: 'manage', context: 'voice' });
  const panel = page.getByRole('dialog', { name: 'Choose Screen to Share' }).getByLabel('Screenshare Settings');
  await expect(panel.getByText('Take the Wizard Guide first — a quick test (like OBS) that finds the best screenshare settings for this machine. Settings unlock afterwards.')).toBeVisible();
  await expect(panel.getByRole('button', { name: 'Wizard Guide' })).toHaveAttribute('title', 'Run a quick test to find the best settings for this machine');
  await expect(panel.getByRole('combobox', { name: 'Frame Rate' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Stop Sharing' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Restream' })).toHaveAttribute('title', 'Stop and restart the share to apply updated settings (resolution, fps, codec)');
});

test('outside voice "Let\'s Go" shares nothing', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  await openAsLocal(page, realm, 'bob', { 'vantoria.settings': JSON.stringify({ screenshareWizardCompletedAt: 5 }) });
  await openPicker(page);
  const picker = page.getByRole('dialog', { name: 'Choose Screen to Share' });
  await picker.getByText('Browser share picker').click();
  await picker.getByRole('button', { name: "Let's Go" }).click();
  await expect(picker).toHaveCount(0);
  await expect.poll(() => page.evaluate(() => window.__vantoriaVoiceTest!.state().error)).toBe('Join voice before starting screen share.');
  expect(await realm.socketEvents('voice:live-state')).toEqual([]);
});

test.describe('a host that captures desktop sources by id', () => {
  test.use({ pageApi: false });

  test('the running game is recommended as a monitor capture, its window is marked, and a window shared as a monitor says so', async ({ page, service }) => {
    const realm = service.realms[0];
    await realm.seed({ channels: CHANNELS });
    await page.addInitScript(() => {
      const state = { supported: true, enabled: true, status: 'active', activity: { activityType: 'Playing', activityText: 'Star Miner', processName: 'StarMiner64.exe' } };
      (window as unknown as { electron: unknown }).electron = {
        getDesktopSources: async () => [
          { id: 'screen:0:0', name: 'Screen 1' },
          { id: 'window:11:0', name: 'STAR MINER' },
          { id: 'window:12:0', name: 'notes.txt - Editor' },
        ],
        getGameActivityState: async () => state,
        onGameActivityState: () => () => {},
      };
    });
    await openAsLocal(page, realm, 'bob', { 'vantoria.settings': JSON.stringify({ screenshareWizardCompletedAt: 5 }) });
    await openPicker(page);
    const picker = page.getByRole('dialog', { name: 'Choose Screen to Share' });
    await picker.getByRole('tab', { name: 'Applications' }).click();
    const tiles = picker.getByRole('tabpanel').getByRole('button');
    await expect(tiles).toHaveText(['Recommended monitor captureStar Miner via monitor capture', 'STAR MINERWGC', 'notes.txt - Editor']);

    // the game's window under "Auto" is shared as the first screen
    await tiles.nth(1).click();
    const settings = picker.getByRole('region', { name: 'Source Settings' });
    await expect(settings.getByLabel('Desktop capture')).toHaveValue('auto');
    await expect(settings.getByText('Auto will share Screen 1 instead of this window.')).toBeVisible();
    // windows forced: kept, and the recommendation goes
    await settings.getByLabel('Desktop capture').selectOption('window-wgc');
    await expect(settings.getByText(/instead of this window/)).toHaveCount(0);
    await expect(tiles.first()).toHaveText('STAR MINERWGC');
    // monitors forced: any window goes as the screen
    await settings.getByLabel('Desktop capture').selectOption({ label: 'Monitor / DXGI' });
    await tiles.last().click();
    await expect(settings.getByText('Monitor / DXGI will share Screen 1 instead of this window.')).toBeVisible();
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria.settings') ?? '{}').screenShareDesktopCaptureMode)).toBe('monitor-dxgi');
  });
  test('with the program\'s own encoder the wizard offers the encoder GPU and says which one is used', async ({ page, service }) => {
    const realm = service.realms[0];
    await realm.seed({ channels: CHANNELS });
    await page.addInitScript(() => {
      (window as unknown as { electron: unknown }).electron = {
        getDesktopSources: async () => [{ id: 'window:11:0', name: 'Game' }],
        getNativeWhipPublisherSupport: async () => ({ ok: true }),
        getScreenShareVideoEncoding: async () => ({ encoderBackend: 'd3d11', diagnostics: { hardwareEncodeAvailable: true } }),
        listScreenShareGpus: async () => ({
          gpus: [
            { id: 'gpu-0', label: 'Radeon 780M', integrated: true, encoder: 'amfh264enc' },
            { id: 'gpu-1', label: 'GeForce 4070', integrated: false, encoder: 'nvh264enc' },
          ],
        }),
      };
    });
    await openAsLocal(page, realm, 'bob');
    await openModal(page, 'screenShareWizard');
    const wizard = page.getByRole('dialog', { name: 'Screenshare Setup' });
    await expect(wizard.getByText('Vantoria custom encoder (GPU) available - up to 1440p60.')).toBeVisible();
    await wizard.getByRole('button', { name: 'Next' }).click();
    const gpu = wizard.getByLabel('Encoder GPU');
    await expect(gpu.locator('option')).toHaveText(['Auto (best available)', 'Radeon 780M (integrated)', 'GeForce 4070']);
    await expect(wizard.getByText('Using automatic encoder selection.')).toBeVisible();
    await gpu.selectOption('gpu-0');
    await expect(wizard.getByText('Using Radeon 780M.')).toBeVisible();
    await expect(wizard.getByText(/integrated GPU/)).toBeVisible();
    await gpu.selectOption('gpu-1');
    await expect(wizard.getByText(/integrated GPU/)).toHaveCount(0);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria.settings') ?? '{}'))).toMatchObject({ screenShareGpuId: 'gpu-1', screenShareVideoEncoder: 'nvh264enc' });
  });
});
