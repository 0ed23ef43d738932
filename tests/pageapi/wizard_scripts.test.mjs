// The wizard window's diagnostics and probe scripts against a small fake page.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const dir = join(import.meta.dirname, '../../src/app/scripts');
const DIAGNOSTICS = readFileSync(join(dir, 'wizard_diagnostics.js'), 'utf8');
const PROBE = readFileSync(join(dir, 'wizard_probe.js'), 'utf8');

function element(tag, children = []) {
  return { tag, children, style: {}, textContent: '', innerHTML: '', get childElementCount() { return this.children.length; },
    appendChild(child) { this.children.push(child); return child; } };
}

// A page with window and document listeners, timers run by hand, and an
// optional #root element.
function fakePage({ root = element('div'), body = true, electron = true, search = '?standalone=screenshare-wizard' } = {}) {
  const listeners = {};
  const docListeners = {};
  const timers = [];
  const events = [];
  const logs = [];
  const documentElement = element('html');
  const page = {
    timers,
    events,
    logs,
    documentElement,
    body: body ? element('body') : null,
    root,
    fire: (name, event) => (listeners[name] ?? []).forEach((fn) => fn(event)),
    ready: () => (docListeners.DOMContentLoaded ?? []).forEach((fn) => fn({})),
  };
  const context = {
    URLSearchParams,
    CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init?.detail ?? null; } },
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    location: { href: `kevra://localhost/index.html${search}`, search },
    navigator: { userAgent: 'TestAgent/1.0' },
    console: { info: (...args) => logs.push(args) },
    document: {
      title: 'Vantoria',
      readyState: 'complete',
      body: page.body,
      documentElement,
      getElementById: (id) => (id === 'root' ? page.root : null),
      createElement: (tag) => element(tag),
      addEventListener: (name, fn) => (docListeners[name] ??= []).push(fn),
    },
    addEventListener: (name, fn) => (listeners[name] ??= []).push(fn),
    dispatchEvent: (event) => events.push(event),
  };
  context.window = context;
  if (electron) context.electron = {};
  context.__KEVRA__ = { core: {} };
  page.context = context;
  return page;
}

test('the diagnostics script marks the page and reports an empty root 4 s after the document is ready', () => {
  const page = fakePage();
  vm.runInNewContext(DIAGNOSTICS, page.context);
  assert.equal(page.context.__VANTORIA_STANDALONE__, 'screenshare-wizard');
  assert.equal(page.timers.length, 0);

  page.fire('error', { message: 'Uncaught Error: boom', filename: 'kevra://localhost/assets/index.js', lineno: 3, colno: 14 });
  page.fire('error', { message: 'Script error.' });
  page.fire('unhandledrejection', { reason: { stack: 'Error: no stack?\n  at x', message: 'm' } });
  page.fire('unhandledrejection', { reason: { message: 'only a message' } });
  page.fire('unhandledrejection', { reason: 42 });
  page.ready();
  assert.deepEqual(page.timers.map((t) => t.ms), [4000]);
  page.timers[0].fn();

  assert.equal(page.body.children.length, 1);
  const block = page.body.children[0];
  assert.equal(block.tag, 'pre');
  assert.equal(block.textContent, [
    'Vantoria Screen Share Wizard failed to render.',
    '',
    'href: kevra://localhost/index.html?standalone=screenshare-wizard',
    'standalone: screenshare-wizard',
    'readyState: complete',
    'window.electron present: true',
    'window.__KEVRA__ present: true',
    '#root childCount: 0',
    'userAgent: TestAgent/1.0',
    '',
    'captured errors (5):',
    'error: Uncaught Error: boom @ kevra://localhost/assets/index.js:3:14',
    'error: Script error. @ ::',
    'unhandledrejection: Error: no stack?\n  at x',
    'unhandledrejection: only a message',
    'unhandledrejection: 42',
  ].join('\n'));
  const css = block.style.cssText;
  for (const rule of ['white-space:pre-wrap', 'font:12px/1.6 monospace', 'color:#f2f3f5', 'background:#1e1f22',
    'padding:20px', 'margin:0', 'position:fixed', 'top:0', 'right:0', 'bottom:0', 'left:0', 'overflow:auto',
    'z-index:2147483647']) assert.ok(css.split(';').includes(rule), rule);
});

test('a rendered root shows nothing; a missing root and body are reported on the document element', () => {
  const rendered = fakePage({ root: element('div', [element('main')]) });
  vm.runInNewContext(DIAGNOSTICS, rendered.context);
  rendered.ready();
  rendered.timers[0].fn();
  assert.equal(rendered.body.children.length, 0);

  const bare = fakePage({ root: null, body: false, electron: false, search: '' });
  vm.runInNewContext(DIAGNOSTICS, bare.context);
  bare.ready();
  bare.timers[0].fn();
  const text = bare.documentElement.children[0].textContent.split('\n');
  assert.equal(text[3], 'standalone: null');
  assert.equal(text[5], 'window.electron present: false');
  assert.equal(text[7], '#root childCount: (no #root element)');
  assert.deepEqual(text.slice(-2), ['captured errors (0):', '(none captured \u2014 the bundle likely never executed)']);
});

test('the probe dispatches its event and logs the page', () => {
  const root = element('div');
  root.textContent = 'x'.repeat(300);
  root.innerHTML = '<p>' + 'y'.repeat(300) + '</p>';
  const page = fakePage({ root });
  vm.runInNewContext(PROBE, page.context);
  assert.deepEqual(page.events.map((e) => [e.type, e.detail]), [['vantoria:wizard-debug-probe', null]]);
  assert.equal(page.logs.length, 1);
  const [tag, info] = page.logs[0];
  assert.equal(tag, '[screenshare-wizard]');
  assert.deepEqual({ ...info }, {
    href: 'kevra://localhost/index.html?standalone=screenshare-wizard',
    title: 'Vantoria',
    standalone: 'screenshare-wizard',
    rootText: 'x'.repeat(200),
    rootHtml: ('<p>' + 'y'.repeat(300)).slice(0, 200),
  });

  const empty = fakePage({ root: null, search: '' });
  vm.runInNewContext(PROBE, empty.context);
  assert.deepEqual({ ...empty.logs[0][1] }, {
    href: 'kevra://localhost/index.html', title: 'Vantoria', standalone: null, rootText: null, rootHtml: null,
  });
});
