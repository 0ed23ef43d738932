// The bridge's page scripts (the global __KEVRA__, the opener's link clicks,
// the start-at-login functions) and the voice console page, against a fake
// page and a fake WebKit message handler.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const root = join(import.meta.dirname, '../..');
const read = (path) => readFileSync(join(root, path), 'utf8');
const KEVRA = read('src/shell/scripts/kevra.js');
const OPENER = read('src/shell/scripts/opener.js');
const AUTOSTART = read('src/shell/scripts/autostart.js');
const CONSOLE = read('src/commands/diagnostics/voice_console.html');
const KEY = '0123abcd'.repeat(8);

// Values cross the realm boundary as the bridge carries them: as JSON.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const settle = () => new Promise((r) => setImmediate(r));

// A top-level page whose message handler records each posted text and answers
// with the reply the test queues (default: ok with null).
function page({ handler = true, top = true, scripts = [KEVRA] } = {}) {
  const posted = [];
  const replies = [];
  const context = { btoa, URL };
  context.window = context;
  context.top = top ? context : {};
  if (handler) {
    context.webkit = {
      messageHandlers: {
        kevra: {
          postMessage(text) {
            posted.push(JSON.parse(text));
            const reply = replies.shift() ?? { ok: true, value: null };
            return Promise.resolve(JSON.stringify(reply));
          },
        },
      },
    };
  }
  vm.createContext(context);
  for (const script of scripts) vm.runInContext(script === KEVRA ? KEVRA.replace('@KEY@', KEY) : script, context);
  return { context, posted, replies, run: (code) => vm.runInContext(code, context) };
}

test('__KEVRA__ exists only in a top frame with the message handler, and cannot be replaced', () => {
  assert.equal(page({ handler: false }).context.__KEVRA__, undefined);
  assert.equal(page({ top: false }).context.__KEVRA__, undefined);
  const p = page();
  assert.deepEqual(Object.keys(p.context), ['btoa', 'URL', 'window', 'top', 'webkit']);  // not enumerable
  assert.equal(p.context.__KEVRA__.os.name, 'linux');
  assert.ok(Object.isFrozen(p.context.__KEVRA__) && Object.isFrozen(p.context.__KEVRA__.core));
  p.run("window.__KEVRA__ = null; window.__KEVRA_EVENT__ = null; try { delete window.__KEVRA__; } catch (e) {}");
  assert.equal(typeof p.context.__KEVRA__.core.invoke, 'function');
  assert.equal(typeof p.context.__KEVRA_EVENT__, 'function');
  // Running the script again (a second injection) keeps the first object.
  const first = p.context.__KEVRA__;
  p.run(KEVRA.replace('@KEY@', 'other'));
  assert.equal(p.context.__KEVRA__, first);
});

test('invoke posts the key, the command and the arguments, and settles from the reply', async () => {
  const p = page();
  const cases = [
    ['undefined', { key: KEY, cmd: 'a', payload: {} }],
    ['({ x: [1, "y"] })', { key: KEY, cmd: 'a', payload: { x: [1, 'y'] } }],
    ['null', { key: KEY, cmd: 'a', payload: null }],
    ['new Uint8Array([0, 1, 2, 250]).buffer', { key: KEY, cmd: 'a', bytes: 'AAEC+g==' }],
    ['new Uint8Array([9, 0, 1, 2, 9]).subarray(1, 4)', { key: KEY, cmd: 'a', bytes: 'AAEC' }],
  ];
  for (const [args, message] of cases) {
    p.posted.length = 0;
    assert.equal(await p.run(`__KEVRA__.core.invoke('a', ${args})`), null);
    assert.deepEqual(p.posted, [message], args);
  }
  p.posted.length = 0;
  assert.deepEqual(plain(await p.run('__KEVRA__.core.invoke(42)')), null);
  assert.equal(p.posted[0].cmd, '42');

  p.replies.push({ ok: true, value: { v: 1 } }, { ok: false, value: 'refused' });
  assert.deepEqual(plain(await p.run("__KEVRA__.core.invoke('b')")), { v: 1 });
  await assert.rejects(p.run("__KEVRA__.core.invoke('c')"), (e) => e === 'refused');

  // Arguments JSON cannot carry are refused before anything is posted.
  p.posted.length = 0;
  await assert.rejects(p.run("__KEVRA__.core.invoke('d', { n: 1n })"), (e) => typeof e === 'string');
  assert.equal(p.posted.length, 0);
});

