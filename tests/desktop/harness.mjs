// Drives the real program through WebKitWebDriver, each test with its own home
// folder and (where asked) its own session bus.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { ServiceClient } from '../service/client.mjs';
import { startService } from '../service/server.mjs';

export const ROOT = resolve(import.meta.dirname, '../..');
export const PROGRAM = process.env.VANTORIA_PROGRAM ?? join(ROOT, 'build/vantoria-kevra');

export async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

export async function waitFor(fn, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
}

// A private session bus for one test.
export async function startBus() {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const address = await new Promise((res, rej) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) res(out.trim().split('\n')[0]);
    });
    proc.once('exit', (code) => rej(new Error(`dbus-daemon exited ${code}`)));
  });
  return { address, stop: () => proc.kill('SIGTERM') };
}

// A fresh home folder with its configuration and data folders.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'vantoria-home-'));
  return {
    home,
    env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share') },
    // A killed program's web processes may still be writing their cache and storage for a moment, adding files
    // while the folder goes: remove the whole tree again until nothing comes back (at most about 10 s).
    cleanup: () => {
      for (let attempt = 1; ; attempt++) {
        try {
          rmSync(home, { recursive: true, force: true });
          return;
        } catch (error) {
          if (attempt >= 50 || !['ENOTEMPTY', 'EBUSY'].includes(error?.code)) throw error;
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
        }
      }
    },
  };
}

async function wd(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body ? { 'content-type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined,
    // a command the driver never answers fails (and a waiting step tries again) rather than holding the test
    signal: AbortSignal.timeout(45_000),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

// Starts the program under WebKitWebDriver. `env` is added to the environment
// the program inherits; `bus` is a session bus address (none: no session bus);
// `mockCaptureDevices`: the engine's mock microphone and camera in place of the
// audio server's devices.
export async function launch({ env = {}, bus = null, args = ['--automation'], binary = PROGRAM, mockCaptureDevices = false } = {}) {
  if (mockCaptureDevices) args = [...args, '--mock-capture-devices'];
  const port = await freePort();
  const childEnv = { ...process.env, ...env };
  if (bus) childEnv.DBUS_SESSION_BUS_ADDRESS = bus;
  else childEnv.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/vantoria-test-bus';
  delete childEnv.GTK_MODULES;
  childEnv.NO_AT_BRIDGE = '1';
  // the driver (and with it the program) ends with this process, even when a timed-out test file is killed: a
  // window left behind would be counted by the next test
  const driver = spawn('setpriv', ['--pdeathsig', 'TERM', '--', 'WebKitWebDriver', `--port=${port}`], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const note = (d) => {
    output += d;
    // a fatal or critical message of the program or its engine's processes goes to the test's own output at once:
    // a process that dies of it takes the session down with nothing else to say why
    for (const line of String(d).split('\n')) {
      if (/\b(ERROR|CRITICAL) \*\*/.test(line)) process.stderr.write(`[program] ${line}\n`);
    }
  };
  driver.stdout.on('data', note);
  driver.stderr.on('data', note);
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });
  const session = await wd(base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  });
  const id = session.sessionId;
  const api = {
    id,
    // the driver's process: the program and its engine's processes run below it
    pid: driver.pid,
    output: () => output,
    url: () => wd(base, 'GET', `/session/${id}/url`),
    title: () => wd(base, 'GET', `/session/${id}/title`),
    navigate: (url) => wd(base, 'POST', `/session/${id}/url`, { url }),
    exec: (script, ...args) => wd(base, 'POST', `/session/${id}/execute/sync`, { script, args }),
    execAsync: (script, ...args) => wd(base, 'POST', `/session/${id}/execute/async`, { script, args }),
    windowHandles: () => wd(base, 'GET', `/session/${id}/window/handles`),
    // Any other WebDriver request of this session.
    request: (method, path, body) => wd(base, method, `/session/${id}${path}`, body),
    windowHandle: () => wd(base, 'GET', `/session/${id}/window`),
    switchTo: (handle) => wd(base, 'POST', `/session/${id}/window`, { handle }),
    // Elements, for real input: find by XPath, then click or type into them.
    find: async (xpath) =>
      Object.values(await wd(base, 'POST', `/session/${id}/element`, { using: 'xpath', value: xpath }))[0],
    click: (element) => wd(base, 'POST', `/session/${id}/element/${element}/click`, {}),
    type: (element, text) => wd(base, 'POST', `/session/${id}/element/${element}/value`, { text }),
    // Runs an async function body in the page and answers its result.
    run: (body, ...args) =>
      wd(base, 'POST', `/session/${id}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
            .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: e instanceof Error ? e.message : e }));`,
        args,
      }),
    async close() {
      await wd(base, 'DELETE', `/session/${id}`).catch(() => {});
      driver.kill('SIGTERM');
      // a driver stuck on a page that does not answer is killed after 5 s
      const hard = setTimeout(() => driver.kill('SIGKILL'), 5_000);
      await new Promise((r) => (driver.exitCode !== null || driver.signalCode !== null ? r() : driver.once('exit', r)));
      clearTimeout(hard);
    },
  };
  await wd(base, 'POST', `/session/${id}/timeouts`, { script: 20000 });
  return api;
}

