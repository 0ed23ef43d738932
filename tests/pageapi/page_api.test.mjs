// The page API script against a fake __KEVRA__: member order, the exact
// argument object of every member, and the listener rules.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const SCRIPT = readFileSync(join(import.meta.dirname, '../../src/app/scripts/page_api.js'), 'utf8');

// [member, kind, native name or event, argument key], from the table of page
// commands shared with the native units and the browser tests' stub. Kinds:
// none, orNull, bool, same (the parameter unchanged), overlay, local, listen,
// listenAudio (payload normalised).
const FIXTURE = JSON.parse(readFileSync(join(import.meta.dirname, '../fixtures/page_commands.json'), 'utf8'));
const TABLE = FIXTURE.members.map((m) => [m.member, m.page, m.command ?? m.event, m.key]);

// A page with a fake shell object: every invoke and listen is recorded; each
// listen answers a promise the test settles itself.
function page({ electron, kevra = true } = {}) {
  const calls = [];
  const listens = [];
  const fake = {
    core: {
      invoke(...args) {
        const answer = Promise.resolve({ answerOf: args[0] });
        calls.push({ args, answer });
        return answer;
      },
    },
    event: {
      listen(event, handler) {
        const entry = { event, handler, unlistened: 0 };
        entry.promise = new Promise((resolve, reject) => {
          entry.resolve = (fn) => resolve(fn ?? (() => { entry.unlistened++; }));
          entry.reject = reject;
        });
        listens.push(entry);
        return entry.promise;
      },
    },
  };
  const context = { atob };
  context.window = context;
  if (kevra) context.__KEVRA__ = fake;
  if (electron !== undefined) context.electron = electron;
  const before = Object.keys(context);
  vm.runInNewContext(SCRIPT, context);
  return { context, electron: context.electron, calls, listens, before };
}

const settle = () => new Promise((r) => setImmediate(r));
// How the shell carries the argument object: as JSON.
const carried = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

test('window.electron holds the 61 members in order and adds no other global', () => {
  const p = page();
  assert.deepEqual(Object.keys(p.electron), TABLE.map(([name]) => name));
  assert.equal(Object.keys(p.electron).length, 61);
  assert.deepEqual(Object.keys(p.context), [...p.before, 'electron']);
  for (const [name] of TABLE) assert.equal(typeof p.electron[name], 'function', name);
  assert.equal(Object.isFrozen(p.electron), false);
});

test('every command member sends exactly its argument object and returns the invoke promise untouched', () => {
  const obj = { a: 1 };
  // Parameter -> expected value under the key, as the shell carries it.
  const cases = {
    orNull: [[undefined, null], [null, null], [0, 0], [false, false], ['', ''], [obj, obj], ['id-1', 'id-1']],
    bool: [[undefined, false], ['false', true], [1, true], [0, false], ['', false], [null, false], [obj, true]],
    same: [[undefined, undefined], [null, null], ['stable', 'stable'], ['  padded ', '  padded '], [0, 0]],
  };
  for (const [name, kind, command, key] of TABLE) {
    if (!['none', 'orNull', 'bool', 'same'].includes(kind)) continue;
    if (kind === 'none') {
      const p = page();
      const result = p.electron[name]('ignored', 2);
      assert.equal(p.calls.length, 1, name);
      assert.deepEqual(p.calls[0].args, [command, undefined], name);
      assert.equal(result, p.calls[0].answer, name);
      continue;
    }
    for (const [param, expected] of cases[kind]) {
      const p = page();
      const result = p.electron[name](param);
      assert.equal(p.calls.length, 1, name);
      const [cmd, args] = p.calls[0].args;
      assert.equal(cmd, command, name);
      assert.deepEqual(Object.keys(args), [key], `${name}: exactly one key`);
      assert.deepEqual(carried(args), expected === undefined ? {} : { [key]: carried(expected) }, `${name}(${String(param)})`);
      if (expected === obj) assert.equal(args[key], obj, `${name} passes the object itself`);
      assert.equal(result, p.calls[0].answer, name);
    }
  }
});

test('obsOverlaySetEnabled sends enabled as a boolean and the port or null', () => {
  const sent = (...params) => {
    const p = page();
    p.electron.obsOverlaySetEnabled(...params);
    assert.equal(p.calls[0].args[0], 'obs_overlay_set_enabled');
    return p.calls[0].args[1];
  };
  assert.deepEqual({ ...sent(true) }, { enabled: true, port: null });
  assert.deepEqual({ ...sent(true, 0) }, { enabled: true, port: 0 });
  assert.deepEqual({ ...sent('yes', 7070) }, { enabled: true, port: 7070 });
  assert.deepEqual({ ...sent(undefined, null) }, { enabled: false, port: null });
});

test('captureTestDebugEnabled answers true at once without native code', () => {
  const p = page();
  assert.equal(p.electron.captureTestDebugEnabled(), true);
  assert.equal(p.calls.length, 0);
});

test('an existing window.electron is left untouched', () => {
  const mine = { mine: true };
  const p = page({ electron: mine });
  assert.equal(p.electron, mine);
  assert.deepEqual(Object.keys(mine), ['mine']);
  assert.equal(page({ electron: 'set by someone' }).electron, 'set by someone');
  // A falsy value is not an object to keep.
  assert.equal(Object.keys(page({ electron: null }).electron).length, 61);
});

