// This installation as a device of a central account, inside the program: the
// registration record and key, passkey approval through the system browser
// (a stand-in https handler in the test home records the address; the test
// completes the flow as the hosted page would), and the in-page proof that the
// engine cannot run. The program must be built with the test service's central
// address (scripts/test builds with VANTORIA_AUTH_BASE=http://127.0.0.1:4100).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { ServiceDevice } from '../service/dmDevice.mjs';
import { publicKeyOf } from '../service/lib/dmcrypto.mjs';
import { assertWith } from '../service/lib/passkeys.mjs';
import { startService } from '../service/server.mjs';
import { launch, makeHome, waitFor, reloadIntoMobileLayout, scrollAndClickWhenFree } from './harness.mjs';

const CENTRAL_PORT = Number(new URL(process.env.VANTORIA_AUTH_BASE ?? 'http://127.0.0.1:4100').port);
const HOSTED = 'https://hosted.vantoria.test';

/** A default https handler for the test home that appends every address it is given to `opened.txt`. */
function installOpener(home) {
  const log = join(home.home, 'opened.txt');
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  const script = join(home.home, 'opener.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  writeFileSync(
    join(apps, 'vantoria-test-opener.desktop'),
    ['[Desktop Entry]', 'Type=Application', 'Name=Test opener', `Exec=${script} %u`, 'MimeType=x-scheme-handler/https;', 'NoDisplay=true', ''].join('\n'),
  );
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=vantoria-test-opener.desktop\n');
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

const text = (app, xpath) => app.exec(`return document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.STRING_TYPE, null).stringValue`);
const clickText = (app, label) => scrollAndClickWhenFree(app, `//button[normalize-space(.)='${label}']`);

test('the program registers as "Desktop App", approves itself with a passkey in the system browser, and cannot prove in the page', async (t) => {
  const service = await startService({ centralPort: CENTRAL_PORT, realmPorts: [] });
  const central = new ServiceClient(service.urls.central);
  const home = makeHome();
  const opened = installOpener(home);
  await central.config({ hostedPageOrigin: HOSTED });
  // the account's first device is elsewhere: the program starts untrusted
  const first = new ServiceDevice(service.urls.central, await central.token({ username: 'alice' }));
  await first.register();
  const key = await central.control('POST', 'passkey', { username: 'alice' });

  const app = await launch({ env: home.env });
  t.after(async () => {
    await app.close();
    await service.close();
    home.cleanup();
  });

  await waitFor(async () => {
    await app.click(await app.find("//button[starts-with(normalize-space(.), 'Login / Register')]"));
    return true;
  }, { what: 'start page' });
  await app.type(await waitFor(() => app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), { what: 'username field' }), 'alice');
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]"), '123456');
  await app.click(await app.find("//button[normalize-space(.)='Log In']"));
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="signed-in-user"]')?.textContent ?? null`), { what: 'main layout' });

  const [registration] = await waitFor(async () => {
    const list = await central.requests({ method: 'POST', path: '/api/devices/register' });
    return list.some((r) => r.body.platform === 'desktop') ? list.filter((r) => r.body.platform === 'desktop') : null;
  }, { what: 'registration' });
  const stored = await app.exec(`return ['vantoria.device-id', 'vantoria.device-dm-private-key', 'vantoria.device-notification-private-key'].map((k) => localStorage.getItem(k))`);
  assert.deepEqual(registration.body, {
    deviceId: stored[0],
    deviceName: 'Desktop App',
    platform: 'desktop',
    browserName: null,
    dmPublicKey: publicKeyOf(stored[1]),
    notificationPublicKey: publicKeyOf(stored[2]),
  });
  const deviceId = stored[0];

  // The settings' account-security tab, reached from the mobile layout's privacy summary.
  await reloadIntoMobileLayout(app);
  if (!(await app.exec(`return !!document.querySelector('[aria-label="Privacy Summary"]')`))) await scrollAndClickWhenFree(app, "//button[@aria-label='Back']");
  await scrollAndClickWhenFree(app, "//button[@aria-label='Privacy Summary']");
  await clickText(app, 'Account security');
  const row = `//div[@data-testid='device-row'][@data-device-id='${deviceId}']`;
  await waitFor(async () => (await text(app, `${row}//div[@data-testid='device-status']`)) === 'Untrusted · push enabled', { what: 'untrusted row' });

  // Approve with Passkey: the system opener gets the hosted page's https address; the test finishes the ceremony.
  await scrollAndClickWhenFree(app, `${row}//button[normalize-space(.)='Approve with Passkey']`);
  const [address] = await waitFor(() => (opened().length ? opened() : null), { what: 'the system opener', timeout: 20_000 }).catch(async (e) => {
    throw new Error(`${e.message}; row says: ${await text(app, `${row}//p[@role='alert']`)}; ${app.output().slice(-800)}`);
  });
  const url = new URL(address);
  assert.equal(url.origin, HOSTED);
  const flowId = url.pathname.split('/').at(-1);
  const flowSecret = url.searchParams.get('secret');
  const options = await (await fetch(`${service.urls.central}/api/security/webauthn/desktop/device-approval-options`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ flowId, flowSecret }) })).json();
  const verify = await fetch(`${service.urls.central}/api/security/webauthn/desktop/device-approval-verify`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ flowId, flowSecret, credential: assertWith(key, options, 'https://localhost') }),
  });
  assert.equal(verify.status, 200);
  await waitFor(async () => (await text(app, `${row}//div[@data-testid='device-status']`)) === 'Trusted · Passkey protected · push enabled', { what: 'trusted row', timeout: 20_000 });

  // "Verify" needs WebAuthn in the page, which this engine lacks: it fails at once, asking the server nothing.
  const before = (await central.requests({ method: 'POST' })).length;
  await scrollAndClickWhenFree(app, `${row}//button[normalize-space(.)='Verify']`);
  await waitFor(async () => (await text(app, `${row}//p[@role='alert']`)) === 'Proof failed.', { what: 'proof failure' });
  const proofCalls = (await central.requests({ method: 'POST' })).slice(before).filter((r) => r.path.includes('/proof/'));
  assert.deepEqual(proofCalls, []);
});
