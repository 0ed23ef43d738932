// window.electron in the real program, closing the main window, and the
// passkey and screen-share wizard windows.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { PROGRAM, ROOT, launch, makeHome, waitFor, waitForStartCalls } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const visible = (title) => execFileSync('python3', [X11, 'visible', title]).toString().trim().split('\n').filter(Boolean);
const closeWindow = (id) => execFileSync('python3', [X11, 'close', id]);
const focusedTitle = () => execFileSync('xdotool', ['getwindowfocus', 'getwindowname']).toString().trim();
const settingsFile = (home) => join(home.env.XDG_CONFIG_HOME, 'app.vantoria.desktop', 'desktop-settings.json');

const MEMBERS = [
  'getDesktopSources', 'getDesktopAudioCaptureSupport', 'startAppAudioCapture', 'stopAppAudioCapture',
  'getNativeWhipPublisherSupport', 'listScreenShareGpus', 'listVideoCaptureDevices', 'startNativeWhipPublisher',
  'stopNativeWhipPublisher', 'onAppAudioCaptureData', 'onAppAudioCaptureStatus', 'onAppAudioCaptureStopped',
  'onNativeWhipPublisherStatus', 'onNativeWhipPublisherStopped', 'getAppVersion', 'openScreenshareWizard',
  'relaunchApp', 'checkForUpdates', 'queueNextUpdateInstall', 'downgradeClient', 'setUpdateChannel',
  'getUpdateChannel', 'getUpdateStatus', 'getNextUpdateCheckAt', 'setVoiceDebugConsoleEnabled', 'voiceDebugLog',
  'clientDebugLog', 'captureTestDebugEnabled', 'getDebugLogPaths', 'getAppMetrics', 'getOpenOnStartup',
  'setOpenOnStartup', 'getMinimizeToTray', 'setMinimizeToTray', 'fixScreenshareFirewallRule',
  'onScreenshareFirewallRuleStatus', 'getOpenLinksInApp', 'setOpenLinksInApp', 'getScreenShareVideoEncoding',
  'setScreenShareVideoEncoding', 'getGameActivityState', 'setGameActivityEnabled', 'invalidateGameActivityCatalog',
  'quitApp', 'installUpdate', 'openExternal', 'openPasskeyWindow', 'onUpdateStatus', 'obsOverlaySetEnabled',
  'obsOverlayUpdateState', 'embedLoginOpen', 'embedLoginStatus', 'embedLoginLogout', 'theaterYouTubeCookieOpen',
  'theaterYouTubeCookieStatus', 'theaterYouTubeCookieExport', 'theaterYouTubeCookieClear', 'onGameActivityState',
  'setWindowFullscreen', 'getWindowFullscreen', 'onWindowFullscreenChanged',
];