test('listen, once, unlisten and emit speak the event service', async () => {
  const p = page();
  p.run('var got = []');
  p.replies.push({ ok: true, value: 7 });
  const unlisten = await p.run("__KEVRA__.event.listen('e', function (ev) { got.push(ev); })");
  assert.deepEqual(p.posted.pop(), { key: KEY, cmd: 'plugin:event|listen', payload: { event: 'e', target: { kind: 'Any' }, handler: 1 } });

  p.run("__KEVRA_EVENT__(1, { event: 'e', id: 7, payload: 'one' }); __KEVRA_EVENT__(99, { event: 'e' })");
  assert.deepEqual(plain(p.context.got), [{ event: 'e', id: 7, payload: 'one' }]);

  await unlisten();
  assert.deepEqual(p.posted.pop(), { key: KEY, cmd: 'plugin:event|unlisten', payload: { event: 'e', eventId: 7 } });
  p.run("__KEVRA_EVENT__(1, { payload: 'late' })");
  assert.equal(p.context.got.length, 1);

  // A refused listen leaves no handler behind.
  p.replies.push({ ok: false, value: 'no' });
  await assert.rejects(p.run("__KEVRA__.event.listen('f', function () { got.push('f'); })"));
  p.run("__KEVRA_EVENT__(2, {})");
  assert.equal(p.context.got.length, 1);

  // once: the first event only, then the listener is taken off.
  p.replies.push({ ok: true, value: 8 });
  await p.run("__KEVRA__.event.once('g', function (ev) { got.push(ev.payload); }, { target: { kind: 'AnyLabel', label: 'main' } })");
  assert.deepEqual(p.posted.pop().payload, { event: 'g', target: { kind: 'AnyLabel', label: 'main' }, handler: 3 });
  p.run("__KEVRA_EVENT__(3, { payload: 'first' }); __KEVRA_EVENT__(3, { payload: 'second' })");
  await settle();
  assert.deepEqual(plain(p.context.got.slice(1)), ['first']);
  assert.deepEqual(p.posted.pop(), { key: KEY, cmd: 'plugin:event|unlisten', payload: { event: 'g', eventId: 8 } });

  await p.run("__KEVRA__.event.emit('h', { a: 1 })");
  assert.deepEqual(p.posted.pop().payload, { event: 'h', payload: { a: 1 } });
  await p.run("__KEVRA__.event.emitTo('voice-debug', 'h', 2)");
  assert.deepEqual(p.posted.pop(), {
    key: KEY, cmd: 'plugin:event|emit_to', payload: { target: { kind: 'AnyLabel', label: 'voice-debug' }, event: 'h', payload: 2 },
  });
  await p.run("__KEVRA__.event.emitTo({ kind: 'Any' }, 'h')");
  assert.deepEqual(p.posted.pop().payload, { target: { kind: 'Any' }, event: 'h' });
});

test('the start-at-login functions call their three commands', async () => {
  assert.equal(page({ handler: false, scripts: [KEVRA, AUTOSTART] }).context.__KEVRA_AUTOSTART__, undefined);
  const p = page({ scripts: [KEVRA, AUTOSTART] });
  p.replies.push({ ok: true, value: null }, { ok: true, value: null }, { ok: true, value: true });
  await p.run('__KEVRA_AUTOSTART__.enable()');
  await p.run('__KEVRA_AUTOSTART__.disable()');
  assert.equal(await p.run('__KEVRA_AUTOSTART__.isEnabled()'), true);
  assert.deepEqual(p.posted.map((m) => [m.cmd, m.payload]), [
    ['plugin:autostart|enable', {}], ['plugin:autostart|disable', {}], ['plugin:autostart|is_enabled', {}],
  ]);
  assert.ok(Object.isFrozen(p.context.__KEVRA_AUTOSTART__));
});

