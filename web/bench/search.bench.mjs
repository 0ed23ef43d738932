// Speed of the message search and the forum list in Chromium against the local test service:
//  - 1,000 search results paged in 40 pages of 25: the time from "Load more results"
//    to the page drawn (median, p99), long tasks, and the keystroke that clears them;
//  - 1,000 forum posts filtered by typing and sorted again (long tasks).
// Reports figures; asserts nothing. Needs a test build of the client:
//   node bench/search.bench.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { ServiceClient } from '../../tests/service/client.mjs';
import { startService } from '../../tests/service/server.mjs';
import { startServer } from '../e2e/serve-dist.mjs';

const WEB = resolve(import.meta.dirname, '..');
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
const max = (xs) => (xs.length ? Math.max(...xs).toFixed(0) : '0');

async function main() {
  const out = mkdtempSync(join(tmpdir(), 'vantoria-bench-search-'));
  const service = await startService({ centralPort: 0, realmPorts: [0] });
  const realm = new ServiceClient(service.urls.realms[0]);
  process.env.VITE_VANTORIA_AUTH_BASE = service.urls.central;
  await build({ root: WEB, configFile: join(WEB, 'vite.config.ts'), logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });
  const { server, url } = await startServer({ root: out });
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
  try {
    const now = Math.floor(Date.now() / 1000);
    await realm.seed({
      channels: [
        { id: 'general', name: 'general', type: 'text', position: 0 },
        { id: 'ideas', name: 'ideas', type: 'forum', position: 1 },
      ],
      threads: Array.from({ length: 1000 }, (_, i) => ({
        id: `p${i}`, channel_id: 'ideas', parent_message_id: null, name: `Post ${i} about ${i % 7 ? 'tents' : 'lamps'}`, created_by: 1,
        created_at: now - 100_000 + i * 37, archived: i % 50 === 0 ? 1 : 0, last_message_at: i % 3 ? now - i : null,
      })),
    });
    await realm.messages({ channelId: 'general', count: 1000, startAt: now - 200_000, step: 3, contents: ['the needle in a longer message about the evening plans and who brings what to the lake'] });
    const token = await realm.token({ username: 'owner' });
    const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };

    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.addInitScript((value) => {
      localStorage.setItem('vantoria_session', value);
      window.__longTasks = [];
      new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__longTasks.push(e.duration); }).observe({ type: 'longtask', buffered: true });
    }, JSON.stringify(session));
    await page.goto(url);
    await page.getByTestId('message-row').first().waitFor();

    await page.getByRole('button', { name: 'Search messages' }).click();
    await page.getByRole('textbox', { name: 'Search messages' }).fill('needle');
    await page.getByTestId('search-count').waitFor();
    await page.evaluate(() => { window.__longTasks = []; });
    const pageTimes = [];
    for (let i = 1; i < 40; i++) {
      pageTimes.push(await page.evaluate((expected) => new Promise((done) => {
        const count = document.querySelector('[data-testid="search-count"]');
        const t0 = performance.now();
        const obs = new MutationObserver(() => {
          if (!count.textContent.startsWith(`${expected} `)) return;
          obs.disconnect();
          requestAnimationFrame(() => done(performance.now() - t0));
        });
        obs.observe(count, { childList: true, characterData: true, subtree: true });
        [...document.querySelectorAll('button')].find((b) => b.textContent === 'Load more results').click();
      }), (i + 1) * 25));
    }
    const pagingTasks = await page.evaluate(() => window.__longTasks);
    await page.evaluate(() => { window.__longTasks = []; });
    await page.getByRole('textbox', { name: 'Search messages' }).press('x');
    await page.getByTestId('search-count').waitFor({ state: 'detached' });
    const clearTasks = await page.evaluate(() => window.__longTasks);
    await page.keyboard.press('Escape');

    await page.getByTestId('channel-row-ideas').getByRole('button').first().click();
    await page.getByTestId('post-card-p999').waitFor();
    await page.evaluate(() => { window.__longTasks = []; });
    const field = page.getByPlaceholder('Search or create a post...');
    await field.pressSequentially('lamps', { delay: 30 });
    await field.fill('');
    for (const sort of ['Newest', 'Oldest', 'Latest Activity']) {
      await page.getByRole('button', { name: 'Sort & View' }).click();
      await page.getByRole('menuitemradio', { name: sort }).click();
    }
    const forumTasks = await page.evaluate(() => window.__longTasks);

    console.log(`search: 40 pages to ${pageTimes.length * 25 + 25} results: page drawn median ${pct(pageTimes, 50).toFixed(1)} ms, p99 ${pct(pageTimes, 99).toFixed(1)} ms (budget: one frame); ${pagingTasks.length} long tasks, longest ${max(pagingTasks)} ms (budget: none over 50 ms)`);
    console.log(`search: a keystroke clearing 1,000 results: ${clearTasks.length} long tasks, longest ${max(clearTasks)} ms (budget: none over 50 ms)`);
    console.log(`forum: 1,000 posts filtered while typing and sorted three ways: ${forumTasks.length} long tasks, longest ${max(forumTasks)} ms (budget: none over 50 ms)`);
  } finally {
    await browser.close();
    server.close();
    await service.close();
    rmSync(out, { recursive: true, force: true });
  }
}

await main();
