// Speed of the member list in Chromium against the local test service, on a
// realm of 10,000 members (5,000 online, 20 hoisted roles with flowing and
// other styles, activities with elapsed times):
//  - open the list: the click until the next frame with rows drawn, ten times (budget: 100 ms at p99);
//  - scroll it end to end (budget: no long task over 50 ms);
//  - a burst of 50 full "presence:update" lists in one second (budget: no long task over 50 ms, at most one
//    list render per frame);
//  - the heap after each of ten opens, collected first (budget: flat).
// The page is driven over the DevTools protocol without the network domain (see cdp.mjs): with it, Chromium copies
// each 2 MB presence list into a protocol event on the page's main thread, which the burst would count as the page's.
// Reports figures; asserts nothing. Makes its own test build of the client, or uses the one in VANTORIA_E2E_DIST
// (built against a central server at 127.0.0.1:4100):
//   unshare -n bash -c 'ip link set lo up && node bench/members.bench.mjs'
// --trace FILE: writes a Chromium performance trace of the burst (for the performance panel or a script).
import { writeFileSync } from 'node:fs';
import { launchPage } from './cdp.mjs';
import { pct, startBenchSite } from './site.mjs';

const MEMBERS = 10_000;
const ONLINE = 5_000;
const ROLES = 20;
const max = (xs) => (xs.length ? Math.max(...xs) : 0);
const longs = (tasks) => `${tasks.filter((t) => t > 50).length} long tasks over 50 ms, longest ${max(tasks).toFixed(0)} ms`;

const STYLES = [
  { roleStyleType: 'rgb_flow', roleStyleColors: '["#ff0000","#00ff00","#0000ff"]' },
  { roleStyleType: 'gradient', roleStyleColors: '["#ff8800","#8800ff"]' },
  { roleStyleType: 'glow', roleStyleColors: null },
  { roleStyleType: 'solid', roleStyleColors: null },
];
const ACTIVITIES = [
  ['Playing', 'Chess'],
  ['Listening', 'Rain sounds'],
  ['Watching', 'A long film'],
  ['Custom', 'Baking bread'],
];

function seedMembers(now) {
  return Array.from({ length: MEMBERS }, (_, i) => {
    const role = i % (ROLES + 5); // five in every 25 hold no hoisted role
    const hoisted = role < ROLES;
    const [activityType, activityText] = ACTIVITIES[i % ACTIVITIES.length];
    return {
      username: `member${String(i).padStart(5, '0')}`,
      displayName: i % 3 === 0 ? `Member ${i}` : null,
      ...(hoisted
        ? { roleName: `Role ${role}`, roleHoist: true, rolePosition: role + 1, roleColor: `hsl(${role * 18}, 70%, 60%)`, roleIcon: role % 4 === 0 ? '⭐' : null, ...STYLES[role % STYLES.length] }
        : {}),
      ...(i < ONLINE
        ? { presence: { status: i % 7 === 0 ? 'away' : 'online', activityType, activityText, activityStartedAt: now - 60 - i * 13, clients: i % 5 === 0 ? ['mobile'] : ['desktop'] } }
        : {}),
    };
  });
}

/** Starts a trace of the page's timeline and JavaScript samples; answers a function that stops it and answers its events. */
async function startTrace(page) {
  const events = [];
  page.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  await page.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'v8.execute', 'disabled-by-default-v8.cpu_profiler', 'blink', 'toplevel', 'loading', 'disabled-by-default-devtools.timeline.frame'] },
  });
  return async () => {
    const done = page.once('Tracing.tracingComplete');
    await page.send('Tracing.end');
    await done;
    return events;
  };
}

