// The settings dialog inside the program: its desktop switches reach the
// native side (the autostart entry, the desktop settings file), the updater
// answers of this build, the game activity detector's status, the overlay
// moving to a new port while it runs, and the embedding sign-in window.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { connect } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { freePort, launchWithService, waitFor, openAsLocal, clickWhenFree } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const visible = (title) => execFileSync('python3', [X11, 'visible', title]).toString().trim().split('\n').filter(Boolean);

/** Clicks once nothing covers the element any more (the splash, a closing dialog). */

const text = (app, xpath) => app.exec(`return document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.STRING_TYPE, null).stringValue`);
const tab = (app, id) => clickWhenFree(app, `//button[@role='tab'][@data-tab='${id}']`);
const toggle = (app, testId) => clickWhenFree(app, `//*[@data-testid='${testId}']//*[@role='switch']`);

/** Answers whether something listens on the port (a fresh connection each time, so no kept-alive one answers for a closed listener). */
const answers = (port) =>
  new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.setTimeout(2000);
    socket.once('connect', () => (socket.destroy(), resolve(true)));
    socket.once('error', () => resolve(false));
    socket.once('timeout', () => (socket.destroy(), resolve(false)));
  });

test('the settings dialog drives the desktop side: autostart, tray, update channel, updater text, game activity, overlay port, embedding login', async (t) => {
  const { service, home, app } = await launchWithService(t);
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await openAsLocal(app, realmUrl, 'owner');
  await waitFor(() => app.find("//*[@data-testid='signed-in-user']"), { what: 'main layout' });

  const settingsFile = join(home.env.XDG_CONFIG_HOME, 'app.vantoria.desktop', 'desktop-settings.json');
  const desktopSettings = () => (existsSync(settingsFile) ? JSON.parse(readFileSync(settingsFile, 'utf8')) : {});
  const autostart = join(home.home, '.config', 'autostart', 'Vantoria.desktop');

  // the user's row opens the dialog
  await clickWhenFree(app, "//*[@data-testid='signed-in-user']/ancestor::button");
  await waitFor(() => app.find("//*[@data-testid='settings-dialog']"), { what: 'settings dialog' });

  await tab(app, 'windows');
  assert.equal(existsSync(autostart), false);
  await toggle(app, 'setting-openOnStartup');
  await waitFor(() => existsSync(autostart), { what: 'the autostart entry' });
  assert.match(readFileSync(autostart, 'utf8'), /^\[Desktop Entry\]\nType=Application\n/);
  await toggle(app, 'setting-openOnStartup');
  await waitFor(() => !existsSync(autostart), { what: 'the autostart entry removed' });

  await toggle(app, 'setting-minimizeToTray');
  await waitFor(() => desktopSettings().minimizeToTray === true, { what: 'minimizeToTray in the settings file' });

  await tab(app, 'updates');
  await waitFor(async () => (await text(app, "//*[@data-testid='update-status']")) === 'Desktop updater is unavailable in this build.', { what: 'the updater status' });
  // the test service publishes "stable" and "beta"
  const select = await app.find("//select[@data-testid='setting-updateChannel']");
  await waitFor(() => app.find("//select[@data-testid='setting-updateChannel']/option[@value='beta']"), { what: 'the channel list' });
  await app.exec(`const s = arguments[0]; s.value = 'beta'; s.dispatchEvent(new Event('change', { bubbles: true })); return true;`, { 'element-6066-11e4-a52e-4f735466cecf': select });
  await waitFor(() => desktopSettings().updateChannel === 'beta', { what: 'updateChannel in the settings file' });

  await tab(app, 'zib-lab');
  await waitFor(async () => (await text(app, "//*[@data-testid='game-activity-status']")) === 'Status: Unsupported on this platform', { what: 'the detector status' });
  await toggle(app, 'setting-gameActivityEnabled');
  await waitFor(() => desktopSettings().gameActivityEnabled === true, { what: 'gameActivityEnabled in the settings file' });

  await toggle(app, 'setting-obsOverlayEnabled');
  await waitFor(() => answers(42069), { what: 'the overlay on its first port' });
  const next = await freePort();
  const field = await app.find("//input[@data-testid='setting-obsOverlayPort']");
  await app.request('POST', `/element/${field}/clear`, {});
  await app.type(field, String(next));
  await clickWhenFree(app, "//*[@data-testid='overlay-address']");
  await waitFor(async () => (await text(app, "//*[@data-testid='overlay-address']")) === `http://127.0.0.1:${next}`, { what: 'the new address' });
  await waitFor(() => answers(next), { what: 'the overlay on the new port' });
  assert.equal(await answers(42069), false);

  // Embedding Login: "Log in" opens the platform's sign-in window
  await waitFor(async () => (await text(app, "//*[@data-testid='embed-login-youtube']//*[@data-testid='embed-login-state']")) === 'Not logged in', { what: 'the YouTube row' });
  await clickWhenFree(app, "//*[@data-testid='embed-login-youtube']//button[normalize-space(.)='Log in']");
  await waitFor(() => visible('Log in to YouTube').length === 1, { what: 'the YouTube sign-in window' });
});