test('without the shell object a member throws at once', () => {
  const p = page({ kevra: false });
  assert.throws(() => p.electron.getAppVersion(), { name: 'TypeError' });
  assert.throws(() => p.electron.onWindowFullscreenChanged(() => {}), { name: 'TypeError' });
  assert.equal(p.electron.captureTestDebugEnabled(), true);
});

test('every listener member subscribes its event and hands the callback the payload only', async () => {
  for (const [name, kind, event] of TABLE) {
    if (kind !== 'listen' && kind !== 'listenAudio') continue;
    const p = page();
    const got = [];
    const unsubscribe = p.electron[name]((...args) => { got.push(args); return 'ignored'; });
    assert.equal(typeof unsubscribe, 'function');
    assert.equal(p.listens.length, 1, name);
    assert.equal(p.listens[0].event, event, name);
    const payload = { state: 'x' };
    p.listens[0].handler({ event, id: 1, payload });
    p.listens[0].handler({ event, id: 2, payload: false });
    assert.deepEqual(got, [[payload], [false]], name);
    assert.equal(got[0][0], payload, `${name} passes the payload object itself`);
  }
});

test('a callback that is not a function subscribes nothing', () => {
  const p = page();
  for (const bad of [null, undefined, 'fn', {}]) {
    const unsubscribe = p.electron.onWindowFullscreenChanged(bad);
    assert.equal(typeof unsubscribe, 'function');
    assert.equal(unsubscribe(), undefined);
  }
  assert.equal(p.listens.length, 0);
});

test('unsubscribe waits for the registration and calls unlisten each time it is called', async () => {
  const p = page();
  const unsubscribe = p.electron.onScreenshareFirewallRuleStatus(() => {});
  const entry = p.listens[0];
  unsubscribe(); // before the registration completed
  await settle();
  assert.equal(entry.unlistened, 0);
  entry.resolve();
  await settle();
  assert.equal(entry.unlistened, 1);
  unsubscribe();
  await settle();
  assert.equal(entry.unlistened, 2);
});

// The test runner fails a test on any unhandled rejection, so these pass only
// when the unsubscribe path swallows every failure.
test('failures are swallowed on the unsubscribe path only', async () => {
  const p = page();
  // Rejected registration, then unsubscribe.
  const un1 = p.electron.onUpdateStatus(() => {});
  p.listens[0].reject(new Error('listen refused'));
  un1();
  // An unlisten that throws, and one whose promise rejects.
  const un2 = p.electron.onGameActivityState(() => {});
  p.listens[1].resolve(() => { throw new Error('unlisten threw'); });
  un2();
  const un3 = p.electron.onAppAudioCaptureStatus(() => {});
  p.listens[2].resolve(() => Promise.reject(new Error('unlisten rejected')));
  un3();
  await settle();
  await settle();

  // Nothing handles a registration that is never unsubscribed: its failure
  // stays the page's unhandled rejection.
  p.electron.onNativeWhipPublisherStatus(() => {});
  const entry = p.listens[3];
  let handlers = 0;
  const then = entry.promise.then;
  entry.promise.then = function (...args) { handlers++; return then.apply(this, args); };
  entry.promise.catch = function (...args) { handlers++; return then.call(this, undefined, ...args); };
  await settle();
  assert.equal(handlers, 0);
  entry.resolve();
});

test('app audio data gets its chunk decoded from chunkBase64', () => {
  const p = page();
  const got = [];
  p.electron.onAppAudioCaptureData((payload) => got.push(payload));
  const deliver = (payload) => p.listens[0].handler({ event: 'app-audio-capture-data', id: 1, payload });

  const raw = { captureId: 'c1', chunkBase64: 'AAAA', sampleRate: 48000 };
  deliver(raw);
  const out = got.pop();
  assert.notEqual(out, raw);
  assert.deepEqual(Object.keys(out), ['captureId', 'chunkBase64', 'sampleRate', 'chunk']);
  assert.equal(Object.prototype.toString.call(out.chunk), '[object ArrayBuffer]');
  assert.deepEqual([...new Uint8Array(out.chunk)], [0, 0, 0]);
  assert.equal(raw.chunk, undefined);

  const decoded = { chunkBase64: 'AAAA', chunk: 'already' };
  deliver(decoded);
  assert.equal(got.pop(), decoded);
  const noBase64 = { chunkBase64: '', captureId: 'c2' };
  deliver(noBase64);
  assert.equal(got.pop(), noBase64);
  for (const plain of [null, 0, 'text', undefined]) {
    deliver(plain);
    assert.equal(got.pop(), plain);
  }
  deliver({ chunkBase64: 'AQID' });
  assert.deepEqual([...new Uint8Array(got.pop().chunk)], [1, 2, 3]);

  // Text the decoder refuses: this event's callback is not called, later ones are.
  assert.throws(() => deliver({ chunkBase64: '***' }));
  assert.equal(got.length, 0);
  deliver({ chunkBase64: 'AA==' });
  assert.deepEqual([...new Uint8Array(got.pop().chunk)], [0]);
});

test('the script invokes exactly the commands of the shared table, each once', () => {
  const invoked = [...SCRIPT.matchAll(/invoke\('([a-z_]+)'/g)].map((m) => m[1]);
  const commands = FIXTURE.members.filter((m) => m.command).map((m) => m.command);
  assert.equal(new Set(invoked).size, invoked.length);
  assert.deepEqual([...invoked].sort(), [...commands].sort());
  assert.equal(commands.length, 51);
});
