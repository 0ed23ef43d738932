// Drawing of direct and group chats in Chromium, against the local test service
// (a test build of the client signed in as the service's "alice"):
//  - a direct conversation of 5,000 format-2 messages from "bob": opened while its
//    newest page is on this device (the local database), switching between it and a
//    small one many times, until its rows are drawn (median and p99, budget 100 ms);
//  - paging back through all 5,000 (decrypt, store, draw): long tasks (budget: none
//    over 50 ms);
//  - new messages from bob (budget: one frame), two figures: from the socket frame's
//    arrival to the start of the next frame after its row is in the document (this
//    counts the wait for the display's next frame, up to 16.7 ms, which no work of the
//    page shortens); and the page's own work on it: arrival to the row in the
//    document, plus the drawing of the frame that shows it (style, layout, paint);
//  - the same for a group of 5,000 messages over two key versions (opened from the
//    server: group messages are not kept on the device).
// Reports figures; asserts nothing.   node bench/chats.bench.mjs [--opens 30] [--news 20]
import { ServiceDevice } from '../../tests/service/dmDevice.mjs';
import { encryptGroup, encryptV2 } from '../../tests/service/lib/dmcrypto.mjs';
import { pct, startBenchSite } from './site.mjs';

const arg = (name, fallback) => Number(process.argv[process.argv.indexOf(name) + 1]) || fallback;
const opens = arg('--opens', 30);
const news = arg('--news', 20);
const COUNT = 5000;
const max = (xs) => (xs.length ? Math.max(...xs) : 0);
const over50 = (xs) => xs.filter((t) => t > 50).length;
const WORDS = ['see you at eight', 'did you get the file?', 'the **new** build runs fine', 'ok', 'lunch tomorrow? I can do noon or a bit later', '`npm test` passes here'];
const textOf = (i) => `${WORDS[i % WORDS.length]} #${i}#`;
const step = (what) => console.error(`[${new Date().toISOString().slice(11, 19)}] ${what}`);