test('window.electron in the main window: its members, and what calls answer', async (t) => {
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(async () => { await app.close(); home.cleanup(); });
  // the client's own pushes (update channel, tray, ...) land before the calls below
  await waitForStartCalls(home);

  const members = await app.run(`return Object.keys(window.electron);`);
  assert.deepEqual(members, { ok: true, v: MEMBERS });
  assert.equal(MEMBERS.length, 61);

  // The top frame only: a frame of the same page gets no page API.
  const framed = await app.run(`
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>inner</p>';
    const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
    document.body.appendChild(frame);
    await loaded;
    const out = typeof frame.contentWindow.electron;
    frame.remove();
    return out;`);
  assert.deepEqual(framed, { ok: true, v: 'undefined' });

  const calls = await app.run(`
    const e = window.electron;
    const out = {};
    out.version = await e.getAppVersion();
    out.debug = e.captureTestDebugEnabled();
    out.channel = await e.setUpdateChannel('  beta ');
    out.readBack = await e.getUpdateChannel();
    out.tray = await e.setMinimizeToTray();
    out.trayRead = await e.getMinimizeToTray();
    out.noUrl = await e.openExternal().then((v) => ({ resolved: v }), (err) => ({ rejected: err }));
    out.badUrl = await e.openExternal('ftp://example.com/');
    out.passkeyHttp = await e.openPasskeyWindow('http://127.0.0.1:1/');
    out.wizard = await e.openScreenshareWizard();
    const until = async (done, what) => {
      for (const end = Date.now() + 10000; !done(); await new Promise((r) => setTimeout(r, 20))) {
        if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      }
    };
    const seen = [];
    const unsubscribe = e.onWindowFullscreenChanged((payload) => seen.push(payload));
    out.fullscreen = await e.setWindowFullscreen(1);
    out.fullscreenRead = await e.getWindowFullscreen();
    await e.setWindowFullscreen(0);
    await until(() => seen.length >= 2, 'two fullscreen events');
    unsubscribe();
    // a listener still subscribed hears the next changes; the removed one does not
    const later = [];
    e.onWindowFullscreenChanged((payload) => later.push(payload));
    await e.setWindowFullscreen(true);
    await e.setWindowFullscreen(false);
    await until(() => later.length >= 2, 'the events after unsubscribing');
    out.seen = seen;
    out.later = later;
    return out;`);
  assert.ok(calls.ok, calls.e);
  const v = calls.v;
  assert.deepEqual(v.version, { version: '1.8.1' });
  assert.equal(v.debug, true);
  assert.deepEqual(v.channel, { ok: true, channel: '  beta ' });
  assert.deepEqual(v.readBack, { channel: '  beta ' });
  assert.deepEqual(v.tray, { ok: true, supported: true, enabled: false });
  assert.deepEqual(v.trayRead, { supported: true, enabled: false });
  assert.match(v.noUrl.rejected, /missing required key url/);
  assert.deepEqual(v.badUrl, { ok: false, reason: 'invalid_url' });
  assert.deepEqual(v.passkeyHttp, { ok: false, reason: 'invalid_url', message: 'Passkey window requires https.' });
  assert.deepEqual(v.wizard, {
    ok: false,
    reason: 'standalone_wizard_disabled',
    message: 'Kevra standalone screenshare wizard is disabled; use the in-app wizard modal fallback.',
  });
  assert.equal(v.fullscreen, null);
  assert.equal(v.fullscreenRead, true);
  assert.deepEqual(v.seen, [true, false]);
  assert.deepEqual(v.later, [true, false]);

  const stored = JSON.parse(readFileSync(settingsFile(home), 'utf8'));
  assert.equal(stored.updateChannel, '  beta ');
  assert.equal(stored.minimizeToTray, false);
});

// The native reading of addresses must agree with the web view's own parser.
test('the passkey URL check reads addresses as the web view does', async (t) => {
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(async () => { await app.close(); home.cleanup(); });
  const cases = JSON.parse(readFileSync(join(ROOT, 'tests/native/unit/app/web_url_cases.json'), 'utf8'));
  const browser = await app.run(`return args[0].map((input) => {
      try { const u = new URL(input); return { input, scheme: u.protocol.slice(0, -1), href: u.href }; }
      catch { return { input, href: null }; }
    });`, cases.map((c) => c.input));
  assert.ok(browser.ok, browser.e);
  assert.deepEqual(browser.v, cases);
});

// The icons of _NET_WM_ICON (width, height, then width * height ARGB pixels, per icon).
function windowIcons(id) {
  const text = execFileSync('xprop', ['-len', String(16 << 20), '-id', id, '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'], { maxBuffer: 64 << 20 }).toString();
  const values = text.slice(text.indexOf('=') + 1).split(',').map((v) => Number(v.trim()));
  const icons = [];
  for (let i = 0; i + 2 <= values.length && values[i] > 0;) {
    const [width, height] = values.slice(i, i + 2);
    icons.push({ width, height, pixels: values.slice(i + 2, i + 2 + width * height) });
    i += 2 + width * height;
  }
  return icons;
}

test('the main window carries the program icon in the sizes desktops show, none over 256 pixels', async (t) => {
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(async () => { await app.close(); home.cleanup(); });
  await waitFor(() => visible('Vantoria').length === 1, { what: 'main window' });
  const icons = windowIcons(visible('Vantoria')[0]);
  assert.deepEqual(icons.map((i) => [i.width, i.height]), [16, 24, 32, 48, 64, 128, 256].map((n) => [n, n]));
  for (const { width, pixels } of icons) {
    assert.equal(pixels.length, width * width);
    // the art itself: some pixels drawn, and more than one colour
    assert.ok(pixels.some((p) => p >>> 24 !== 0), `${width}: all transparent`);
    assert.ok(new Set(pixels).size > 1, `${width}: one flat colour`);
  }
});

