// Screen share start to the viewer's first frame against the real media
// server, in a private network namespace with loopback alone (scripts/bench
// runs it under `unshare -n`): the client shares in a voice channel where a
// bare livekit-client page watches (the client's stream view comes later);
// the sharer starts a browser share (Chromium's fake display capture) 20
// times, each from the start call to the first frame shown at the viewer; then,
// during one long share, the long tasks of the sharer's page (the 2 s sender
// monitor and the 5 s capture probe run there), and which of them overlap a
// tick (the test build measures each tick as "vantoria:share-monitor-tick" or
// "vantoria:share-probe-tick"); last, the CPU time of the sharer's browser
// during a 1080p60 share with the monitors on, on but holding their changes
// (the share stays at what was published, so the monitoring alone is
// weighed), and off, in alternating runs (the test build's
// `__vantoriaShareMonitors`). Viewer and sharer run in
// browsers of their own, so the sharer's CPU is its browser's processes
// alone. Needs the test build (web/build-e2e/dist, or VANTORIA_E2E_DIST).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { assertLoopbackOnly, launchChromium, mediaTokenFor, serveBarePage } from '../../tests/media/harness.mjs';
import { startService } from '../../tests/service/server.mjs';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startServer } from '../e2e/serve-dist.mjs';
import { BARE_VIEWER } from './bareViewer.mjs';

const SHARES = Number(process.env.SHARES ?? 20);
const HOLD_MS = Number(process.env.SHARE_HOLD_MS ?? 12_000);
const CPU_RUNS = Number(process.env.CPU_RUNS ?? 4);
const CPU_HOLD_MS = Number(process.env.CPU_HOLD_MS ?? 10_000);
const CPU_SETTLE_MS = 3_000;
const dist = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));

const pct = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

async function openClient(browser, siteUrl, realm, realmUrl, username, id, settings = {}) {
  const token = await realm.token({ username });
  const session = { token, serverUrl: realmUrl, user: { id, username, accountType: 'local', permissions: 0, role: id === 1 ? 'owner' : 'member', isOwner: id === 1 } };
  const context = await browser.newContext();
  await context.addInitScript(
    ([s, settings]) => {
      localStorage.setItem('vantoria_session', s);
      localStorage.setItem('vantoria.settings', settings);
    },
    [JSON.stringify(session), JSON.stringify({ screenshareWizardCompletedAt: 1, ...settings })],
  );
  const page = await context.newPage();
  const before = (await realm.socketEvents('voice:rooms:get')).length;
  await page.goto(siteUrl);
  await page.getByTestId('main-layout').waitFor();
  for (let t = 0; (await realm.socketEvents('voice:rooms:get')).length === before; t++) {
    if (t > 400) throw new Error('the realm socket did not connect');
    await new Promise((r) => setTimeout(r, 25));
  }
  await page.evaluate(() => void window.__vantoriaVoiceTest.join('lounge'));
  await page.waitForFunction(() => window.__vantoriaVoiceTest.state().activeChannelId === 'lounge', null, { timeout: 20_000 });
  return page;
}

/** No screen share publication left at the viewer. */
const viewerSeesNoShare = (viewer) =>
  viewer.waitForFunction(
    () => ![...window.room.remoteParticipants.values()].some((p) => [...p.trackPublications.values()].some((t) => t.source === 'screen_share')),
    null,
    { timeout: 10_000 },
  );

/** The CPU seconds every process of a browser has used so far (browser, renderers, GPU, utilities). */
async function browserCpuSeconds(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
}

