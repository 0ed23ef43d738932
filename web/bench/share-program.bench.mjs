// A screen share sent from the desktop program against the same client in
// Chromium, in one run, inside a private network namespace with loopback alone
// (scripts/bench runs it under `unshare -n`): the test service with its real
// media server, a bare livekit-client page watching in a Chromium of its own,
// and as sharers in turn the program (its engine's mock screen, through the
// program's media layer) and the client in another Chromium (its fake display
// capture), both asked for 1080p at 30 fps. Figures, the program against
// Chromium:
//   start    from pressing "Let's Go" (real input) to the first frame shown at
//            the viewer, STARTS shares each (budget: p50 ≤ Chromium's p50 +
//            300 ms);
//   cpu      HOLD_MS (60 s) of one share: the program's processes (the
//            program, its web and network processes and the media service)
//            against every process of the sharing Chromium (budget ≤ 1.5×);
//   frames   the frames the viewer decoded over the same 60 s (budget ≥ 90 %
//            of Chromium's).
// Needs the test build of the client (web/build-e2e/dist) and the program
// (build/vantoria-kevra), both built against 127.0.0.1:4100.
//   node bench/share-program.bench.mjs
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { clickWhenFree, launch, makeHome, waitFor } from '../../tests/desktop/harness.mjs';
import { processTree, startAudioServer } from '../../tests/desktop/audio.mjs';
import { assertLoopbackOnly, launchChromium, mediaTokenFor, serveBarePage } from '../../tests/media/harness.mjs';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startService } from '../../tests/service/server.mjs';
import { startServer } from '../e2e/serve-dist.mjs';
import { cpuTimes } from './audioServer.mjs';
import { pct } from './site.mjs';
import { BARE_VIEWER } from './bareViewer.mjs';

const STARTS = Number(process.env.SHARE_STARTS ?? 5);
const HOLD_MS = Number(process.env.SHARE_HOLD_MS ?? 60_000);
const SETTLE_MS = 5_000;
const dist = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));
// The client offers 24, 48 and 60 frames a second (a stored value outside those reads as the default, 60);
// SHARE_FPS picks one.
const SETTINGS = { minimizeToTray: false, screenshareWizardCompletedAt: 1, screenshareResolution: 1080, screenshareFps: Number(process.env.SHARE_FPS ?? 24) };
const BAR = (part) => `[data-debug-name="Voice Floating Bar: ${part}"]`;
const f0 = (x) => (x === undefined || Number.isNaN(x) ? '-' : x.toFixed(0));

/** The viewer's decoder figures for the share it receives, or null. */
const VIEWER_STATS = async () => {
  for (const p of window.room.remoteParticipants.values()) {
    for (const t of p.trackPublications.values()) {
      if (t.source !== 'screen_share' || t.kind !== 'video' || !t.track) continue;
      let out = null;
      (await t.track.getRTCStatsReport())?.forEach((e) => {
        if (e.type === 'inbound-rtp') out = { decoded: e.framesDecoded ?? 0, received: e.framesReceived ?? 0, width: e.frameWidth, height: e.frameHeight, fps: e.framesPerSecond };
      });
      return out;
    }
  }
  return null;
};
/** The sharer's own layers as its statistics give them (SHARE_DEBUG prints them). */
const SENDER_LAYERS = async () => {
  const room = (await window.__vantoriaVoiceTest.media()).activeSession?.room;
  const out = [];
  for (const p of room?.localParticipant.trackPublications.values() ?? []) {
    if (p.source !== 'screen_share' || p.kind !== 'video' || !p.track) continue;
    (await p.track.getRTCStatsReport())?.forEach((e) => {
      if (e.type === 'outbound-rtp') out.push({ rid: e.rid, size: `${e.frameWidth}x${e.frameHeight}`, fps: e.framesPerSecond, sent: e.framesSent, limit: e.qualityLimitationReason, encoder: e.encoderImplementation, target: e.targetBitrate });
    });
  }
  return out;
};
const PROGRAM_SENDER = async () => {
  const out = [];
  for (const pc of window.__benchPcs ?? []) {
    (await pc.getStats()).forEach((e) => {
      if (e.type === 'outbound-rtp' && e.kind === 'video') out.push({ rid: e.rid, size: `${e.frameWidth}x${e.frameHeight}`, fps: e.framesPerSecond, sent: e.framesSent, limit: e.qualityLimitationReason, encoder: e.encoderImplementation, target: e.targetBitrate, encodeMs: (1000 * e.totalEncodeTime) / Math.max(1, e.framesEncoded) });
    });
  }
  return out;
};
const viewerHasShare = (viewer) =>
  viewer.evaluate(() => [...window.room.remoteParticipants.values()].some((p) => [...p.trackPublications.values()].some((t) => t.source === 'screen_share')));