test('closing the main window hides it while minimizeToTray is on, and ends the program with 0 when off', async (t) => {
  const home = makeHome();
  const statusFile = join(home.home, 'exit-status');
  const app = await launch({
    env: home.env,
    binary: 'python3',
    args: [join(import.meta.dirname, 'exit_status.py'), statusFile, PROGRAM, '--automation'],
  });
  t.after(async () => { await app.close(); home.cleanup(); });

  await waitFor(() => visible('Vantoria').length === 1, { what: 'main window' });
  await waitForStartCalls(home);
  const on = await app.run(`
    window.__ticks = 0;
    setInterval(() => { window.__ticks++; }, 50);
    return await window.electron.setMinimizeToTray(true);`);
  assert.deepEqual(on, { ok: true, v: { ok: true, supported: true, enabled: true } });
  const mainId = visible('Vantoria')[0];
  closeWindow(mainId);
  await waitFor(() => visible('Vantoria').length === 0, { what: 'main window hidden' });
  // The page lives on behind the hidden window (the web view may slow the
  // timers of a hidden page down, but they keep running).
  const before = (await app.run(`return window.__ticks;`)).v;
  await waitFor(async () => (await app.run(`return window.__ticks;`)).v > before, { what: 'a timer tick while hidden' });
  const version = await app.run(`return await window.electron.getAppVersion();`);
  assert.deepEqual(version, { ok: true, v: { version: '1.8.1' } });
  assert.equal(existsSync(statusFile), false);

  // Closing the hidden window again, now with the option off, ends the program.
  const off = await app.run(`return await window.electron.setMinimizeToTray(false);`);
  assert.deepEqual(off, { ok: true, v: { ok: true, supported: true, enabled: false } });
  closeWindow(mainId); // the hidden window keeps its X window
  await waitFor(() => existsSync(statusFile), { what: 'the program to end' });
  assert.equal(readFileSync(statusFile, 'utf8'), '0');
});

test('with its flag the passkey page opens in one in-app window, replaced on the next call', async (t) => {
  const home = makeHome();
  const app = await launch({ env: { ...home.env, VANTORIA_KEVRA_PASSKEY_WEBVIEW: 'Yes' } });
  t.after(async () => { await app.close(); home.cleanup(); });
  await waitFor(() => visible('Vantoria').length === 1, { what: 'main window' });
  await waitForStartCalls(home);
  const [mainHandle] = await app.windowHandles();

  // A closed port on this machine: the page fails fast and nothing leaves it.
  const first = await app.run(`return await window.electron.openPasskeyWindow('https://127.0.0.1:1/webauthn/register/a');`);
  assert.deepEqual(first, { ok: true, v: { ok: true } });
  await waitFor(() => visible('Vantoria - Sign in').length === 1, { what: 'passkey window' });
  const firstHandles = await app.windowHandles();
  assert.equal(firstHandles.length, 2);
  const passkeyHandle = (handles) => handles.find((h) => h !== mainHandle);
  assert.equal(focusedTitle(), 'Vantoria - Sign in');

  const second = await app.run(`
    const start = performance.now();
    const answer = await window.electron.openPasskeyWindow('HTTPS://127.0.0.1:1/webauthn/register/b');
    return { answer, ms: performance.now() - start };`);
  assert.ok(second.ok, second.e);
  assert.deepEqual(second.v.answer, { ok: true });
  assert.ok(second.v.ms >= 80, `the second call waits for the old window (${second.v.ms} ms)`);
  // the old window is gone, the new one shown: one of each
  const secondHandles = await waitFor(async () => {
    const handles = await app.windowHandles();
    return visible('Vantoria - Sign in').length === 1 && handles.length === 2 && !handles.includes(passkeyHandle(firstHandles)) && handles;
  }, { what: 'the passkey window replaced' });
  assert.equal(visible('Vantoria - Sign in').length, 1);
  assert.equal(secondHandles.length, 2);
  assert.notEqual(passkeyHandle(secondHandles), passkeyHandle(firstHandles));

  // The remote page has no page API.
  await app.request('POST', '/window', { handle: passkeyHandle(secondHandles) });
  assert.equal(await app.exec('return typeof window.electron;'), 'undefined');
});

