// The program as its .deb installs it: the package (VANTORIA_DEB, made by scripts/package) unpacked into a
// throw-away root, never installed on the machine. Its files, the desktop's checkers on its desktop entry and
// metadata, and the unpacked program itself, started by its desktop entry's Exec line and under WebDriver.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { ROOT, invoke, launch, makeHome, waitFor } from '../desktop/harness.mjs';

const DEB = process.env.VANTORIA_DEB;
const APP = JSON.parse(readFileSync(join(ROOT, 'config/app.json'), 'utf8'));
const ID = APP.identifier;
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

let root;
before(() => {
  assert.ok(DEB && existsSync(DEB), `VANTORIA_DEB names the package to test (got ${DEB})`);
  root = mkdtempSync(join(tmpdir(), 'vantoria-unpacked-'));
  execFileSync('dpkg', ['-x', DEB, root]);
});
after(() => root && rmSync(root, { recursive: true, force: true }));

/** The keys of a desktop entry's main group (no escapes in our entries). */
function desktopEntry(path) {
  const lines = readFileSync(path, 'utf8').split('\n');
  assert.equal(lines[0], '[Desktop Entry]');
  return Object.fromEntries(lines.slice(1).filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

/** Runs a checker; fails with what it said. */
function check(tool, args) {
  const run = spawnSync(tool, args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `${tool} ${args.join(' ')}:\n${run.stdout}${run.stderr}`);
}

/** The folder of the program's web-process part inside the unpacked tree. */
function webPart() {
  const libs = readdirSync(join(root, 'usr/lib'), { recursive: true }).filter((p) => p.endsWith('web-extensions/libvantoria-web-memory.so'));
  assert.equal(libs.length, 1, JSON.stringify(libs));
  return join(root, 'usr/lib', libs[0]);
}

/** Some process maps the unpacked web-process part: it can only be a web process of the unpacked program. */
function processMapping(file) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (readFileSync(`/proc/${pid}/maps`, 'utf8').includes(file)) return { pid, comm: readFileSync(`/proc/${pid}/comm`, 'utf8').trim() };
    } catch {}
  }
  return null;
}

const entryPath = () => join(root, 'usr/share/applications', `${ID}.desktop`);

test('the package lays out the program, its web-process part, desktop entry, icons and metadata, and the checkers accept them', () => {
  const program = join(root, 'usr/bin/vantoria-kevra');
  accessSync(program, constants.X_OK);
  // the media service sits in the program's library folder, beside the web-process part's folder
  accessSync(join(dirname(webPart()), '..', 'vantoria-media'), constants.X_OK);
  for (const size of ICON_SIZES) {
    const png = readFileSync(join(root, 'usr/share/icons/hicolor', `${size}x${size}`, 'apps', `${ID}.png`));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `icon ${size}`);
  }
  const metainfo = join(root, 'usr/share/metainfo', `${ID}.metainfo.xml`);
  check('desktop-file-validate', [entryPath()]);
  check('appstreamcli', ['validate', '--no-net', metainfo]);

  const entry = desktopEntry(entryPath());
  assert.equal(entry.Exec, '/usr/bin/vantoria-kevra');
  assert.equal(entry.Icon, ID);
  assert.equal(entry.StartupNotify, 'true');
  assert.deepEqual(entry.Categories.split(';').filter(Boolean), ['Network', 'Chat', 'InstantMessaging']);
  const xml = readFileSync(metainfo, 'utf8');
  assert.match(xml, new RegExp(`<id>${ID}</id>`));
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${ID}.desktop</launchable>`));
  assert.match(xml, new RegExp(`<release version="${APP.version}"`));

  // what the package says of itself: its identity, and what the program needs besides the libraries it links
  const field = (name) => execFileSync('dpkg-deb', ['-f', DEB, name], { encoding: 'utf8' }).trim();
  assert.deepEqual([field('Package'), field('Version')], [APP.packageName, APP.version]);
  const depends = field('Depends').split(', ').map((d) => d.split(' ')[0]);
  for (const needed of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-bad', 'gstreamer1.0-libav', 'fonts-noto-color-emoji'])
    assert.ok(depends.includes(needed), `Depends lacks ${needed}: ${field('Depends')}`);
});

test("the desktop entry's Exec line starts the unpacked program: its window has the entry's class and its web process loads the installed part", async (t) => {
  const entry = desktopEntry(entryPath());
  // the Exec line is one absolute path; in the throw-away root it lies under the root
  assert.match(entry.Exec, /^\/\S+$/);
  const home = makeHome();
  const env = { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/vantoria-test-bus', NO_AT_BRIDGE: '1' };
  const app = spawn(join(root, entry.Exec), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  for (const stream of [app.stdout, app.stderr]) stream.on('data', (chunk) => (output = (output + chunk).slice(-4000)));
  const part = webPart();
  t.after(async () => {
    const ended = app.exitCode === null && app.signalCode === null ? once(app, 'exit') : null;
    app.kill();
    await ended;
    // its web processes go with it, so the next test sees only its own
    await waitFor(() => !processMapping(part), { what: 'the web processes of the ended program to go' });
    home.cleanup();
  });
  const web = await waitFor(() => processMapping(part), { timeout: 30000, what: `a web process with ${part} (program output: ${output})` });
  assert.match(web.comm, /^WebKitWebProces/);
  // the main window carries the class the entry names, which is how a desktop ties the window to its entry
  const windows = await waitFor(() => {
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--classname', `^${entry.StartupWMClass}$`], { encoding: 'utf8' });
    return found.stdout.trim().split('\n').filter(Boolean).filter((id) =>
      spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).stdout.trim() === 'Vantoria');
  }, { timeout: 30000, what: `a visible window "Vantoria" of class ${entry.StartupWMClass}` }).then((ids) => ids.length && ids);
  assert.ok(windows.length >= 1);
});

test('the unpacked program, started by name through PATH, serves its page, and its start-at-login entry names its file', async (t) => {
  const entry = desktopEntry(entryPath());
  const program = join(root, entry.Exec);
  const home = makeHome();
  const bin = join(root, 'usr/bin');
  const app = await launch({ env: { ...home.env, PATH: `${bin}:${process.env.PATH}` }, binary: 'vantoria-kevra' });
  t.after(async () => {
    await app.close();
    home.cleanup();
  });
  await waitFor(async () => (await app.url()).startsWith('kevra://localhost/'), { what: 'the page from the program' });
  await waitFor(() => app.exec(`return document.querySelector('#root')?.childElementCount > 0`), { what: 'the client drawn' });
  await waitFor(() => processMapping(webPart()), { what: 'the installed web-process part loaded' });

  assert.deepEqual(await invoke(app, 'plugin:autostart|enable'), { ok: true, v: null });
  const autostart = join(home.home, '.config/autostart/Vantoria.desktop');
  check('desktop-file-validate', [autostart]);
  assert.equal(desktopEntry(autostart).Exec, program);
});
