// The busy-channel soak on a direct conversation and on a group, in Chromium against the local test service (a test
// build of the client signed in as the service's "alice"): "bob" sends 10,000 messages at 100 a second into the open
// conversation, then into the open group (key version 2 of two), each after 200 older ones. Reports, as the channel's
// soak does (tests/bench/soak-report.mjs, the page side in tests/bench/probes/soak-page.js): whether every message
// was held by the list once and in order, the post-to-drawn delay, the longest frame gap, the main thread's busy
// time per message at 1k, 5k and 10k, and the summed memory of the browser (idle, at the end, 30 s after leaving
// for a small conversation). No restart here: the central connection stays up. Posts are timed here, as each is
// handed to the service (one at a time, at their rate; a post that falls behind goes at once). Asserts nothing but
// the messages (a hard failure when any is missing, doubled or out of order). Builds the client itself; run it in
// its own network namespace as scripts/bench does:
//   node bench/soak-chats.bench.mjs [--count 10000] [--rate 100] [--only direct|group] [--no-busy] [--profile] [--dump]
// --profile: where the page's time goes during the posts (self time by function; an unminified build, no busy loop)
// --dump: the browser's memory by allocator and process (its own memory accounting) at idle, at the end and after leaving
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ServiceDevice } from '../../tests/service/dmDevice.mjs';
import { encryptGroup, encryptV2 } from '../../tests/service/lib/dmcrypto.mjs';
import { printSelfTime, soakReport } from '../../tests/bench/soak-report.mjs';
import { memoryDump, pssMb } from './memory.mjs';
import { startBenchSite, WEB } from './site.mjs';

const arg = (name, fallback) => (process.argv.includes(name) ? Number(process.argv[process.argv.indexOf(name) + 1]) : fallback);
const count = arg('--count', 10_000);
const rate = arg('--rate', 100);
const only = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1] : null;
const profiling = process.argv.includes('--profile');
const busy = !process.argv.includes('--no-busy') && !profiling;
const dumping = process.argv.includes('--dump');
const HISTORY = 200;
const PREFIX = 'soak';
const SOAK_PAGE = readFileSync(resolve(WEB, '../tests/bench/probes/soak-page.js'), 'utf8');
const step = (what) => console.error(`[${new Date().toISOString().slice(11, 19)}] ${what}`);

/** Sends "soak 1" … "soak <count>" at `rate` a second, one at a time; answers each post's time (ms since the epoch). */
async function post(send) {
  const times = [];
  const t0 = Date.now();
  for (let i = 1; i <= count; i++) {
    const due = t0 + ((i - 1) * 1000) / rate;
    const wait = due - Date.now();
    if (wait > 0) await sleep(wait);
    times.push(Date.now());
    await send(`${PREFIX} ${i}`);
  }
  const took = (Date.now() - t0) / 1000;
  if (took > (count / rate) * 1.05) console.log(`  (the posts took ${took.toFixed(1)} s, not ${count / rate} s: the sender fell behind)`);
  return times;
}

/**
 * One soak on an open list: `open` opens it (the page is fresh), `send` posts one message, `leave` opens a small one.
 * `rowSelector`: the list's rows (their text ends with the message's).
 */
async function soak(site, session, where, { open, send, leave, rowSelector }) {
  const { browser } = site;
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, session);
  await page.addInitScript(SOAK_PAGE);
  await page.goto(site.url);
  await page.getByTestId('main-layout').waitFor();
  await open(page);
  await page.evaluate(([b, selector]) => window.__soak.start('soak', b, selector, true), [busy, rowSelector]);
  await sleep(5000);
  const idleParts = {};
  const idle = pssMb(process.pid, idleParts);
  const dumps = [];
  const dumpNow = async (when) => dumping && dumps.push({ when, memory: await memoryDump(browser) });
  await dumpNow('idle');
  step(`${where}: posting`);
  const profiler = profiling ? await context.newCDPSession(page) : null;
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.start');
  }
  const times = await post(send);
  const end = Date.now() + 20_000;
  while (Date.now() < end && (await page.evaluate(() => window.__soak.heldCount())) < count) await sleep(100);
  await sleep(500);
  const endParts = {};
  const atEnd = pssMb(process.pid, endParts);
  await dumpNow('at the end');
  const endHeap = await (await context.newCDPSession(page)).send('Runtime.getHeapUsage');
  if (profiler) {
    const { profile } = await profiler.send('Profiler.stop');
    printSelfTime(profile, `self time during the posts (${where}, ms)`, 30);
  }
  const r = await page.evaluate((t) => window.__soak.result(t), times);
  await page.evaluate(() => window.__soak.stop());
  await leave(page);
  await sleep(30_000);
  const parts = {};
  const left = pssMb(process.pid, parts);
  await dumpNow('after leaving');
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const report = soakReport({ engine: 'Chromium', where, count, rate, r, times, down: null, joins: null, memory: { idle, atEnd, left, parts, heap: usedSize / 1048576 } });
  for (const line of report.lines) console.log(line);
  const byType = (p) => Object.entries(p).map(([n, mb]) => `${n} ${mb.toFixed(0)}`).join(', ');
  console.log(`  by process: idle ${byType(idleParts)}; at the end ${byType(endParts)} (JS heap ${(endHeap.usedSize / 1048576).toFixed(1)} MB used of ${(endHeap.totalSize / 1048576).toFixed(1)})`);
  if (dumping) console.log(`memory by allocator (MB):\n${JSON.stringify(dumps, null, 1)}`);
  if (report.failed) {
    console.error(`FAILED (${where}): not every message was held by the list once, in order`);
    process.exitCode = 1;
  }
  await context.close();
}

