// Screen share start to the viewer's first frame against the real media
// server, in a private network namespace with loopback alone (scripts/bench
// runs it under `unshare -n`): the client shares in a voice channel where a
// bare livekit-client page watches (the client's stream view comes later);
// the sharer starts a browser share (Chromium's fake display capture) 20
// times, each from the start call to the first frame shown at the viewer; then,
// during one long share, the long tasks of the sharer's page (the 2 s sender
// monitor and the 5 s capture probe run there). Needs the test build
// (web/build-e2e/dist, or VANTORIA_E2E_DIST).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { assertLoopbackOnly, launchChromium, mediaTokenFor, serveBarePage } from '../../tests/media/harness.mjs';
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

/** A bare livekit-client viewer: every received screen share is shown in a visible element; its first frame's epoch time is kept. */
const BARE_VIEWER = async ([url, token]) => {
  const room = new LivekitClient.Room({ adaptiveStream: false, dynacast: false });
  window.room = room;
  window.firstFrameAt = null;
  room.on(LivekitClient.RoomEvent.TrackSubscribed, (track, publication) => {
    if (publication.source !== 'screen_share' || track.kind !== 'video') return;
    const video = document.createElement('video');
    video.muted = true;
    video.autoplay = true;
    video.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:180px';
    document.body.appendChild(video);
    track.attach(video);
    video.requestVideoFrameCallback(() => {
      window.firstFrameAt ??= performance.timeOrigin + performance.now();
    });
  });
  room.on(LivekitClient.RoomEvent.TrackUnsubscribed, (track) => {
    for (const el of track.detach()) el.remove();
  });
  await room.connect(url, token);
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
  const bare = await serveBarePage();
  const browser = await launchChromium();
  try {
    const viewer = await (await browser.newContext()).newPage();
    await viewer.goto(bare.url);
    const media = await mediaTokenFor(realmUrl, 'owner', 'lounge');
    await viewer.evaluate(BARE_VIEWER, [media.url, media.token]);
    const sharer = await openClient(browser, site.url, realm, realmUrl, 'bob', 2);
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
      await viewer.waitForFunction(
        () => ![...window.room.remoteParticipants.values()].some((p) => [...p.trackPublications.values()].some((t) => t.source === 'screen_share')),
        null,
        { timeout: 10_000 },
      );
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
    await bare.close();
    await service.close();
  }
}

await main();