async function main() {
  assertLoopbackOnly();
  if (!existsSync(`${dist}/index.html`)) throw new Error(`no test build at ${dist}: run the browser tests once, or set VANTORIA_E2E_DIST`);
  const service = await startService({ centralPort: 4100, realmPorts: [0], mediaPort: 7890 });
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.seed({ channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }, { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 }] });
  const site = await startServer({ root: dist });
  const bare = await serveBarePage();
  const viewerBrowser = await launchChromium();
  const sharerBrowser = await launchChromium();
  try {
    const viewer = await (await viewerBrowser.newContext()).newPage();
    await viewer.goto(bare.url);
    const media = await mediaTokenFor(realmUrl, 'owner', 'lounge');
    await viewer.evaluate(BARE_VIEWER, [media.url, media.token, 320, 180]);
    const sharer = await openClient(sharerBrowser, site.url, realm, realmUrl, 'bob', 2);
    const times = [];
    for (let i = 0; i < SHARES; i++) {
      await viewer.evaluate(() => (window.firstFrameAt = null));
      const started = await sharer.evaluate(() => {
        const at = performance.timeOrigin + performance.now();
        void window.__vantoriaVoiceTest.state().startShare({ kind: 'browser' });
        return at;
      });
      const frame = await viewer.waitForFunction(() => window.firstFrameAt, null, { timeout: 20_000, polling: 2 });
      times.push((await frame.jsonValue()) - started);
      await sharer.waitForFunction(() => window.__vantoriaVoiceTest.state().isSharing, null, { timeout: 10_000 });
      await sharer.evaluate(() => window.__vantoriaVoiceTest.state().stopShare());
      await viewerSeesNoShare(viewer);
    }

    // one long share: the long tasks of the sharing page while the monitors
    // run, and those that overlap one of their ticks
    await sharer.evaluate(() => {
      window.__longTasks = [];
      performance.clearMeasures();
      new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => ({ start: e.startTime, duration: e.duration })))).observe({ type: 'longtask' });
    });
    await sharer.evaluate(() => window.__vantoriaVoiceTest.state().startShare({ kind: 'browser' }));
    await sharer.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), HOLD_MS);
    const hold = await sharer.evaluate(() => {
      const ticks = performance.getEntriesByType('measure').filter((m) => m.name.startsWith('vantoria:share-')).map((m) => ({ name: m.name, start: m.startTime, duration: m.duration }));
      return { longTasks: window.__longTasks, ticks };
    });
    await sharer.evaluate(() => window.__vantoriaVoiceTest.state().stopShare());
    await viewerSeesNoShare(viewer);
    await sharer.evaluate(() => window.__vantoriaVoiceTest.leave());
    await sharer.context().close();

    // the sharer's CPU at 1080p60, monitors on and off in turn
    const sharer1080 = await openClient(sharerBrowser, site.url, realm, realmUrl, 'bob', 2, { screenshareResolution: 1080, screenshareFps: 60 });
    const cdp = await sharerBrowser.newBrowserCDPSession();
    const VARIANTS = ['on', 'hold', 'off'];
    const cpu = { on: [], hold: [], off: [] };
    const tickCounts = { on: [], hold: [], off: [] };
    const received = { on: [], hold: [], off: [] };
    let published = null;
    for (let run = 0; run < VARIANTS.length * CPU_RUNS; run++) {
      const variant = VARIANTS[run % VARIANTS.length];
      await sharer1080.evaluate((mode) => {
        window.__vantoriaShareMonitors = mode;
        performance.clearMeasures();
      }, variant === 'on' ? undefined : variant);
      await sharer1080.evaluate(() => window.__vantoriaVoiceTest.state().startShare({ kind: 'browser' }));
      await sharer1080.waitForFunction(() => window.__vantoriaVoiceTest.state().isSharing, null, { timeout: 10_000 });
      published ??= await viewer
        .waitForFunction(() => {
          for (const p of window.room.remoteParticipants.values()) {
            for (const t of p.trackPublications.values()) if (t.source === 'screen_share' && t.kind === 'video' && t.dimensions) return { name: t.trackName, ...t.dimensions };
          }
          return null;
        }, null, { timeout: 10_000 })
        .then((h) => h.jsonValue());
      await new Promise((r) => setTimeout(r, CPU_SETTLE_MS));
      const cpuBefore = await browserCpuSeconds(cdp);
      const wallBefore = performance.now();
      await new Promise((r) => setTimeout(r, CPU_HOLD_MS));
      const cpuAfter = await browserCpuSeconds(cdp);
      const wall = (performance.now() - wallBefore) / 1000;
      cpu[variant].push((cpuAfter - cpuBefore) / wall);
      received[variant].push(
        await viewer.evaluate(async () => {
          for (const p of window.room.remoteParticipants.values()) {
            for (const t of p.trackPublications.values()) {
              if (t.source !== 'screen_share' || t.kind !== 'video' || !t.track) continue;
              let seen = null;
              (await t.track.getRTCStatsReport())?.forEach((e) => {
                if (e.type === 'inbound-rtp') seen = `${e.frameWidth}x${e.frameHeight}@${Math.round(e.framesPerSecond ?? 0)}`;
              });
              return seen;
            }
          }
          return null;
        }),
      );
      tickCounts[variant].push(await sharer1080.evaluate(() => performance.getEntriesByType('measure').filter((m) => m.name.startsWith('vantoria:share-')).length));
      await sharer1080.evaluate(() => window.__vantoriaVoiceTest.state().stopShare());
      await viewerSeesNoShare(viewer);
    }
    await sharer1080.evaluate(() => window.__vantoriaVoiceTest.leave());

    console.log('Screen share start to the viewer\'s first frame (ms), real media server on loopback:');
    console.log('| shares | p50 | p99 | min | max |');
    console.log('|---|---|---|---|---|');
    console.log(`| ${SHARES} | ${pct(times, 50).toFixed(0)} | ${pct(times, 99).toFixed(0)} | ${Math.min(...times).toFixed(0)} | ${Math.max(...times).toFixed(0)} |`);
    console.log(`p99 ${pct(times, 99).toFixed(0)} ms vs 1500 ms: ${pct(times, 99) <= 1500 ? 'within' : 'OVER'} budget`);

    const over = hold.longTasks.filter((t) => t.duration > 50);
    const fromTick = over.filter((t) => hold.ticks.some((m) => t.start < m.start + m.duration && m.start < t.start + t.duration));
    const longest = (list) => (list.length ? ` (longest ${Math.max(...list.map((t) => t.duration)).toFixed(0)} ms)` : '');
    const tickCount = (name) => hold.ticks.filter((m) => m.name === name).length;
    const tickMax = Math.max(0, ...hold.ticks.map((m) => m.duration));
    console.log(
      `sharing ${HOLD_MS / 1000} s with the monitors (${tickCount('vantoria:share-monitor-tick')} monitor and ${tickCount('vantoria:share-probe-tick')} probe ticks, longest tick ${tickMax.toFixed(1)} ms start to end):`,
    );
    console.log(`  long tasks over 50 ms, all: ${over.length}${longest(over)}`);
    console.log(`  long tasks over 50 ms overlapping a tick: ${fromTick.length}${longest(fromTick)} vs budget 0: ${fromTick.length === 0 ? 'within' : 'OVER'} budget`);

    const median = (xs) => pct(xs, 50);
    const fmt = (xs) => xs.map((x) => x.toFixed(2)).join(', ');
    console.log(`sharer CPU during a ${published ? `${published.name} (${published.width}x${published.height})` : '1080p60'} share, ${CPU_HOLD_MS / 1000} s per run, ${CPU_RUNS} runs each, taking turns (CPU seconds per second, all processes of the sharer's browser):`);
    const label = { on: 'monitors and probe on:                 ', hold: 'on, holding their changes (same encode):', off: 'monitors and probe off:                ' };
    for (const v of VARIANTS) {
      console.log(`  ${label[v]} median ${median(cpu[v]).toFixed(2)} (runs ${fmt(cpu[v])}; ticks per run ${tickCounts[v].join(', ')}; received at the viewer ${received[v].join(', ')})`);
    }
    const ratio = (v) => median(cpu[v]) / median(cpu.off);
    console.log(`  same encode, hold / off ${ratio('hold').toFixed(3)} vs 1.1: ${ratio('hold') <= 1.1 ? 'within' : 'OVER'} budget`);
    console.log(`  as shipped (with the monitor's adaptation), on / off ${ratio('on').toFixed(3)} vs 1.1: ${ratio('on') <= 1.1 ? 'within' : 'OVER'} budget`);
  } finally {
    await viewerBrowser.close();
    await sharerBrowser.close();
    await new Promise((r) => site.server.close(r));
    await bare.close();
    await service.close();
  }
}

await main();
