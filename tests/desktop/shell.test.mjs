// The page bridge's guards, single instance over the session bus, and relaunch.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { PROGRAM, invoke, launch, makeHome, startBus, waitFor, waitForStartCalls } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const visibleMain = () => execFileSync('python3', [X11, 'visible', 'Vantoria']).toString().trim().split('\n').filter(Boolean);
const closeWindow = (id) => execFileSync('python3', [X11, 'close', id]);

// A process's environment as it was started, and its descendants.
const environOf = (pid) => Object.fromEntries(readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)
  .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
const descendantsOf = (pid) => {
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {}
  return tasks.flatMap((t) => {
    try {
      return readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  }).flatMap((c) => [c, ...descendantsOf(c)]);
};
const hasRenderNode = (() => {
  try {
    return readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch {
    return false;
  }
})();

function busOwnerPid(bus) {
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus };
  const call = (method, arg) =>
    execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      `org.freedesktop.DBus.${method}`, `string:${arg}`], { env }).toString();
  try {
    const owner = /string "([^"]+)"/.exec(call('GetNameOwner', 'app.vantoria.desktop.SingleInstance'))[1];
    return Number(/uint32 (\d+)/.exec(call('GetConnectionUnixProcessID', owner))[1]);
  } catch {
    return null;
  }
}

test('only the top frame of the application page can call, and only with this launch\'s key', async (t) => {
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(async () => { await app.close(); home.cleanup(); });
  const settings = join(home.env.XDG_CONFIG_HOME, 'app.vantoria.desktop', 'desktop-settings.json');

  // A script without the key.
  const keyless = await app.run(`
    const h = window.webkit.messageHandlers.kevra;
    const reply = JSON.parse(await h.postMessage(JSON.stringify({ key: 'guess', cmd: 'set_update_channel', payload: { channel: 'evil' } })));
    return reply;`);
  assert.ok(keyless.ok, keyless.e);
  assert.equal(keyless.v.ok, false);

  // A cross-origin sub-frame.
  const framed = await app.run(`
    const frame = document.createElement('iframe');
    const inner = "<script>(async () => { let out; try { const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kevra;" +
      "out = { kevra: typeof window.__KEVRA__, socket: typeof window.__KEVRA_SOCKET__, reply: h ? JSON.parse(await h.postMessage(JSON.stringify({ key: 'guess', cmd: 'set_update_channel', payload: { channel: 'evil' } }))) : null }; }" +
      "catch (e) { out = { error: String(e) }; } parent.postMessage(out, '*'); })();<\/script>";
    frame.src = 'data:text/html,' + encodeURIComponent(inner);
    const result = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
    document.body.appendChild(frame);
    return await result;`);
  assert.ok(framed.ok, framed.e);
  assert.equal(framed.v.kevra, 'undefined');
  assert.equal(framed.v.socket, 'undefined');
  assert.ok(framed.v.reply === null || framed.v.reply.ok === false || framed.v.error, JSON.stringify(framed.v));

  // Nothing ran: the channel never became "evil". The real page can call.
  await waitForStartCalls(home);
  assert.notEqual(JSON.parse(readFileSync(settings, 'utf8')).updateChannel, 'evil');
  const version = await invoke(app, 'get_app_version');
  assert.deepEqual(version, { ok: true, v: { version: '1.8.1' } });
  const unknown = await invoke(app, 'get_app_versio');
  assert.deepEqual(unknown, { ok: false, e: 'Command get_app_versio not found' });
  const refused = await invoke(app, 'plugin:window|set_title', { title: 'x' });
  assert.equal(refused.ok, false);
  const listen = await app.run(`const un = await window.__KEVRA__.event.listen('x-test', () => {}); await un(); return 'ok';`);
  assert.deepEqual(listen, { ok: true, v: 'ok' });
  // The page's own sockets reach the media service's loopback address alone; a refused one ends with an error.
  const sockets = await app.run(`const api = window.__KEVRA_SOCKET__;
    const elsewhere = ['ws://192.0.2.1:80/pc', 'wss://127.0.0.1:443/pc', 'http://127.0.0.1:80/', 'ws://user@127.0.0.1:80/'].map((url) => api.open(url, 'p', () => {}));
    const events = [];
    await new Promise((done) => api.open('ws://127.0.0.1:9/pc', 'p', (type, data) => { events.push(type === 'close' ? type + ' ' + data : type); if (type === 'close') done(); }));
    return { elsewhere, events };`);
  assert.deepEqual(sockets, { ok: true, v: { elsewhere: [0, 0, 0, 0], events: ['error', 'close 1006'] } });
});