// The client pushes its own desktop options at every start (update channel,
// minimize to tray, ...), which writes the settings file. Page calls are handled
// in order, so once the file exists a later call is handled after the pushes.
export async function waitForStartCalls(home) {
  const file = join(home.env.XDG_CONFIG_HOME, 'app.vantoria.desktop', 'desktop-settings.json');
  await waitFor(() => existsSync(file), { what: "the client's start calls" });
}

// Calls a command through the page bridge from the main page.
export function invoke(app, cmd, args = {}) {
  return app.run(`return await window.__KEVRA__.core.invoke(args[0], args[1]);`, cmd, args);
}

/** The port of the central address the program was built with (the test service listens there). */
export const CENTRAL_PORT = Number(new URL(process.env.VANTORIA_AUTH_BASE ?? 'http://127.0.0.1:4100').port);

/**
 * The program on a fresh home beside a test service: the central server on the address the program was built
 * with and `realms` realms on free ports (`media`: with the media server). Both end, and the home goes, when the test ends.
 */
export async function launchWithService(t, { realms = 1, mockCaptureDevices = false, media = false } = {}) {
  const service = await startService({
    centralPort: CENTRAL_PORT,
    realmPorts: Array.from({ length: realms }, () => 0),
    // the real media server, on its fixed port inside the layer's namespace
    mediaPort: media ? 7880 : null,
  });
  const home = makeHome();
  const app = await launch({ env: home.env, mockCaptureDevices });
  t.after(async () => {
    await app.close();
    await service.close();
    home.cleanup();
  });
  return { service, home, app };
}

/**
 * Turns on the mobile layout and reloads into it. The setting is written as the old page goes away: anything
 * the page itself stores before then (its settings record is written whole) would otherwise undo it.
 */
export async function reloadIntoMobileLayout(app) {
  await app.exec(`addEventListener('pagehide', () => {
      const s = JSON.parse(localStorage.getItem('vantoria.settings') || '{}');
      s.forceMobileViewOnDesktop = true;
      localStorage.setItem('vantoria.settings', JSON.stringify(s));
    });
    location.reload(); return true;`);
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="main-layout"]')?.dataset.view === 'mobile'`), { what: 'mobile layout' });
}

const LOCAL_USERS = {
  owner: { id: 1, role: 'owner', isOwner: true },
  bob: { id: 2, role: 'member', isOwner: false },
};

/** Signs the program in as a realm's local user: the session stored as a sign-in stores it, then a reload. */
export async function openAsLocal(app, realmUrl, username) {
  const token = await new ServiceClient(realmUrl).token({ username });
  const { id, role, isOwner } = LOCAL_USERS[username];
  const session = { token, serverUrl: realmUrl, user: { id, username, accountType: 'local', permissions: 0, role, isOwner } };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(`localStorage.setItem('vantoria_session', arguments[0]); location.reload(); return true;`, JSON.stringify(session));
}

/** Clicks the element once it can be clicked (the splash or a closing dialog may still cover it). */
export const clickWhenFree = (app, xpath) =>
  waitFor(async () => {
    try {
      await app.click(await app.find(xpath));
      return true;
    } catch {
      return false;
    }
  }, { what: xpath });

/**
 * As `clickWhenFree`, with the element scrolled into the middle of its scrolling box first (the driver scrolls only
 * the page itself, not a dialog's body).
 */
export const scrollAndClickWhenFree = (app, xpath) =>
  waitFor(async () => {
    try {
      const element = await app.find(xpath);
      await app.exec(
        `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.scrollIntoView({ block: 'center' }); return true;`,
        xpath,
      );
      await app.click(element);
      return true;
    } catch {
      return false;
    }
  }, { what: xpath });