async function main() {
  // the client tells the page script what its message lists hold
  process.env.VITE_VANTORIA_BENCH_PROBE = '1';
  const site = await startBenchSite({ name: 'soak-chats', realms: 0, testHooks: true, buildOptions: { minify: !profiling } });
  const { service, central } = site;
  try {
    await central.seed({ users: [{ username: 'bob' }, { username: 'carol' }] });
    const users = (await central.control('GET', 'data')).users;
    const alice = users.find((u) => u.username === 'alice');
    const bobId = users.find((u) => u.username === 'bob').id;
    const session = JSON.stringify({ token: await central.token({ username: 'alice' }), user: { id: alice.id, username: 'alice', accountType: 'central' }, syncKey: alice.syncKey });
    const base = Math.floor(Date.now() / 1000) - HISTORY - 600;
    const older = (i) => `older message ${i}`;

    if (only === null || only === 'direct') {
      const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
      await central.control('POST', 'dm-conversation', { usernames: ['alice', 'carol'] });
      await central.control('POST', 'dm-messages', { from: 'carol', to: 'alice', quiet: true, messages: [{ encryptedPayload: '', createdAt: base }] });
      let key = null;
      const conversationRow = (page, name) => page.getByTestId('dm-row').filter({ hasText: name });
      await soak(site, session, 'direct conversation', {
        rowSelector: '[data-testid="dm-message"]',
        open: async (page) => {
          // bob's device makes the conversation's secret once alice's page has registered
          for (let i = 0; (await central.requests({ path: '/api/devices/register' })).length === 0; i++) {
            if (i > 200) throw new Error('the page did not register its device');
            await sleep(50);
          }
          const bob = new ServiceDevice(service.urls.central, await central.token({ username: 'bob' }));
          await bob.register();
          key = await bob.sendingKey(conversationId);
          await central.control('POST', 'dm-messages', {
            from: 'bob',
            to: 'alice',
            quiet: true,
            messages: Array.from({ length: HISTORY }, (_, i) => ({ encryptedPayload: encryptV2(older(i), { conversationId, secret: key.secret, kid: key.keyVersion }), createdAt: base + i })),
          });
          await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
          await conversationRow(page, 'bob').click();
          await page.getByTestId('dm-message').filter({ hasText: older(HISTORY - 1) }).waitFor();
        },
        send: (text) => central.control('POST', 'dm-messages', { from: 'bob', to: 'alice', messages: [{ encryptedPayload: encryptV2(text, { conversationId, secret: key.secret, kid: key.keyVersion }) }] }),
        leave: (page) => conversationRow(page, 'carol').click(),
      });
    }

    if (only === null || only === 'group') {
      const { id: groupId } = await central.control('POST', 'group-chat', { usernames: ['alice', 'bob', 'carol'], name: 'Busy group' });
      await central.control('POST', 'group-chat', { usernames: ['alice', 'carol'], name: 'Small' });
      await central.control('POST', 'group-chat/rotate', { groupId });
      const group = service.central.data.groupChats.find((g) => g.id === groupId);
      const material = group.keys.find((k) => k.keyVersion === 2).keyMaterial;
      for (let i = 0; i < HISTORY; i++) {
        service.central.data.gcMessages.push({
          id: `gcm-soak-${i}`,
          groupChatId: groupId,
          senderId: bobId,
          keyVersion: 2,
          encryptedPayload: encryptGroup(older(i), { keyMaterial: material }),
          messageType: 'user',
          attachments: [],
          nsfwTags: [],
          reactions: [],
          createdAt: base + i,
        });
      }
      const groupRow = (page, name) => page.getByTestId('group-row').filter({ hasText: name });
      await soak(site, session, 'group', {
        rowSelector: '[data-testid="group-message"]',
        open: async (page) => {
          await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
          await groupRow(page, 'Busy group').click();
          await page.getByTestId('group-message').filter({ hasText: older(HISTORY - 1) }).waitFor();
        },
        send: (text) => central.control('POST', 'group-message', { groupId, from: 'bob', keyVersion: 2, encryptedPayload: encryptGroup(text, { keyMaterial: material }) }),
        leave: (page) => groupRow(page, 'Small').click(),
      });
    }
  } finally {
    await site.close();
  }
}

await main();
