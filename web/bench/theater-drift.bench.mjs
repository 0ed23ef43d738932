// Theater drift between host and member, against the real media server in a
// private network namespace with loopback alone (scripts/bench runs it under
// `unshare -n`): two clients join one theater; the host queues a link that the
// test service plays from its two-minute clip; then, in rounds, the host
// pauses, resumes, seeks while paused and seeks 3 s or more while playing
// (and 1 s seeks while playing, reported apart, each from a fresh start:
// under the 2 s correction threshold a member is left where it is). 3 s after each action both
// positions are read and brought to one instant. Needs the test build
// (web/build-e2e/dist, made by the browser tests' global set-up, or
// VANTORIA_E2E_DIST).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { assertLoopbackOnly, launchChromium } from '../../tests/media/harness.mjs';
import { startService } from '../../tests/service/server.mjs';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startServer } from '../e2e/serve-dist.mjs';

const ROUNDS = Number(process.env.THEATER_ROUNDS ?? 5);
const SETTLE_MS = 3000;
const PLAYING_THRESHOLD_MS = 2000;
const PAUSED_THRESHOLD_MS = 750;
const dist = process.env.VANTORIA_E2E_DIST ?? fileURLToPath(new URL('../build-e2e/dist', import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const pct = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
};

const USERS = { owner: { id: 1, role: 'owner', isOwner: true }, bob: { id: 2, role: 'member', isOwner: false } };

async function openClient(browser, site, realm, realmUrl, username) {
  const token = await realm.token({ username });
  const u = USERS[username];
  const session = { token, serverUrl: realmUrl, user: { id: u.id, username, accountType: 'local', permissions: 0, role: u.role, isOwner: u.isOwner } };
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript((value) => localStorage.setItem('vantoria_session', value), JSON.stringify(session));
  const page = await context.newPage();
  const before = (await realm.socketEvents('theater:rooms:get')).filter((e) => e.userId === u.id).length;
  await page.goto(site.url);
  await page.getByTestId('main-layout').waitFor();
  for (let t = 0; (await realm.socketEvents('theater:rooms:get')).filter((e) => e.userId === u.id).length === before; t++) {
    if (t > 400) throw new Error('the realm socket did not connect');
    await sleep(25);
  }
  await page.getByRole('button', { name: /Cinema/ }).first().click();
  await page.getByRole('button', { name: 'Join Theater' }).click();
  await page.locator('[data-testid="theater-channel"][data-joined="1"]').waitFor({ timeout: 20_000 });
  return page;
}

/** The video's position and whether it plays, with the wall clock of the reading. */
const reading = (page) =>
  page.getByTestId('theater-video').evaluate((el) => ({ time: el.currentTime * 1000, paused: el.paused, at: Date.now() }));

/** |host - member| in ms, both brought to the later of the two readings. */
async function drift(host, member) {
  const [a, b] = await Promise.all([reading(host), reading(member)]);
  if (process.env.THEATER_DEBUG) console.log(JSON.stringify({ a, b }));
  const at = Math.max(a.at, b.at);
  const where = (r) => r.time + (r.paused ? 0 : at - r.at);
  return Math.abs(where(a) - where(b));
}

async function main() {
  assertLoopbackOnly();
  if (!existsSync(`${dist}/index.html`)) throw new Error(`no test build at ${dist}: run the browser tests once, or set VANTORIA_E2E_DIST`);
  const service = await startService({ centralPort: 4100, realmPorts: [0], mediaPort: 7880 });
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'cinema', name: 'Cinema', type: 'theater', position: 1 },
    ],
  });
  await realm.control('POST', 'theater', { downloadStepMs: 20 });
  const site = await startServer({ root: dist });
  const browser = await launchChromium();
  try {
    const host = await openClient(browser, site, realm, realmUrl, 'owner');
    const member = await openClient(browser, site, realm, realmUrl, 'bob');
    await host.getByPlaceholder('Paste video URL…').fill('https://videos.example/clip.webm');
    await host.getByRole('button', { name: 'Add', exact: true }).click();
    await member.waitForFunction(() => {
      const v = document.querySelector('[data-testid="theater-video"]');
      return v instanceof HTMLVideoElement && !v.paused && v.currentTime > 0;
    }, null, { timeout: 20_000 });
    await sleep(SETTLE_MS);

    const controls = host.getByTestId('theater-controls');
    const press = async (name) => {
      await host.getByTestId('theater-player').hover();
      await controls.getByRole('button', { name }).click();
    };
    const seekTo = async (seconds) => {
      await host.getByTestId('theater-player').hover();
      await controls.getByRole('slider', { name: 'Seek' }).fill(String(seconds));
    };
    const hostTime = async () => (await reading(host)).time / 1000;

    const samples = { pause: [], resume: [], 'paused seek': [], 'playing seek ≥ 3 s': [], 'playing seek 1 s': [] };
    const measure = async (kind) => {
      await sleep(SETTLE_MS);
      samples[kind].push(await drift(host, member));
    };
    for (let round = 0; round < ROUNDS; round++) {
      await press('Pause');
      await measure('pause');
      await seekTo(10 + round * 18);
      await measure('paused seek');
      await press('Play');
      await measure('resume');
      await seekTo(Math.floor(await hostTime()) + 6);
      await measure('playing seek ≥ 3 s');
    }
    // 1 s seeks apart, each from a fresh start (a seek of 3 s or more, not measured): a member
    // left up to 2 s away would carry that into the next round's pause
    await seekTo(5);
    for (let round = 0; round < ROUNDS; round++) {
      await sleep(SETTLE_MS);
      await seekTo(Math.floor(await hostTime()) + 1);
      await measure('playing seek 1 s');
      await seekTo(Math.floor(await hostTime()) + 5);
    }

    const budgeted = [...samples.pause, ...samples.resume, ...samples['paused seek'], ...samples['playing seek ≥ 3 s']];
    const thresholdOf = (kind) => (kind === 'pause' || kind === 'paused seek' ? PAUSED_THRESHOLD_MS : PLAYING_THRESHOLD_MS);
    console.log(`Theater drift |host − member| (ms), ${ROUNDS} rounds, read ${SETTLE_MS} ms after each action:`);
    console.log('| action | n | median | p99 | max | correction threshold |');
    console.log('|---|---|---|---|---|---|');
    for (const [kind, list] of Object.entries(samples)) {
      console.log(`| ${kind} | ${list.length} | ${pct(list, 50).toFixed(0)} | ${pct(list, 99).toFixed(0)} | ${Math.max(...list).toFixed(0)} | ${thresholdOf(kind)} |`);
    }
    const over = ['pause', 'resume', 'paused seek', 'playing seek ≥ 3 s'].flatMap((kind) => samples[kind].filter((d) => d > thresholdOf(kind)));
    const median = pct(budgeted, 50);
    const p99 = pct(budgeted, 99);
    console.log(
      `budgeted actions: median ${median.toFixed(0)} ms (≤ 150: ${median <= 150 ? 'within' : 'OVER'}), p99 ${p99.toFixed(0)} ms (≤ 500: ${p99 <= 500 ? 'within' : 'OVER'}), above the correction threshold: ${over.length}`,
    );
  } finally {
    await browser.close();
    await new Promise((r) => site.server.close(r));
    await service.close();
  }
}

await main();