async function main() {
  assertLoopbackOnly();
  if (!existsSync(`${dist}/index.html`)) throw new Error(`no test build at ${dist}`);
  const audio = await startAudioServer();
  process.env.PULSE_SERVER = audio.address;
  await audio.addSpeakers();
  const service = await startService({ centralPort: 4100, realmPorts: [0], mediaPort: 7880 });
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.seed({ channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }, { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 }] });
  const bare = await serveBarePage();
  const site = await startServer({ root: dist });
  const viewerBrowser = await launchChromium();
  // Chromium's fake screen gives 20 frames a second unless told otherwise: below the share's rate, so the client
  // would step its share down and the two would not send the same
  const sharerBrowser = await launchChromium({ fakeFps: 30 });
  const home = makeHome();
  let app = null;
  try {
    const viewer = await (await viewerBrowser.newContext()).newPage();
    await viewer.goto(bare.url);
    const media = await mediaTokenFor(realmUrl, 'owner', 'lounge');
    await viewer.evaluate(BARE_VIEWER, [media.url, media.token, 640, 360]);
    const token = await realm.token({ username: 'bob' });
    const session = { token, serverUrl: realmUrl, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };

    /** `start()` presses "Let's Go" and answers the epoch time of the press; the viewer's first frame after it. */
    const timeStart = async (start) => {
      await viewer.evaluate(() => (window.firstFrameAt = null));
      const t0 = await start();
      const frame = await viewer.waitForFunction(() => window.firstFrameAt, null, { timeout: 20_000, polling: 5 });
      return (await frame.jsonValue()) - t0;
    };
    /** A share held for HOLD_MS: the sharer's CPU (ms) from `cpuMs()` and the frames the viewer decoded. */
    const hold = async (cpuMs) => {
      await waitFor(async () => (await viewer.evaluate(VIEWER_STATS))?.decoded > 0, { timeout: 20_000, what: 'frames at the viewer' });
      await sleep(SETTLE_MS);
      const a = await viewer.evaluate(VIEWER_STATS);
      const cpuA = await cpuMs();
      const t0 = performance.now();
      await sleep(HOLD_MS);
      const cpuB = await cpuMs();
      const wall = performance.now() - t0;
      const b = await viewer.evaluate(VIEWER_STATS);
      const parts = {};
      for (const [name, ms] of Object.entries(cpuB.parts)) parts[name] = (ms - (cpuA.parts[name] ?? 0)) / wall;
      return { cpu: (cpuB.total - cpuA.total) / wall, parts, decoded: b.decoded - a.decoded, received: b.received - a.received, at: `${b.width}x${b.height}@${f0(b.fps)}`, wall };
    };

    // The program on the lounge's stage, its mock screen as the capture.
    app = await launch({ env: { ...home.env, ...audio.env }, mockCaptureDevices: true });
    await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
    await app.exec(`localStorage.setItem('vantoria_session', arguments[0]); localStorage.setItem('vantoria.settings', arguments[1]); location.reload(); return true;`, JSON.stringify(session), JSON.stringify(SETTINGS));
    await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2), { timeout: 30_000, what: 'the realm socket' });
    await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click(); return true;`), { what: 'the lounge row' });
    const clickXPath = (xpath) => clickWhenFree(app, xpath);
    // the program's client is no test build: its peer connections are kept here to read the sender's statistics
    if (process.env.SHARE_DEBUG) await app.exec(`const P = window.RTCPeerConnection; window.__benchPcs = []; window.RTCPeerConnection = class extends P { constructor(c) { super(c); window.__benchPcs.push(this); } }; return true;`);
    await clickXPath(`//*[@data-testid="voice-stage"]//button[normalize-space()="Join Voice"]`);
    await waitFor(() => app.exec(`return document.querySelector('[data-testid="voice-stage"]')?.dataset.joined === '1'`), { timeout: 30_000, what: 'the program in voice' });
    const programStart = async () => {
      await clickXPath(`//*[@data-debug-name="Voice Floating Bar: Screen Share"]`);
      await clickXPath(`//*[@data-testid="screenshare-picker"]//button[contains(., "Browser share picker")]`);
      // the time of the press that went through (one the splash or a closing dialog intercepted does not count)
      let t0 = 0;
      await waitFor(async () => {
        try {
          const go = await app.find(`//*[@role="dialog" or @data-testid="screenshare-picker"]//button[normalize-space()="Let's Go"]`);
          t0 = Date.now();
          await app.click(go);
          return true;
        } catch {
          return false;
        }
      }, { what: "Let's Go" });
      return t0;
    };
    const programStop = async () => {
      await clickXPath(`//*[@data-debug-name="Voice Floating Bar: Screen Share"]`);
      await clickXPath(`//*[@role="dialog" or @data-testid="screenshare-picker"]//button[normalize-space()="Stop Sharing"]`);
      await waitFor(async () => !(await viewerHasShare(viewer)), { what: "the program's share gone" });
    };
    const programStarts = [];
    for (let i = 0; i < STARTS; i++) {
      programStarts.push(await timeStart(programStart));
      await programStop();
    }
    await timeStart(programStart);
    const programPids = () => processTree(app.pid).slice(1);
    /** CPU ms so far, in all and by process name. */
    const sum = (entries) => {
      const parts = {};
      let total = 0;
      for (const [name, ms] of entries) {
        parts[name] = (parts[name] ?? 0) + ms;
        total += ms;
      }
      return { total, parts };
    };
    const programCpuMs = async () => sum([...cpuTimes(programPids()).values()].map((p) => [p.name, p.ms]));
    const programHold = await hold(programCpuMs);
    if (process.env.SHARE_DEBUG) console.error('the program sends:', JSON.stringify(await app.execAsync(`const done = arguments[arguments.length - 1]; (${PROGRAM_SENDER})().then(done, (e) => done(String(e)));`)));
    console.error(`(the program: starts ${programStarts.map(f0).join(', ')} ms; ${JSON.stringify(programHold)})`);
    await programStop();
    await app.exec(`(document.querySelector('${BAR('Leave')}'))?.click(); return true;`);
    await app.close();
    app = null;

    // The client in Chromium, the same member.
    const context = await sharerBrowser.newContext();
    await context.addInitScript(([s, settings]) => {
      localStorage.setItem('vantoria_session', s);
      localStorage.setItem('vantoria.settings', settings);
      // The share monitor reads and decides, but keeps the share as published. It sets the capture's rate and
      // size from the sender's target bitrate: Chromium's bandwidth estimate starts low (720p under 1 Mb/s) and
      // gives the top layer less than 4 Mb/s (the 15 fps rung), so Chromium would send 720p at 15 fps, not the
      // 1080p share the two are compared on. The program's sender reports the bitrate it was given.
      window.__vantoriaShareMonitors = 'hold';
    }, [JSON.stringify(session), JSON.stringify(SETTINGS)]);
    const page = await context.newPage();
    const before = (await realm.socketEvents('voice:rooms:get')).length;
    await page.goto(site.url);
    await page.getByTestId('main-layout').waitFor();
    await waitFor(async () => (await realm.socketEvents('voice:rooms:get')).length > before, { timeout: 30_000, what: "the Chromium client's realm socket" });
    await page.evaluate(() => void window.__vantoriaVoiceTest.join('lounge'));
    await page.waitForFunction(() => window.__vantoriaVoiceTest.state().activeChannelId === 'lounge', null, { timeout: 20_000 });
    await page.evaluate(() => {
      const b = document.querySelector('[data-testid="channel-row-lounge"] button');
      b?.click();
    });
    const chromiumStart = async () => {
      await page.locator(BAR('Screen Share')).click();
      await page.locator('[data-testid="screenshare-picker"] button', { hasText: 'Browser share picker' }).click();
      const go = page.locator('[role="dialog"] button, [data-testid="screenshare-picker"] button').filter({ hasText: /^Let's Go$/ }).first();
      await go.waitFor();
      const t0 = Date.now();
      await go.click();
      return t0;
    };
    const chromiumStop = async () => {
      await page.waitForFunction(() => window.__vantoriaVoiceTest.state().isSharing, null, { timeout: 10_000 });
      await page.evaluate(() => window.__vantoriaVoiceTest.state().stopShare());
      await waitFor(async () => !(await viewerHasShare(viewer)), { what: "Chromium's share gone" });
    };
    const chromiumStarts = [];
    for (let i = 0; i < STARTS; i++) {
      chromiumStarts.push(await timeStart(chromiumStart));
      await chromiumStop();
    }
    await timeStart(chromiumStart);
    const cdp = await sharerBrowser.newBrowserCDPSession();
    const chromiumCpuMs = async () => sum((await cdp.send('SystemInfo.getProcessInfo')).processInfo.map((p) => [p.type, 1000 * p.cpuTime]));
    const chromiumHold = await hold(chromiumCpuMs);
    if (process.env.SHARE_DEBUG) console.error('Chromium sends:', JSON.stringify(await page.evaluate(SENDER_LAYERS)));
    console.error(`(Chromium: starts ${chromiumStarts.map(f0).join(', ')} ms; ${JSON.stringify(chromiumHold)})`);
    await chromiumStop();
    await page.evaluate(() => window.__vantoriaVoiceTest.leave());

    const p50 = (list) => pct(list, 50);
    console.log(`\nA 1080p${SETTINGS.screenshareFps} share watched by a bare page (${STARTS} starts each; then ${HOLD_MS / 1000} s of one share):`);
    console.log('| sharer | "Let\'s Go" to the first frame p50 (min, max) | CPU (% of one core) | frames decoded by the viewer | at the viewer |');
    console.log('|---|---|---|---|---|');
    for (const [name, starts, h] of [['Chromium (client)', chromiumStarts, chromiumHold], ['program', programStarts, programHold]]) {
      console.log(`| ${name} | ${f0(p50(starts))} (${f0(Math.min(...starts))}, ${f0(Math.max(...starts))}) ms | ${(100 * h.cpu).toFixed(1)} | ${h.decoded} (${h.received} received) | ${h.at} |`);
    }
    const byPart = (h) => Object.entries(h.parts).filter(([, v]) => v >= 0.01).sort((x, y) => y[1] - x[1]).map(([n, v]) => `${n} ${(100 * v).toFixed(1)}`).join(', ');
    console.log(`CPU by process (% of one core), Chromium: ${byPart(chromiumHold)}; program: ${byPart(programHold)}`);
    const cpuRatio = programHold.cpu / chromiumHold.cpu;
    const frameRatio = programHold.decoded / Math.max(1, chromiumHold.decoded);
    const startBudget = p50(chromiumStarts) + 300;
    console.log(`CPU program / Chromium = ${cpuRatio.toFixed(2)} (budget 1.5): ${cpuRatio <= 1.5 ? 'within' : 'OVER'}`);
    console.log(`frames program / Chromium = ${(100 * frameRatio).toFixed(0)} % (budget ≥ 90 %): ${frameRatio >= 0.9 ? 'within' : 'UNDER'}`);
    console.log(`start p50 ${f0(p50(programStarts))} ms vs Chromium p50 + 300 = ${f0(startBudget)} ms: ${p50(programStarts) <= startBudget ? 'within' : 'OVER'}`);
  } finally {
    if (app) await app.close().catch(() => {});
    home.cleanup();
    await viewerBrowser.close();
    await sharerBrowser.close();
    site.server.closeAllConnections();
    await new Promise((r) => site.server.close(r));
    await bare.close();
    await service.close();
    await audio.close?.();
  }
}

await main();
// a handle of a closed browser or service may stay open; the figures are out
process.exit(0);