async function main() {
  const site = await startBenchSite({ name: 'chats', realms: 0, testHooks: true });
  const { service, url, browser, central } = site;
  try {
    await central.seed({ users: [{ username: 'bob' }, { username: 'carol' }] });
    const users = (await central.control('GET', 'data')).users;
    const alice = users.find((u) => u.username === 'alice');
    const base = Math.floor(Date.now() / 1000) - COUNT - 600;
    const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
    await central.control('POST', 'dm-conversation', { usernames: ['alice', 'carol'] });

    // the group: 5,000 messages from bob, the older half under key version 1, the newer under version 2
    const { id: groupId } = await central.control('POST', 'group-chat', { usernames: ['alice', 'bob', 'carol'], name: 'Five thousand' });
    await central.control('POST', 'group-chat', { usernames: ['alice', 'carol'], name: 'Small' });
    await central.control('POST', 'group-chat/rotate', { groupId });
    const group = service.central.data.groupChats.find((g) => g.id === groupId);
    const material = (v) => group.keys.find((k) => k.keyVersion === v).keyMaterial;
    const bobId = users.find((u) => u.username === 'bob').id;
    for (let i = 0; i < COUNT; i++) {
      const keyVersion = i < COUNT / 2 ? 1 : 2;
      service.central.data.gcMessages.push({
        id: `gcm-bench-${i}`,
        groupChatId: groupId,
        senderId: bobId,
        keyVersion,
        encryptedPayload: encryptGroup(textOf(i), { keyMaterial: material(keyVersion) }),
        messageType: 'user',
        attachments: [],
        nsfwTags: [],
        reactions: [],
        createdAt: base + i,
      });
    }
    const ms = (x) => `${x.toFixed(1)} ms`;
    const opened = (xs) => `median ${ms(pct(xs, 50))}, p99 ${ms(pct(xs, 99))} (budget 100 ms)`;
    const paged = (p, tasks, rows) => `${rows} rows in ${(p.elapsed / 1000).toFixed(1)} s (${p.steps} page requests): ${over50(tasks)} long tasks over 50 ms, longest ${max(tasks).toFixed(0)} ms (budget: none over 50 ms)`;
    const drawnNew = ({ toFrame, work }, tasks) =>
      `to the next frame: median ${ms(pct(toFrame, 50))}, p99 ${ms(pct(toFrame, 99))}, ${toFrame.filter((x) => x > 1000 / 60).length} of ${toFrame.length} over 16.7 ms; ` +
      `own work (to the row in the document, plus drawing that frame): median ${ms(pct(work, 50))}, p99 ${ms(pct(work, 99))}, ${work.filter((x) => x > 1000 / 60).length} over one frame (16.7 ms); ${over50(tasks)} long tasks over 50 ms`;
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    const aliceToken = await central.token({ username: 'alice' });
    await page.addInitScript((session) => {
      if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', session);
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
      // resolves at the next frame after a node whose text holds `wanted` is added (only added nodes are read);
      // `window.__drawnAt` keeps when it was added, when that frame started and when its drawing was done (the
      // first task after it)
      window.__whenAdded = (wanted) =>
        new Promise((done, fail) => {
          const timer = setTimeout(() => fail(new Error(`"${wanted}" was not drawn`)), 30_000);
          const obs = new MutationObserver((records) => {
            if (!records.some((r) => [...r.addedNodes].some((n) => n.textContent?.includes(wanted)))) return;
            const added = performance.now();
            obs.disconnect();
            clearTimeout(timer);
            requestAnimationFrame(() => {
              const frame = performance.now();
              const after = new MessageChannel();
              after.port1.onmessage = () => (window.__drawnAt = { added, frame, painted: performance.now() });
              after.port2.postMessage(null);
              done(frame);
            });
          });
          obs.observe(document.body, { childList: true, subtree: true });
        });
      // arrival times of socket frames, to time a new message from its arrival
      window.__frames = [];
      const Native = window.WebSocket;
      window.WebSocket = class extends Native {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (e) => window.__frames.push([performance.now(), typeof e.data === 'string' ? e.data : '']));
        }
      };
    }, JSON.stringify({ token: aliceToken, user: { id: alice.id, username: 'alice', accountType: 'central' }, syncKey: alice.syncKey }));
    await page.goto(url);
    await page.getByTestId('main-layout').waitFor();
    const takeTasks = () => page.evaluate(() => window.__longTasks.splice(0));

    // bob's device makes the conversation's secret once alice's page has registered; 5,000 messages over 5,000 s
    for (let i = 0; (await central.requests({ path: '/api/devices/register' })).length === 0; i++) {
      if (i > 200) throw new Error('the page did not register its device');
      await new Promise((r) => setTimeout(r, 50));
    }
    const bob = new ServiceDevice(service.urls.central, await central.token({ username: 'bob' }));
    await bob.register();
    const key = await bob.sendingKey(conversationId);
    await central.control('POST', 'dm-messages', {
      from: 'bob',
      to: 'alice',
      quiet: true,
      messages: Array.from({ length: COUNT }, (_, i) => ({ encryptedPayload: encryptV2(textOf(i), { conversationId, secret: key.secret, kid: key.keyVersion }), createdAt: base + i })),
    });
    await central.control('POST', 'dm-messages', { from: 'carol', to: 'alice', quiet: true, messages: [{ encryptedPayload: '', createdAt: base }] });

    await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
    const row = (name) => page.getByTestId('dm-row').filter({ hasText: name });
    await row('bob').click();
    await page.getByTestId('dm-message').filter({ hasText: textOf(COUNT - 1) }).waitFor();

    step('direct chat seeded');
    // 1. opening while the newest page is on the device: click the row, until its rows are drawn
    const openTimes = [];
    for (let i = 0; i < opens; i++) {
      await row('carol').click();
      await page.locator('[data-testid="dm-conversation"]').filter({ hasNotText: textOf(COUNT - 1) }).waitFor();
      await page.waitForTimeout(100);
      openTimes.push(
        await page.evaluate(async (last) => {
          const drawn = window.__whenAdded(last);
          const t0 = performance.now();
          [...document.querySelectorAll('[data-testid="dm-row"]')].find((el) => el.textContent.includes('bob')).click();
          return (await drawn) - t0;
        }, textOf(COUNT - 1)),
      );
    }
    await takeTasks();

    step('direct chat opens done');
    // 2. paging back through all 5,000: scroll to the top until the first message is drawn
    const dmPaging = await pageBack(page, '[data-testid="dm-messages"]', '[data-testid="dm-message"]', textOf(0));
    const dmPagingTasks = await takeTasks();
    const dmRows = await page.getByTestId('dm-message').count();

    step('direct chat paged back');
    // 3. new messages from bob, each from its frame's arrival to the next frame after its row is in the document
    await page.locator('[data-testid="dm-messages"]').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await takeTasks();
    const dmNew = await newMessages(page, async (text) => {
      const { ids } = await central.control('POST', 'dm-messages', { from: 'bob', to: 'alice', messages: [{ encryptedPayload: encryptV2(text, { conversationId, secret: key.secret, kid: key.keyVersion }) }] });
      return ids[0];
    });
    const dmNewTasks = await takeTasks();
    console.log(`direct chat of ${COUNT}, opened from the device (${opens} switches): ${opened(openTimes)}`);
    console.log(`direct chat paged back through all: ${paged(dmPaging, dmPagingTasks, dmRows)}`);
    console.log(`direct chat new message, frame arrival to drawn (${news}): ${drawnNew(dmNew, dmNewTasks)}`);

    step('direct chat new messages done');
    await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
    const groupRow = (name) => page.getByTestId('group-row').filter({ hasText: name });
    await groupRow('Small').waitFor();
    await groupRow('Five thousand').click();
    await page.getByTestId('group-message').filter({ hasText: textOf(COUNT - 1) }).waitFor();
    const groupOpens = [];
    for (let i = 0; i < opens; i++) {
      await groupRow('Small').click();
      await page.getByText('No messages yet. Start the group chat.').waitFor();
      await page.waitForTimeout(100);
      groupOpens.push(
        await page.evaluate(async (last) => {
          const drawn = window.__whenAdded(last);
          const t0 = performance.now();
          [...document.querySelectorAll('[data-testid="group-row"]')].find((el) => el.textContent.includes('Five thousand')).click();
          return (await drawn) - t0;
        }, textOf(COUNT - 1)),
      );
    }
    await takeTasks();
    step('group opens done');
    const groupPaging = await pageBack(page, '[data-testid="group-messages"]', '[data-testid="group-message"]', textOf(0));
    const groupPagingTasks = await takeTasks();
    const groupRows = await page.getByTestId('group-message').count();
    const missing = await page.getByTestId('group-message').filter({ hasText: /\[Missing group key/ }).count();
    step('group paged back');
    await takeTasks();
    const groupNew = await newMessages(page, async (text) => {
      const { id } = await central.control('POST', 'group-message', { groupId, from: 'bob', keyVersion: 2, encryptedPayload: encryptGroup(text, { keyMaterial: material(2) }) });
      return id;
    });
    const groupNewTasks = await takeTasks();

    console.log(`group of ${COUNT} over key versions 1 and 2, opened from the server (${opens} switches): ${opened(groupOpens)}`);
    console.log(`group paged back through all: ${paged(groupPaging, groupPagingTasks, groupRows)}; rows missing their key: ${missing}`);
    console.log(`group new message, frame arrival to drawn (${news}): ${drawnNew(groupNew, groupNewTasks)}`);
  } finally {
    await site.close();
  }
}

