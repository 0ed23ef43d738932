// A page in Chromium driven over the DevTools protocol with nothing enabled
// but what the benchmark asks for. Playwright always turns on the network
// domain, and with it Chromium copies every WebSocket frame into a protocol
// event on the page's main thread (about 20 ms per 2 MB frame): a benchmark of
// large socket frames would count that copy as the page's own work.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** What Chromium is started with (the same kind of switches a Playwright launch adds for a quiet, unthrottled page). */
const SWITCHES = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding',
  '--disable-ipc-flooding-protection',
  '--disable-hang-monitor',
  '--disable-field-trial-config',
  '--disable-component-update',
  '--disable-extensions',
  '--disable-sync',
  '--disable-dev-shm-usage',
  '--disable-quic',
  '--no-first-run',
  '--no-default-browser-check',
  '--hide-scrollbars',
  '--mute-audio',
  '--force-color-profile=srgb',
];

/**
 * Starts Chromium with one blank page; answers the page's session: `send(method, params)`, `on(event, handler)`,
 * `evaluate(fn, arg)` (a function run in the page with one JSON argument, awaited, its value answered),
 * `waitFor(fn, arg, timeoutMs)` (until `fn(arg)` is truthy), `goto(url)` and `close()`.
 */
export async function launchPage({ width = 1280, height = 900 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'vantoria-bench-cdp-'));
  const proc = spawn(process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', [...SWITCHES, '--remote-debugging-pipe', `--user-data-dir=${profile}`, `--window-size=${width},${height}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  let nextId = 0;
  const pending = new Map();
  const handlers = new Map();
  let buffer = '';
  proc.stdio[4].setEncoding('utf8');
  proc.stdio[4].on('data', (chunk) => {
    buffer += chunk;
    for (let end = buffer.indexOf('\0'); end >= 0; end = buffer.indexOf('\0')) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const waiting = message.id !== undefined && pending.get(message.id);
      if (waiting) {
        pending.delete(message.id);
        if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
        else waiting.resolve(message.result);
      } else if (message.method) {
        for (const handler of handlers.get(message.method) ?? []) handler(message.params);
      }
    }
  });
  exited.then(() => {
    for (const waiting of pending.values()) waiting.reject(new Error(`${waiting.method}: the browser exited`));
    pending.clear();
  });
  const call = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      pending.set(id, { method, resolve, reject });
      proc.stdio[3].write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });

  const { targetId } = await call('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await call('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => call(method, params, sessionId);
  await send('Page.enable');
  await send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });

  const evaluate = async (fn, arg) => {
    const reply = await send('Runtime.evaluate', { expression: `(${fn})(${JSON.stringify(arg ?? null)})`, awaitPromise: true, returnByValue: true });
    if (reply.exceptionDetails) throw new Error(`in the page: ${reply.exceptionDetails.exception?.description ?? reply.exceptionDetails.text}`);
    return reply.result.value;
  };
  return {
    send,
    on(event, handler) {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
    },
    once(event) {
      return new Promise((resolve) => {
        const handler = (params) => {
          handlers.set(event, (handlers.get(event) ?? []).filter((h) => h !== handler));
          resolve(params);
        };
        this.on(event, handler);
      });
    },
    evaluate,
    async waitFor(fn, arg, timeoutMs = 30_000) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const value = await evaluate(fn, arg);
        if (value) return value;
        if (Date.now() > until) throw new Error(`timed out waiting for ${fn}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    async goto(url) {
      const loaded = this.once('Page.loadEventFired');
      await send('Page.navigate', { url });
      await loaded;
    },
    async close() {
      proc.kill();
      await exited;
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}