test('with its flag the wizard window opens once and is shown and focused on the next call', async (t) => {
  const home = makeHome();
  const app = await launch({ env: { ...home.env, VANTORIA_KEVRA_STANDALONE_WIZARD: 'on' } });
  t.after(async () => { await app.close(); home.cleanup(); });
  await waitFor(() => visible('Vantoria').length === 1, { what: 'main window' });
  await waitForStartCalls(home);
  const [mainHandle] = await app.windowHandles();
  const wizardUrl = 'kevra://localhost/index.html?standalone=screenshare-wizard';

  const first = await app.run(`return await window.electron.openScreenshareWizard();`);
  assert.deepEqual(first, { ok: true, v: { ok: true } });
  await waitFor(() => visible('Vantoria Screen Share Wizard').length === 1, { what: 'wizard window' });
  await waitFor(() => app.output().includes(`[screenshare-wizard] page loaded: Finished ${wizardUrl}\n`),
    { what: 'the wizard page to load' });
  const lines = app.output().split('\n').filter((l) => l.startsWith('[screenshare-wizard]'));
  assert.deepEqual(lines, [
    `[screenshare-wizard] navigating to ${wizardUrl}`,
    `[screenshare-wizard] page loaded: Started ${wizardUrl}`,
    `[screenshare-wizard] page loaded: Finished ${wizardUrl}`,
  ]);
  assert.notEqual(focusedTitle(), 'Vantoria Screen Share Wizard'); // a new wizard window is not focused

  const second = await app.run(`return await window.electron.openScreenshareWizard();`);
  assert.deepEqual(second, { ok: true, v: { ok: true } });
  await waitFor(() => focusedTitle() === 'Vantoria Screen Share Wizard', { what: 'wizard focused' });
  assert.equal(visible('Vantoria Screen Share Wizard').length, 1);
  const handles = await app.windowHandles();
  assert.equal(handles.length, 2);

  // The wizard page has the page API and the stand-alone marker.
  await app.request('POST', '/window', { handle: handles.find((h) => h !== mainHandle) });
  assert.equal(await app.url(), wizardUrl);
  const page = await app.run(`
    return {
      members: Object.keys(window.electron).length,
      marker: window.__VANTORIA_STANDALONE__,
      version: await window.electron.getAppVersion(),
    };`);
  assert.deepEqual(page, { ok: true, v: { members: 61, marker: 'screenshare-wizard', version: { version: '1.8.1' } } });

  // A reload logs a Started and a Finished line again.
  await app.request('POST', '/refresh', {});
  await waitFor(() => app.output().split(`page loaded: Finished ${wizardUrl}`).length === 3, { what: 'the reload' });
  assert.equal(app.output().split(`page loaded: Started ${wizardUrl}`).length, 3);
});

test('after the main window closed another window keeps the program running until it closes too', async (t) => {
  const home = makeHome();
  const statusFile = join(home.home, 'exit-status');
  const app = await launch({
    env: { ...home.env, VANTORIA_KEVRA_STANDALONE_WIZARD: '1' },
    binary: 'python3',
    args: [join(import.meta.dirname, 'exit_status.py'), statusFile, PROGRAM, '--automation'],
  });
  t.after(async () => { await app.close(); home.cleanup(); });
  await waitFor(() => visible('Vantoria').length === 1, { what: 'main window' });
  await waitForStartCalls(home);
  const [mainHandle] = await app.windowHandles();
  const setup = await app.run(`
    await window.electron.setMinimizeToTray(false);
    return await window.electron.openScreenshareWizard();`);
  assert.deepEqual(setup, { ok: true, v: { ok: true } });
  await waitFor(() => visible('Vantoria Screen Share Wizard').length === 1, { what: 'wizard window' });

  closeWindow(visible('Vantoria')[0]);
  await waitFor(async () => (await app.windowHandles()).length === 1, { what: 'the main window to close' });

  // From the wizard page: no main window any more.
  const [wizardHandle] = await app.windowHandles();
  assert.notEqual(wizardHandle, mainHandle);
  await app.request('POST', '/window', { handle: wizardHandle });
  const answers = await app.run(`
    const e = window.electron;
    return {
      set: await e.setWindowFullscreen(true).then((v) => ({ resolved: v }), (err) => ({ rejected: err })),
      get: await e.getWindowFullscreen(),
    };`);
  assert.deepEqual(answers, { ok: true, v: { set: { rejected: 'no main window' }, get: false } });
  // it answered from the wizard page: closing the main window did not end the program
  assert.equal(existsSync(statusFile), false);

  closeWindow(visible('Vantoria Screen Share Wizard')[0]);
  await waitFor(() => existsSync(statusFile), { what: 'the program to end' });
  assert.equal(readFileSync(statusFile, 'utf8'), '0');
});