/**
 * Scrolls the list to its top (which asks for the older page) until the row with `firstText` is drawn first; answers
 * the time and how many asks it took.
 * Runs in the page with plain DOM reads: the test driver's own queries over thousands of rows would be long tasks
 * of their own.
 */
function pageBack(page, listSelector, rowSelector, firstText) {
  return page.evaluate(
    async ([listSel, rowSel, first]) => {
      const list = document.querySelector(listSel);
      const firstRow = () => list.querySelector(rowSel);
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      let steps = 0;
      while (!firstRow()?.textContent.includes(first)) {
        const before = firstRow()?.getAttribute('data-message-id');
        list.scrollTo({ top: 0 });
        list.dispatchEvent(new Event('scroll'));
        steps++;
        const asked = performance.now();
        while (firstRow()?.getAttribute('data-message-id') === before && performance.now() - asked < 5000) await frame();
        if (performance.now() - t0 > 600_000) throw new Error(`paging back in ${listSel} did not reach the first message`);
      }
      return { elapsed: performance.now() - t0, steps };
    },
    [listSelector, rowSelector, firstText],
  );
}

/**
 * `count` new messages sent by `send(text)` (answering the message id), each timed in the page: to the start of the
 * next frame after its row is in the document, and the page's own work on it.
 */
async function newMessages(page, send) {
  const toFrame = [];
  const work = [];
  for (let i = 0; i < news; i++) {
    const text = `new message ${i} ${Date.now()}`;
    await page.evaluate((wanted) => void ((window.__drawnAt = null), (window.__drawn = window.__whenAdded(wanted))), text);
    const id = await send(text);
    const drawn = await page.evaluate(() => window.__drawn);
    const at = await page.evaluate(() => new Promise((r) => (function wait() { if (window.__drawnAt) r(window.__drawnAt); else setTimeout(wait, 5); })()));
    const arrived = await page.evaluate((messageId) => window.__frames.find(([, data]) => data.includes(messageId))?.[0] ?? null, id);
    if (arrived === null) throw new Error(`no socket frame carried ${id}`);
    toFrame.push(drawn - arrived);
    work.push(at.added - arrived + (at.painted - at.frame));
    await page.waitForTimeout(100);
  }
  return { toFrame, work };
}

await main();
