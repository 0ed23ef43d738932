// What the program itself draws around the page: the main window's first
// frames, and the page's alert, confirm and prompt in dialogs of its own.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ROOT, launch, makeHome, waitFor } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');

/** The viewable top-level windows: {id, transientFor, title}. */
const windows = () =>
  execFileSync('python3', [X11, 'windows'])
    .toString()
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [id, transientFor, ...title] = line.split('\t');
      return { id, transientFor, title: title.join('\t') };
    });

/** A colour variable of the stylesheet's rule for theme `theme`. */
function themeColour(theme, key) {
  const css = readFileSync(join(ROOT, 'web/src/themes/themes.css'), 'utf8');
  const rule = css.match(new RegExp(`html\\[data-theme="${theme}"\\]\\s*\\{([^}]*)\\}`))[1];
  return rule.match(new RegExp(`--color-${key}:\\s*(#[0-9a-f]{6});`, 'i'))[1].toLowerCase();
}

test('start: the main window shows the theme background from its first frame, never a light one', async (t) => {
  const home = makeHome();
  // the grabbing starts before the program does and waits for its window
  const grabber = spawn('python3', [X11, 'frames', 'Vantoria', '5'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  grabber.stdout.on('data', (d) => (out += d));
  grabber.stderr.on('data', (d) => (err += d));
  const grabbed = new Promise((resolve) => grabber.once('exit', resolve));
  const app = await launch({ env: home.env });
  t.after(async () => {
    grabber.kill();
    await app.close();
    home.cleanup();
  });
  assert.equal(await grabbed, 0, err);

  const frames = out.trim().split('\n').map((line) => JSON.parse(line));
  assert.ok(frames.length >= 10, `only ${frames.length} frames grabbed`);
  // A window just mapped shows the screen's black until it first draws (no window manager, no compositor);
  // its first drawing, before the page has drawn anything, is the colour the page's body will have.
  const drawn = frames.filter((f) => f.colour !== '#000000');
  assert.ok(drawn.length > 0, 'the window never drew');
  assert.equal(drawn[0].colour, themeColour('dark-zib', 'bg-chat'), JSON.stringify(frames.slice(0, 8)));
  const light = frames.filter((f) => f.light > 0.05);
  assert.deepEqual(light, [], 'frames with a light background');
});

// Each step presses a key or types a text into the dialog.
const SCRIPT_DIALOGS = [
  { name: 'alert, OK', call: `alert('The call failed.')`, steps: ['key Return'], expected: null },
  { name: 'confirm, OK', call: `confirm('Leave the call?')`, steps: ['key Return'], expected: true },
  { name: 'confirm, Escape', call: `confirm('Leave the call?')`, steps: ['key Escape'], expected: false },
  // the default text starts selected: typing replaces it, End keeps it
  { name: 'prompt, typed over', call: `prompt('Your name', 'Ana')`, steps: ['type Bea', 'key Return'], expected: 'Bea' },
  { name: 'prompt, added to', call: `prompt('Your name', 'Ana')`, steps: ['key End', 'type  Lima', 'key Return'], expected: 'Ana Lima' },
  { name: 'prompt, Escape', call: `prompt('Your name', 'Ana')`, steps: ['type x', 'key Escape'], expected: null },
];

test('alert, confirm and prompt: a modal dialog titled as the window, answered from the keyboard', async (t) => {
  const home = makeHome();
  const app = await launch({ env: home.env });
  t.after(async () => {
    await app.close();
    home.cleanup();
  });
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  const [main] = windows().filter((w) => w.title === 'Vantoria');
  assert.ok(main, 'the main window is up');

  for (const c of SCRIPT_DIALOGS) {
    // the call blocks the page until the dialog is answered: it runs after this script has returned
    await app.exec(`delete window.__answer; setTimeout(() => { window.__answer = { v: ${c.call} ?? null }; }, 0); return true;`);
    const dialog = await waitFor(() => windows().find((w) => w.transientFor === main.id), { what: `the dialog of ${c.name}` });
    assert.equal(dialog.title, 'Vantoria', c.name);
    assert.deepEqual(windows().filter((w) => /JavaScript|kevra:/.test(w.title)), [], c.name);

    execFileSync('xdotool', ['windowfocus', '--sync', dialog.id]);
    for (const step of c.steps) {
      const [, kind, arg] = step.match(/^(key|type) (.*)$/);
      execFileSync('xdotool', kind === 'key' ? ['key', arg] : ['type', '--delay', '20', arg]);
    }
    await waitFor(() => !windows().some((w) => w.id === dialog.id), { what: `the dialog of ${c.name} to close` });
    const answer = await waitFor(() => app.exec(`return window.__answer ?? false`), { what: `the answer of ${c.name}` });
    assert.deepEqual(answer, { v: c.expected }, c.name);
  }
});
