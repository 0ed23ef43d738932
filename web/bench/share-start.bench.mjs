// Screen share start to the viewer's first frame against the real media
// server, in a private network namespace with loopback alone (scripts/bench
// runs it under `unshare -n`): two clients in one voice channel; the sharer
// starts a browser share (Chromium's fake display capture) 20 times, each
// time from the start call to the first decoded frame at the viewer; then,
// during one long share, the long tasks of the sharer's page (the 2 s sender
// monitor and the 5 s capture probe run there). Needs the test build
// (web/build-e2e/dist, or VANTORIA_E2E_DIST).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { assertLoopbackOnly, launchChromium } from '../../tests/media/harness.mjs';
import { startService } from '../../tests/service/server.mjs';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startServer } from '../e2e/serve-dist.mjs';

const SHARES = Number(process.env.SHARES ?? 20);
const HOLD_MS = Number(process.env.SHARE_HOLD_MS ?? 12_000);
const dist = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));

const pct = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

/** In the viewer: the epoch time of the first decoded frame of a received screen share (on a visible element of its own). */
const FIRST_FRAME = async () => {
  for (;;) {
    const media = await window.__vantoriaVoiceTest.media();
    const record = Object.values(media.remoteTracks).find((r) => r.source === 'screen_share');
    if (record) {
      const video = document.createElement('video');
      video.muted = true;
      video.autoplay = true;
      video.style.cssText = 'position:fixed;left:0;top:0;width:64px;height:36px';
      video.srcObject = record.mediaStream;
      document.body.appendChild(video);
      void video.play().catch(() => {});
      const at = await new Promise((resolve) => video.requestVideoFrameCallback(() => resolve(performance.timeOrigin + performance.now())));
      video.remove();
      return at;
    }
    await new Promise((r) => setTimeout(r, 2));
  }
};

async function openClient(browser, siteUrl, realm, realmUrl, username, id) {
  const token = await realm.token({ username });
  const session = { token, serverUrl: realmUrl, user: { id, username, accountType: 'local', permissions: 0, role: id === 1 ? 'owner' : 'member', isOwner: id === 1 } };
  const context = await browser.newContext();
  await context.addInitScript(
    ([s, settings]) => {
      localStorage.setItem('vantoria_session', s);
      localStorage.setItem('vantoria.settings', settings);
    },
    [JSON.stringify(session), JSON.stringify({ screenshareWizardCompletedAt: 1 })],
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

async function main() {
  assertLoopbackOnly();
  if (!existsSync(`${dist}/index.html`)) throw new Error(`no test build at ${dist}: run the browser tests once, or set VANTORIA_E2E_DIST`);
  const service = await startService({ centralPort: 4100, realmPorts: [0], mediaPort: 7890 });
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.seed({ channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }, { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 }] });
  const site = await startServer({ root: dist });
  const browser = await launchChromium();
  try {
    const viewer = await openClient(browser, site.url, realm, realmUrl, 'owner', 1);
    const sharer = await openClient(browser, site.url, realm, realmUrl, 'bob', 2);
    const times = [];
    for (let i = 0; i < SHARES; i++) {
      const frame = Promise.race([viewer.evaluate(FIRST_FRAME), new Promise((_, reject) => setTimeout(() => reject(new Error('no frame within 20 s')), 20_000))]);
      const started = await sharer.evaluate(() => {
        const at = performance.timeOrigin + performance.now();
        void window.__vantoriaVoiceTest.state().startShare({ kind: 'browser' });
        return at;
      });
      times.push((await frame) - started);
      await sharer.evaluate(() => window.__vantoriaVoiceTest.state().stopShare());
      await viewer.waitForFunction(async () => !Object.values((await window.__vantoriaVoiceTest.media()).remoteTracks).some((r) => r.source === 'screen_share'), null, { timeout: 10_000 });
    }

    // one long share: the longest tasks of the sharing page while the monitors run
    await sharer.evaluate(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
    });
    await sharer.evaluate(() => window.__vantoriaVoiceTest.state().startShare({ kind: 'browser' }));
    await sharer.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), HOLD_MS);
    const longTasks = await sharer.evaluate(() => window.__longTasks);
    await sharer.evaluate(() => window.__vantoriaVoiceTest.state().stopShare());

    console.log('Screen share start to the viewer\'s first frame (ms), real media server on loopback:');
    console.log('| shares | p50 | p99 | min | max |');
    console.log('|---|---|---|---|---|');
    console.log(`| ${SHARES} | ${pct(times, 50).toFixed(0)} | ${pct(times, 99).toFixed(0)} | ${Math.min(...times).toFixed(0)} | ${Math.max(...times).toFixed(0)} |`);
    console.log(`p99 ${pct(times, 99).toFixed(0)} ms vs 1500 ms: ${pct(times, 99) <= 1500 ? 'within' : 'OVER'} budget`);
    const over = longTasks.filter((d) => d > 50);
    console.log(`sharing ${HOLD_MS / 1000} s with the monitors: ${longTasks.length} long tasks, ${over.length} over 50 ms${over.length ? ` (longest ${Math.max(...over).toFixed(0)} ms)` : ''}`);
  } finally {
    await browser.close();
    await new Promise((r) => site.server.close(r));
    await service.close();
  }
}

await main();
