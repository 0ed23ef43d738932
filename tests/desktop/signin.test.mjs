// One real central sign-in inside the program, against the local test service.
// The program must be built with the test service's central address
// (scripts/test builds with VANTORIA_AUTH_BASE=http://127.0.0.1:4100).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor } from './harness.mjs';

const requests = (base, method, path) => new ServiceClient(base).requests({ method, path });

test('a central sign-in inside the program reaches the main layout; the start calls reach the native side', async (t) => {
  const { service, home, app } = await launchWithService(t, { realms: 0 });

  // The splash covers the page for its first moments: click once it is gone.
  await waitFor(async () => {
    await app.click(await app.find("//button[starts-with(normalize-space(.), 'Login / Register')]"));
    return true;
  }, { what: 'start page' });
  await app.type(await waitFor(() => app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), { what: 'username field' }), 'alice');
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]"), '123456');
  await app.click(await app.find("//button[normalize-space(.)='Log In']"));
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="signed-in-user"]')?.textContent ?? null`), { what: 'main layout' })
    .then((user) => assert.equal(user, 'alice'));

  const [login] = await requests(service.urls.central, 'POST', '/api/login');
  assert.equal(login.headers.origin, 'kevra://localhost');
  assert.equal(login.headers['x-vantoria-client'], 'desktop');

  // The client's start calls replaced the native defaults and wrote the settings file.
  const settingsPath = join(home.env.XDG_CONFIG_HOME, 'app.vantoria.desktop', 'desktop-settings.json');
  const settings = await waitFor(() => JSON.parse(readFileSync(settingsPath, 'utf8')), { what: 'settings file' });
  const client = await app.exec(`return JSON.parse(localStorage.getItem('vantoria.settings') || '{}')`);
  assert.equal(settings.minimizeToTray, client.minimizeToTray ?? true);
  assert.equal(settings.openLinksInApp, client.openLinksInApp ?? false);
  assert.equal(typeof settings.updateChannel, 'string');
  assert.deepEqual(Object.keys(settings), ['minimizeToTray', 'openLinksInApp', 'updateChannel', 'screenShareVideoEncoding', 'gameActivityEnabled']);

  // After a reload the session is restored.
  await app.exec('location.reload(); return true;');
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="signed-in-user"]')?.textContent === 'alice'`), { what: 'restored session' });
});
