// Speed of the message road in Chromium against the local test service:
//  - opening a channel until its first page is drawn (switching between two
//    seeded channels, many times: median and p99);
//  - scrolling up through 5,000 loaded messages of mixed text (long tasks);
//  - a burst of 100 incoming messages (long tasks, and frames until the last one is drawn).
// Reports figures; asserts nothing. Needs a test build of the client:
//   node bench/channel.bench.mjs [--opens 40]
import { pct, startBenchSite } from './site.mjs';

const opens = Number(process.argv[process.argv.indexOf('--opens') + 1]) || 40;

const TEXTS = [
  'short one',
  'a longer message with **bold**, _italics_ and `code`, about the evening plans and who brings what',
  'https://example.test/some/page?x=1 look at this',
  'line one\nline two\nline three',
  '> quoted text\nand an answer below it',
  'emoji :smile: and a mention of @bob in the middle of a sentence that runs on for a while',
];

async function main() {
  const site = await startBenchSite({ name: 'web' });
  const { url, browser, realm } = site;
  try {
    await realm.seed({
      channels: [
        { id: 'general', name: 'general', type: 'text', position: 0 },
        { id: 'random', name: 'random', type: 'text', position: 1 },
      ],
    });
    await realm.messages({ channelId: 'general', count: 5000, step: 2, contents: TEXTS });
    await realm.messages({ channelId: 'random', count: 200, step: 2, contents: TEXTS });
    const token = await realm.token({ username: 'owner' });
    const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };

    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.on('crash', () => console.error('page crashed'));
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.addInitScript((value) => {
      localStorage.setItem('vantoria_session', value);
      window.__longTasks = [];
      new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__longTasks.push(e.duration); }).observe({ type: 'longtask', buffered: true });
    }, JSON.stringify(session));
    await page.goto(url);
    await page.getByTestId('main-layout').waitFor();
    await page.getByTestId('channel-row-general').waitFor();

    // Opening a channel: click a row, wait for the first page's mark.
    const openTimes = [];
    for (let i = 0; i < opens; i++) {
      const id = i % 2 ? 'general' : 'random';
      openTimes.push(await page.evaluate((channelId) => new Promise((done) => {
        const t0 = performance.now();
        const obs = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) {
            if (e.detail?.channelId === channelId && e.startTime >= t0) {
              obs.disconnect();
              requestAnimationFrame(() => done(performance.now() - t0));
            }
          }
        });
        obs.observe({ type: 'mark' });
        const row = document.querySelector(`[data-testid="channel-row-${channelId}"]`);
        (row.querySelector('button') ?? row).click();
      }), id));
    }

    // Scrolling up through 5,000 messages: page back until the beginning, then scroll through.
    await page.getByTestId('channel-row-general').click();
    await page.getByTestId('message-row').first().waitFor();
    const loadStart = Date.now();
    while (!(await page.getByText('This is the beginning of the channel.').isVisible())) {
      await page.getByTestId('message-list').evaluate((el) => el.scrollTo({ top: 0 }));
      await page.waitForTimeout(50);
      if (Date.now() - loadStart > 240_000) throw new Error('paging back did not reach the beginning');
    }
    const rowsOf = async () => Number(await page.getByTestId('message-list').getAttribute('data-count'));
    const loaded = await rowsOf();
    await page.evaluate(() => { window.__longTasks = []; });
    const scroll = await page.getByTestId('message-list').evaluate(async (el) => {
      el.scrollTo({ top: el.scrollHeight });
      const t0 = performance.now();
      for (let y = el.scrollHeight; y > 0; y -= 400) {
        el.scrollTo({ top: y });
        await new Promise((r) => requestAnimationFrame(r));
      }
      return performance.now() - t0;
    });
    const scrollTasks = await page.evaluate(() => window.__longTasks);

    // A burst of 100 incoming messages.
    await page.getByTestId('message-list').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.evaluate(() => { window.__longTasks = []; });
    const before = await rowsOf();
    await Promise.all(Array.from({ length: 100 }, (_, i) => realm.post({ channelId: 'general', content: `burst ${i + 1}`, username: 'bob' })));
    await page.getByText('burst 100', { exact: true }).waitFor();
    const burstTasks = await page.evaluate(() => window.__longTasks);
    const after = await rowsOf();

    const max = (xs) => (xs.length ? Math.max(...xs).toFixed(0) : '0');
    console.log(`channel open (${opens} switches): median ${pct(openTimes, 50).toFixed(1)} ms, p99 ${pct(openTimes, 99).toFixed(1)} ms (budget 100 ms)`);
    console.log(`scroll through ${loaded} rows in ${scroll.toFixed(0)} ms: ${scrollTasks.length} long tasks, longest ${max(scrollTasks)} ms (budget: none over 50 ms)`);
    console.log(`burst of 100: rows ${before} -> ${after}, ${burstTasks.length} long tasks, longest ${max(burstTasks)} ms (budget: none over 50 ms)`);
    // live objects only: collect garbage before reading the heap
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    console.log(`JS heap after the run (after a collection): ${(usedSize / 1048576).toFixed(1)} MB`);
  } finally {
    await site.close();
  }
}

await main();