test('a second launch hands over and brings the first window back', async (t) => {
  const home = makeHome();
  const bus = await startBus();
  const app = await launch({ env: home.env, bus: bus.address });
  t.after(async () => { await app.close(); bus.stop(); home.cleanup(); });

  await waitFor(() => visibleMain().length === 1, { what: 'main window' });
  await waitForStartCalls(home);
  assert.deepEqual(await invoke(app, 'set_minimize_to_tray', { enabled: true }), { ok: true, v: { enabled: true, ok: true, supported: true } });
  closeWindow(visibleMain()[0]); // with minimizeToTray on, the window hides
  await waitFor(() => visibleMain().length === 0, { what: 'main window hidden' });

  const second = spawn(PROGRAM, ['--some-argument'], {
    env: { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address, XDG_CONFIG_HOME: join(home.home, 'second') },
    stdio: 'ignore',
  });
  const code = await new Promise((r) => second.once('exit', r));
  assert.equal(code, 0);
  assert.equal(existsSync(join(home.home, 'second')), false);
  await waitFor(() => visibleMain().length === 1, { what: 'main window shown again' });
});

test('without a session bus every launch runs on its own', async () => {
  const home = makeHome();
  const env = { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
  const a = spawn(PROGRAM, [], { env, stdio: 'ignore' });
  const b = spawn(PROGRAM, [], { env, stdio: 'ignore' });
  try {
    await waitFor(() => visibleMain().length === 2, { what: 'two main windows' });
    assert.equal(a.exitCode, null);
    assert.equal(b.exitCode, null);
  } finally {
    // both must have ended before their home folder goes
    const ended = [a, b].filter((p) => p.exitCode === null && p.signalCode === null).map((p) => once(p, 'exit'));
    a.kill();
    b.kill();
    await Promise.all(ended);
    home.cleanup();
  }
});

test('the engine\'s web process inherits the painting, compositing and allocator defaults without a GPU, a value the user set wins, and it loads the program\'s part', async () => {
  // without a render node the page is painted on the CPU, and the allocator maps big blocks on their own
  const defaults = hasRenderNode ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', LP_NUM_THREADS: '1', MALLOC_MMAP_THRESHOLD_: '262144' };
  const cases = [
    { user: {}, want: defaults },
    { user: { MALLOC_MMAP_THRESHOLD_: '4096', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '', LP_NUM_THREADS: '4' }, want: { MALLOC_MMAP_THRESHOLD_: '4096', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '', LP_NUM_THREADS: '4' } },
  ];
  for (const { user, want } of cases) {
    const home = makeHome();
    const env = { ...process.env, ...home.env, ...user, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
    for (const name of ['MALLOC_MMAP_THRESHOLD_', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LP_NUM_THREADS', 'GLIBC_TUNABLES']) if (!(name in user)) delete env[name];
    const app = spawn(PROGRAM, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    for (const stream of [app.stdout, app.stderr]) stream.on('data', (chunk) => (output = (output + chunk).slice(-4000)));
    try {
      const web = await waitFor(() => descendantsOf(app.pid).find((p) => {
        try {
          return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      }), { what: 'the web process' }).catch((error) => {
        // what the program was doing instead: whether it ended, its processes and their states, what it wrote
        const processes = descendantsOf(app.pid).map((p) => {
          try {
            return `${readFileSync(`/proc/${p}/comm`, 'utf8').trim()} ${readFileSync(`/proc/${p}/stat`, 'utf8').split(' ')[2]}`;
          } catch {
            return String(p);
          }
        });
        throw new Error(`${error.message} (${JSON.stringify(user)}; exit ${app.exitCode ?? app.signalCode ?? 'none'}; processes ${processes.join(', ')}; output: ${output})`);
      });
      // the program's own part of the web process, beside the program, is loaded into it
      await waitFor(() => ['memory', 'socket'].every((part) => readFileSync(`/proc/${web}/maps`, 'utf8').includes(`/web-extensions/libvantoria-web-${part}.so`)), { what: 'the web process parts loaded' });
      const seen = environOf(web);
      assert.deepEqual(
        Object.fromEntries(['MALLOC_MMAP_THRESHOLD_', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LP_NUM_THREADS'].filter((n) => n in seen).map((n) => [n, seen[n]])),
        want, JSON.stringify(user));
    } finally {
      const ended = app.exitCode === null && app.signalCode === null ? once(app, 'exit') : null;
      app.kill();
      await ended;
      home.cleanup();
    }
  }
});

test('a link opened from the page starts its program with the user\'s environment, without what was set for the engine', async (t) => {
  // a stand-in for the user's browser: it writes down the environment it got
  const home = makeHome();
  const out = join(home.home, 'handler-env.txt');
  const handler = join(home.home, 'handler.sh');
  writeFileSync(handler, `#!/bin/sh\nenv > '${out}.part' && mv '${out}.part' '${out}'\n`);
  chmodSync(handler, 0o755);
  mkdirSync(join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(join(home.env.XDG_DATA_HOME, 'applications', 'vantoria-test-handler.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${handler} %u\nMimeType=x-scheme-handler/https;\n`);
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=vantoria-test-handler.desktop\n');
  const app = await launch({ env: home.env });
  t.after(async () => { await app.close(); home.cleanup(); });

  assert.deepEqual(await invoke(app, 'plugin:opener|open_url', { url: 'https://example.test/check' }), { ok: true, v: null });
  await waitFor(() => existsSync(out), { what: 'the handler to run' });
  const got = Object.fromEntries(readFileSync(out, 'utf8').split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  assert.equal(got.HOME, home.home);
  for (const name of ['MALLOC_MMAP_THRESHOLD_', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LP_NUM_THREADS']) assert.equal(got[name], process.env[name], name);
});

test('relaunch ends this process and starts the program again with the same arguments', async (t) => {
  const home = makeHome();
  const bus = await startBus();
  const app = await launch({ env: home.env, bus: bus.address });
  let newPid = null;
  t.after(async () => {
    newPid ??= busOwnerPid(bus.address);
    if (newPid) try { process.kill(newPid); } catch {}
    await app.close();
    bus.stop();
    home.cleanup();
  });
  const oldPid = await waitFor(() => busOwnerPid(bus.address), { what: 'bus name owner' });
  // The answer is checked by the native units: here the process may be gone
  // before the driver has carried the answer back, so only start the call.
  await app.exec(`window.__KEVRA__.core.invoke('app_relaunch'); return true;`);
  newPid = await waitFor(() => {
    const pid = busOwnerPid(bus.address);
    return pid && pid !== oldPid ? pid : null;
  }, { what: 'the new process to own the bus name' });
  const cmdline = (pid) => execFileSync('cat', [`/proc/${pid}/cmdline`]).toString().split('\0').slice(1);
  assert.deepEqual(cmdline(newPid).filter(Boolean), ['--automation']);
  // what start-up set for the engine is not handed on: the new process starts from the user's environment
  const inherited = environOf(newPid);
  for (const name of ['MALLOC_MMAP_THRESHOLD_', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LP_NUM_THREADS']) assert.equal(inherited[name], process.env[name], name);
  await waitFor(() => !existsSync(`/proc/${oldPid}`) || /zombie|Z/.test(execFileSync('cat', [`/proc/${oldPid}/stat`]).toString().split(' ')[2]),
    { what: 'the old process to end' });
});

test('a page whose web process dies is loaded again, and one that keeps dying is left after the third time', async () => {
  // the program on its own: the driver ends its session when the page's process dies
  const home = makeHome();
  const env = { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
  const app = spawn(PROGRAM, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  for (const stream of [app.stdout, app.stderr]) stream.on('data', (chunk) => (output += chunk));
  const webProcess = () => descendantsOf(app.pid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces') && readFileSync(`/proc/${p}/maps`, 'utf8').includes('libvantoria-web-memory.so');
    } catch {
      return false;
    }
  });
  try {
    let web = await waitFor(webProcess, { what: 'the web process' });
    for (let death = 1; death <= 4; death++) {
      process.kill(web, 'SIGKILL');
      if (death === 4) break;
      // a new process takes the page up again
      const gone = web;
      web = await waitFor(() => { const p = webProcess(); return p !== gone && p; }, { timeout: 20_000, what: `a new web process after death ${death}` });
      await waitFor(() => output.split('loading it again').length - 1 === death, { what: `the program's note of death ${death}` });
    }
    // the fourth death within the minute is left: no new web process comes
    await waitFor(() => output.includes('not loading it a fourth time within a minute'), { what: "the program's note of the fourth death" });
    await new Promise((r) => setTimeout(r, 2000));
    assert.equal(webProcess(), undefined);
    assert.equal(app.exitCode, null);
  } finally {
    const ended = app.exitCode === null && app.signalCode === null ? once(app, 'exit') : null;
    app.kill();
    await ended;
    home.cleanup();
  }
});
