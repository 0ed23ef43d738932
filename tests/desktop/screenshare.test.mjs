// Screen share inside the program: the wizard window (with its flag) runs the
// setup alone; this engine has no custom encoder, no capture sources and no
// upload probe, so the simple setup is what it applies, for the main window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { launch, makeHome, waitFor, waitForStartCalls } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const visible = (title) => execFileSync('python3', [X11, 'visible', title]).toString().trim().split('\n').filter(Boolean);

const text = (app) => app.exec('return document.body.innerText;');
// `later`: the click is made once the script has answered (a click that closes
// this window would otherwise leave the driver without its result)
const press = (app, label, later = false) =>
  app.exec(
    `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] || x.getAttribute('aria-label') === arguments[0]);
     if (!b || b.disabled) return false;
     if (arguments[1]) setTimeout(() => b.click(), 50);
     else b.click();
     return true;`,
    label,
    later,
  );
const until = (app, needle, what = needle) => waitFor(async () => (await text(app)).includes(needle), { what, timeout: 20_000 });

test('the wizard window sets up sharing for the main window without a reload, and its close button closes it', async (t) => {
  const home = makeHome();
  const app = await launch({ env: { ...home.env, VANTORIA_KEVRA_STANDALONE_WIZARD: 'on' } });
  t.after(async () => {
    await app.close();
    home.cleanup();
  });
  await waitFor(() => visible('Vantoria').length === 1, { what: 'main window' });
  await waitForStartCalls(home);
  const [mainHandle] = await app.windowHandles();
  await app.exec('window.__sameDocument = true; return true;');

  assert.deepEqual(await app.run('return await window.electron.openScreenshareWizard();'), { ok: true, v: { ok: true } });
  const wizardHandle = await waitFor(async () => (await app.windowHandles()).find((h) => h !== mainHandle), { what: 'wizard window' });
  await app.switchTo(wizardHandle);
  await waitFor(async () => (await app.title()) === 'Vantoria - Screenshare Setup', { what: 'the wizard page title' });
  await until(app, 'Runs in a separate utility window so long capture tests do not block the main app UI.');
  await until(app, 'Vantoria custom encoder unavailable (native WHIP publishing is Windows-only) - using browser encoder (up to 1080p60; lower targets may be steadier).');

  assert.equal(await press(app, 'Next'), true);
  await until(app, 'Video Settings');
  assert.equal(await press(app, 'Next'), true);
  await until(app, 'Internet Speed');
  assert.equal(await press(app, 'Run Speed Test'), true);
  await until(app, 'Could not run the upload probe. Enter your upload speed manually to continue.');
  assert.equal(await press(app, 'Next'), true);
  await until(app, 'No application windows found.');
  assert.equal(await press(app, 'Apply Simple Setup'), true);
  await until(app, 'Settings applied. Screenshare settings are now unlocked.');
  // no custom encoder here: nothing a relaunch would change, so none is offered
  assert.equal((await text(app)).includes('Restart & Reconnect'), false);

  await app.switchTo(mainHandle);
  // the other window's storage write reaches this one a moment later
  const main = await waitFor(
    async () => {
      const seen = await app.exec(`return [window.__sameDocument === true, JSON.parse(localStorage.getItem('vantoria.settings') || '{}').screenshareWizardCompletedAt];`);
      return typeof seen[1] === 'number' ? seen : null;
    },
    { what: 'the completion time in the main window' },
  );
  assert.equal(main[0], true, 'the main window was not reloaded');

  await app.switchTo(wizardHandle);
  assert.equal(await press(app, 'Close', true), true);
  await waitFor(async () => (await app.windowHandles()).length === 1, { what: 'the wizard window to close' });
  assert.equal(visible('Vantoria').length, 1);
});