test('the opener takes new-window clicks on web, mail and phone links only', () => {
  // [anchor, click, opened]
  const cases = [
    [{ href: 'https://example.test/a', target: '_blank' }, {}, 'https://example.test/a'],
    [{ href: 'http://example.test/', target: '' }, { ctrlKey: true }, 'http://example.test/'],
    [{ href: 'mailto:a@example.test', target: '' }, { shiftKey: true }, 'mailto:a@example.test'],
    [{ href: 'tel:+100', target: '_blank' }, {}, 'tel:+100'],
    [{ href: 'https://example.test/', target: '' }, {}, null],  // a plain click stays in the page
    [{ href: 'javascript:alert(1)', target: '_blank' }, {}, null],
    [{ href: 'file:///etc/passwd', target: '_blank' }, {}, null],
    [{ href: 'kevra://localhost/x', target: '_blank' }, {}, null],
    [{ href: 'not a url', target: '_blank' }, {}, null],
    [{ href: '', target: '_blank' }, {}, null],
    [{ href: 'https://example.test/', target: '_blank' }, { button: 1 }, null],
    [{ href: 'https://example.test/', target: '_blank' }, { metaKey: true }, null],
    [{ href: 'https://example.test/', target: '_blank' }, { altKey: true }, null],
    [{ href: 'https://example.test/', target: '_blank' }, { defaultPrevented: true }, null],
    [null, {}, null],
  ];
  for (const [anchor, click, opened] of cases) {
    const p = page();
    const listeners = [];
    p.context.addEventListener = (type, fn) => listeners.push([type, fn]);
    p.run(OPENER);
    assert.equal(listeners.length, 1);
    assert.equal(listeners[0][0], 'click');
    const span = { nodeName: 'SPAN' };
    const a = anchor && { nodeName: 'a', ...anchor };
    let prevented = false;
    const event = {
      button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, defaultPrevented: false, ...click,
      composedPath: () => (a ? [span, a, { nodeName: 'BODY' }] : [span]),
      preventDefault: () => { prevented = true; },
    };
    listeners[0][1](event);
    const label = JSON.stringify([anchor, click]);
    if (opened) {
      assert.deepEqual(p.posted, [{ key: KEY, cmd: 'plugin:opener|open_url', payload: { url: opened } }], label);
      assert.ok(prevented, label);
    } else {
      assert.deepEqual(p.posted, [], label);
      assert.ok(!prevented, label);
    }
  }
  // Without the bridge the opener attaches nothing.
  const bare = page({ handler: false, scripts: [] });
  let attached = 0;
  bare.context.addEventListener = () => { attached++; };
  bare.run(OPENER);
  assert.equal(attached, 0);
});

// The voice console: its script against a small fake document.
function consolePage({ listen } = {}) {
  const script = CONSOLE.match(/<script>([\s\S]*)<\/script>/)[1];
  const make = (tag) => ({
    tag, children: [], className: '', listeners: {},
    set textContent(text) { this.children = text === '' ? [] : [{ text }]; },
    get textContent() { return this.children.map((c) => c.text ?? c.textContent).join(''); },
    appendChild(child) { this.children.push(child); return child; },
    addEventListener(type, fn) { this.listeners[type] = fn; },
    scrollIntoView() {},
  });
  const elements = { log: make('main'), clear: make('button') };
  const docListeners = {};
  const context = {
    document: {
      getElementById: (id) => elements[id],
      createElement: make,
      createTextNode: (text) => ({ text }),
      addEventListener: (type, fn) => { docListeners[type] = fn; },
    },
  };
  context.window = context;
  if (listen) context.__KEVRA__ = { event: { listen } };
  vm.runInNewContext(script, context);
  const rows = () => elements.log.children.map((row) => ({ className: row.className, meta: row.children[0].textContent, text: row.children[1].text }));
  return { elements, ready: () => docListeners.DOMContentLoaded(), rows };
}

test('the voice console lists the entries sent to its window, as text', async () => {
  let handler;
  const c = consolePage({ listen: (event, fn) => { assert.equal(event, 'voice-debug-entry'); handler = fn; return Promise.resolve(() => {}); } });
  c.ready();
  await settle();
  assert.equal(c.rows().length, 1);
  assert.match(c.rows()[0].meta, /^\[.+\] INFO kevra:$/);
  assert.equal(c.rows()[0].text, ' Voice debug console ready');

  handler({ payload: { level: 'error', scope: 'rtc', message: '<img src=x onerror=alert(1)>', details: { code: 5 }, at: 0 } });
  handler({ payload: 'bare' });
  handler(null);
  const [, first, second, third] = c.rows();
  assert.equal(first.className, 'entry error');
  assert.match(first.meta, / ERROR rtc:$/);
  assert.equal(first.text, ' <img src=x onerror=alert(1)>\n{\n  "code": 5\n}');
  assert.equal(second.className, 'entry info');
  assert.equal(second.text, ' "bare"');
  assert.equal(third.text, ' null');

  c.elements.clear.listeners.click();
  assert.equal(c.rows().length, 0);
});

test('the voice console says so when it cannot listen', async () => {
  for (const listen of [undefined, () => Promise.reject(new Error('refused'))]) {
    const c = consolePage({ listen });
    c.ready();
    await settle();
    const rows = c.rows();
    assert.equal(rows.length, 2);
    assert.equal(rows[0].className, 'entry warn');
    assert.match(rows[0].text, /^ Unable to attach Kevra voice debug listener\n"Error: (event service unavailable|refused)"$/);
    assert.equal(rows[1].text, ' Voice debug console ready');
  }
});
