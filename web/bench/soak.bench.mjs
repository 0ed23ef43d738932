// A busy channel in Chromium against the local test service: another member
// posts 10,000 messages at 100 a second into the open channel, and the realm
// restarts halfway (down for a second). Reports whether every message was
// held by the list once and in order, the post-to-drawn delay of the messages
// posted while the socket was up, the post-to-held delay of those posted while
// it was down (they come with the catch-up, mostly above the view), the
// longest frame gap, disconnects other than the restart, the main thread's
// busy time per message at 1k, 5k and 10k, and the summed memory of the
// browser (idle, at the end, 30 s after leaving the channel). "Held" and
// "drawn" are defined in tests/bench/probes/soak-page.js: the list draws only
// the rows in view, so the client is built with the benchmark probe, which
// tells the page script each version of the open channel's messages. Asserts
// nothing but the messages (a hard failure when any is missing, doubled or
// out of order). Builds the client itself:
//   node bench/soak.bench.mjs [--count 10000] [--rate 100] [--no-busy]
// --no-busy: without the loop that measures the busy time (it costs memory and time itself)
// --alloc: what the page allocated during the burst, by function (sampled, collected objects included; unminified build)
// --dump: the browser's memory by allocator and process (its own memory accounting) at idle, at the end and after leaving
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { memoryDump, pssMb } from './memory.mjs';
import { startBenchSite, WEB } from './site.mjs';
import { printSelfTime, soakReport } from '../../tests/bench/soak-report.mjs';

const arg = (name, fallback) => (process.argv.includes(name) ? Number(process.argv[process.argv.indexOf(name) + 1]) : fallback);
const count = arg('--count', 10_000);
const rate = arg('--rate', 100);
const SOAK_PAGE = readFileSync(resolve(WEB, '../tests/bench/probes/soak-page.js'), 'utf8');

const dumps = process.argv.includes('--dump') ? [] : null;
const dumpNow = async (browser, when) => dumps?.push({ when, memory: await memoryDump(browser) });

async function main() {
  // the client tells the page script what its message list holds
  process.env.VITE_VANTORIA_BENCH_PROBE = '1';
  const site = await startBenchSite({ name: 'soak', buildOptions: { minify: !process.argv.includes('--profile') && !process.argv.includes('--alloc') } });
  const { url, browser, realm } = site;
  const browserPid = process.pid;
  try {
    await realm.seed({
      channels: [
        { id: 'general', name: 'general', type: 'text', position: 0 },
        { id: 'random', name: 'random', type: 'text', position: 1 },
      ],
    });
    await realm.messages({ channelId: 'general', count: 200, step: 2 });
    await realm.messages({ channelId: 'random', count: 20, step: 2 });
    const token = await realm.token({ username: 'bob' });
    const session = { token, serverUrl: realm.url, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.addInitScript((value) => localStorage.setItem('vantoria_session', value), JSON.stringify(session));
    await page.addInitScript(SOAK_PAGE);
    await page.goto(url);
    await page.getByTestId('channel-row-general').click();
    await page.getByTestId('message-row').first().waitFor();
    await page.evaluate((busy) => window.__soak.start('soak', busy), !process.argv.includes('--profile') && !process.argv.includes('--no-busy'));
    await sleep(5000);
    const idleParts = {};
    const idle = browserPid ? pssMb(browserPid, idleParts) : NaN;
    await dumpNow(browser, 'idle');
    const joinsBefore = (await realm.socketEvents('channel:join')).length;

    // --profile: where the page's time goes during the burst (self time by function)
    const profiler = process.argv.includes('--profile') ? await page.context().newCDPSession(page) : null;
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.start');
    }
    // --alloc: where the page allocates during the burst (sampled bytes by function, collected or not)
    const sampler = process.argv.includes('--alloc') ? await page.context().newCDPSession(page) : null;
    if (sampler) await sampler.send('HeapProfiler.startSampling', { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
    await realm.startPoster({ channelId: 'general', count, perSecond: rate, username: 'owner', prefix: 'soak' });
    let down = null;
    let state;
    for (;;) {
      await sleep(100);
      state = await realm.poster();
      if (!down && state.posted >= count / 2) {
        down = { from: Date.now(), to: Infinity };
        await realm.restart(1000);
      }
      if (down && down.to === Infinity && (await realm.socketEvents('channel:join')).length > joinsBefore) down.to = Date.now();
      // a short run can end before the socket is back: its down window closes with the reconnect
      if (!state.running && (!down || down.to !== Infinity || Date.now() - down.from > 60_000)) break;
    }
    // the last ones, and any catch-up
    const end = Date.now() + 20_000;
    while (Date.now() < end && (await page.evaluate(() => window.__soak.heldCount())) < count) await sleep(100);
    // the frame after the last one, so the rows it drew are stamped too
    await sleep(500);
    const endParts = {};
    const atEnd = browserPid ? pssMb(browserPid, endParts) : NaN;
    await dumpNow(browser, 'at the end');
    const endHeap = await (await page.context().newCDPSession(page)).send('Runtime.getHeapUsage');
    if (profiler) {
      const { profile } = await profiler.send('Profiler.stop');
      printSelfTime(profile, 'self time during the burst (ms)');
    }
    if (sampler) {
      const { profile } = await sampler.send('HeapProfiler.stopSampling');
      const self = new Map();
      const walk = (n, stack) => {
        const name = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
        self.set(name, (self.get(name) ?? 0) + n.selfSize);
        for (const c of n.children) walk(c, stack);
      };
      walk(profile.head, []);
      const total = [...self.values()].reduce((a, b) => a + b, 0);
      console.log(`allocated during the burst: ${(total / 1048576).toFixed(0)} MB (${(total / count / 1024).toFixed(1)} KB a message); by function (MB):`);
      for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${(v / 1048576).toFixed(1).padStart(7)} ${k}`);
    }
    const r = await page.evaluate((times) => window.__soak.result(times), state.times);
    const joins = (await realm.socketEvents('channel:join')).length - joinsBefore;
    await page.evaluate(() => window.__soak.stop());
    await page.getByTestId('channel-row-random').click();
    await sleep(30_000);
    const parts = {};
    const left = browserPid ? pssMb(browserPid, parts) : NaN;
    await dumpNow(browser, 'after leaving');
    if (dumps) console.log(`memory by allocator (MB):\n${JSON.stringify(dumps, null, 1)}`);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const report = soakReport({ engine: 'Chromium', count, rate, r, times: state.times, down, joins, memory: { idle, atEnd, left, parts, heap: usedSize / 1048576 } });
    for (const line of report.lines) console.log(line);
    const byType = (parts) => Object.entries(parts).map(([n, mb]) => `${n} ${mb.toFixed(0)}`).join(', ');
    console.log(`  by process: idle ${byType(idleParts)}; at the end ${byType(endParts)} (JS heap ${(endHeap.usedSize / 1048576).toFixed(1)} MB used of ${(endHeap.totalSize / 1048576).toFixed(1)})`);
    if (report.failed) {
      console.error('FAILED: not every message was held by the list once, in order');
      process.exitCode = 1;
    }
  } finally {
    await site.close();
  }
}

await main();