async function main() {
  const traceFile = process.argv.includes('--trace') ? process.argv[process.argv.indexOf('--trace') + 1] : null;
  const site = await startBenchSite({ name: 'members', testHooks: true, dist: process.env.VANTORIA_E2E_DIST || null, playwright: false });
  const { url, realm } = site;
  const page = await launchPage({ width: 1280, height: 900 });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  try {
    await realm.seed({ members: seedMembers(Math.floor(Date.now() / 1000)) });
    const token = await realm.token({ username: 'owner' });
    const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };

    await page.send('Performance.enable');
    await page.send('Runtime.enable');
    page.on('Runtime.exceptionThrown', ({ exceptionDetails }) => console.error('page error:', exceptionDetails.exception?.description ?? exceptionDetails.text));
    const init = (value) => {
      localStorage.setItem('vantoria_session', value);
      window.__longTasks = [];
      // the lists received (socket frames over 1 MB): the burst is over once all have come
      window.__bigFrames = 0;
      const Socket = window.WebSocket;
      window.WebSocket = class extends Socket {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (e) => {
            if (typeof e.data !== 'string' || e.data.length <= 1_000_000) return;
            window.__bigFrames += 1;
            window.__lastBigFrame = performance.now();
          });
        }
      };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: 'longtask', buffered: true });
    };
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: `(${init})(${JSON.stringify(JSON.stringify(session))})` });
    await page.goto(url);
    const present = (id) => page.waitFor((testId) => document.querySelector(`[data-testid="${testId}"]`) !== null, id, 60_000);
    const gone = (id) => page.waitFor((testId) => document.querySelector(`[data-testid="${testId}"]`) === null, id);
    await present('main-layout');
    // Long tasks are reported some time after they end (a task of the collection forced after the last open came up
    // in the scroll's figures): each phase counts the tasks that began after its start, once they have been reported.
    const mark = () => page.evaluate(() => performance.now());
    const takeTasks = (from = 0) =>
      page.evaluate(async (t0) => {
        await new Promise((r) => setTimeout(r, 250));
        return window.__longTasks.splice(0).filter((t) => t.start >= t0).map((t) => t.duration);
      }, from);
    // the desktop layout toggles the list with its key binding (Ctrl+U)
    const toggleKey = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'u', code: 'KeyU', ctrlKey: true, bubbles: true }));

    // the member list is open on a wide window: wait for the realm's members and presence
    await present('member-list-panel');
    // all members listed (offline until the presence list comes): the list is as tall as 10,000 rows
    await page.waitFor((n) => (document.querySelector('[data-testid="member-list-scroller"]')?.scrollHeight ?? 0) > n * 44, MEMBERS, 60_000);
    // the presence list, sent until the list shows the hoisted groups first (the socket may still be connecting)
    for (let i = 0; i < 60; i++) {
      await realm.presence({});
      const first = await page.waitFor(() => document.querySelector('[data-testid="member-group-header"]')?.textContent);
      if (first.startsWith('Role ')) break;
      await sleep(500);
    }

    // open the list ten times: click until the next frame with rows, and the heap after each (collected)
    const opens = [];
    const heaps = [];
    for (let i = 0; i < 10; i++) {
      await page.evaluate(toggleKey);
      await gone('member-list-panel');
      await takeTasks();
      opens.push(
        await page.evaluate(
          () =>
            new Promise((done) => {
              const t0 = performance.now();
              const check = () => {
                if (document.querySelector('[data-testid="member-row"]')) requestAnimationFrame(() => done(performance.now() - t0));
                else requestAnimationFrame(check);
              };
              window.dispatchEvent(new KeyboardEvent('keydown', { key: 'u', code: 'KeyU', ctrlKey: true, bubbles: true }));
              requestAnimationFrame(check);
            }),
        ),
      );
      await page.send('HeapProfiler.collectGarbage');
      const metrics = (await page.send('Performance.getMetrics')).metrics;
      heaps.push(metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1048576);
    }
    const openTasks = await takeTasks();

    // scroll end to end, one step per frame
    await takeTasks();
    const scrollFrom = await mark();
    const scroll = await page.evaluate(
      () =>
        new Promise((done) => {
          const el = document.querySelector('[data-testid="member-list-scroller"]');
          el.scrollTop = 0;
          const gaps = [];
          let last = performance.now();
          const t0 = last;
          const step = () => {
            const t = performance.now();
            gaps.push(t - last);
            last = t;
            if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) return done({ ms: t - t0, frames: gaps.length, worstFrame: Math.max(...gaps), height: el.scrollHeight });
            el.scrollTop += 600;
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
    const scrollTasks = await takeTasks(scrollFrom);

    // a burst of 50 full lists in one second: list commits per frame, from the rows container's mutations
    await page.evaluate(() => {
      const el = document.querySelector('[data-testid="member-list-scroller"]');
      el.scrollTop = 0;
      window.__burst = { frames: [], current: 0, running: true };
      // the shared clock's ticks change only the elapsed times: those are not list commits
      const inElapsed = (n) => (n.nodeType === 1 ? n : n.parentElement)?.closest('[data-testid="presence-elapsed"]');
      const obs = new MutationObserver((records) => {
        if (records.some((r) => !inElapsed(r.target))) window.__burst.current += 1;
      });
      obs.observe(el, { childList: true, subtree: true, attributes: true, characterData: true });
      const frame = () => {
        window.__burst.frames.push(window.__burst.current);
        window.__burst.current = 0;
        if (window.__burst.running) requestAnimationFrame(frame);
        else obs.disconnect();
      };
      requestAnimationFrame(frame);
    });
    await takeTasks();
    const trace = traceFile ? await startTrace(page) : null;
    const burstFrom = await mark();
    const framesBefore = await page.evaluate(() => window.__bigFrames);
    await realm.presence({ send: false, burst: { count: 50, intervalMs: 20 } });
    // every list in (they come over about a second, later when the machine is busy), then time for the last merge
    await sleep(2_000);
    await page.waitFor((n) => window.__bigFrames >= n, framesBefore + 50, 20_000).catch(() => {});
    const received = (await page.evaluate(() => window.__bigFrames)) - framesBefore;
    const receivedMs = (await page.evaluate(() => window.__lastBigFrame)) - burstFrom;
    await sleep(500);
    if (trace) writeFileSync(traceFile, JSON.stringify({ traceEvents: await trace() }));
    const burst = await page.evaluate(() => {
      window.__burst.running = false;
      return window.__burst.frames;
    });
    const burstTasks = await takeTasks(burstFrom);

    console.log(`member list, ${MEMBERS.toLocaleString('en')} members (${ONLINE.toLocaleString('en')} online, ${ROLES} hoisted roles):`);
    console.log(`  open to first drawn frame (10 opens): median ${pct(opens, 50).toFixed(1)} ms, p99 ${pct(opens, 99).toFixed(1)} ms (budget 100 ms); ${longs(openTasks)}`);
    console.log(`  scroll end to end (${scroll.height} px in ${scroll.frames} frames, ${scroll.ms.toFixed(0)} ms): worst frame ${scroll.worstFrame.toFixed(1)} ms; ${longs(scrollTasks)} (budget: none)`);
    console.log(`  burst of 50 full presence lists in 1 s: most list commits in one frame ${max(burst)} (budget 1), frames with a commit ${burst.filter((n) => n > 0).length}; ${longs(burstTasks)} (budget: none); ${received} lists received, the last ${(receivedMs / 1000).toFixed(1)} s after the burst began`);
    console.log(`  heap after each open, collected (MB): ${heaps.map((h) => h.toFixed(1)).join(', ')}; first to last ${(heaps.at(-1) - heaps[0]).toFixed(1)} MB`);
  } finally {
    await page.close();
    await site.close();
  }
}

await main();
