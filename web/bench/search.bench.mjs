// Speed of the message search, the forum list and the expression picker in Chromium against the local test service:
//  - 1,000 search results paged in 40 pages of 25: the time from a page's reply to the page
//    drawn, and from "Load more results" to drawn (median, p99), long tasks, and the keystroke
//    that clears them;
//  - the conversation search's local filter over 5,000 messages (p99 per run, several queries);
//  - 1,000 forum posts filtered by typing and sorted again (long tasks);
//  - the picker on a realm of 3,000 emotes and 3,000 stickers: opening to its first grid
//    (median, p99), long tasks on switching tabs and typing a search.
// Reports figures; asserts nothing. Needs a test build of the client:
//   node bench/search.bench.mjs
import { join } from 'node:path';
import { build as bundle } from 'esbuild';
import { pct, startBenchSite, WEB } from './site.mjs';

const max = (xs) => (xs.length ? Math.max(...xs).toFixed(0) : '0');

/** The conversation search as a script for the page: `window.ConversationSearch`. */
async function conversationSearchScript() {
  const out = await bundle({
    entryPoints: [join(WEB, 'src/components/search/conversationSearch.ts')],
    bundle: true,
    format: 'iife',
    globalName: 'ConversationSearch',
    write: false,
    logLevel: 'warning',
  });
  const parser = await bundle({ entryPoints: [join(WEB, 'src/components/search/searchQuery.ts')], bundle: true, format: 'iife', globalName: 'SearchQuery', write: false, logLevel: 'warning' });
  return `${out.outputFiles[0].text}\n${parser.outputFiles[0].text}`;
}

async function main() {
  const site = await startBenchSite({ name: 'search' });
  const { url, browser, realm } = site;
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
    const replyTimes = [];
    const commitTimes = [];
    for (let i = 1; i < 40; i++) {
      const { total, fromReply, committed } = await page.evaluate((expected) => new Promise((done) => {
        const count = document.querySelector('[data-testid="search-count"]');
        const t0 = performance.now();
        const obs = new MutationObserver(() => {
          if (!count.textContent.startsWith(`${expected} `)) return;
          obs.disconnect();
          // the page's reply: the newest search request's end
          const reply = performance.getEntriesByType('resource').filter((e) => e.name.includes('/search?')).at(-1);
          const inDocument = performance.now();
          requestAnimationFrame(() => {
            const end = performance.now();
            done({ total: end - t0, fromReply: end - reply.responseEnd, committed: inDocument - reply.responseEnd });
          });
        });
        obs.observe(count, { childList: true, characterData: true, subtree: true });
        [...document.querySelectorAll('button')].find((b) => b.textContent === 'Load more results').click();
      }), (i + 1) * 25);
      pageTimes.push(total);
      replyTimes.push(fromReply);
      commitTimes.push(committed);
    }
    const pagingTasks = await page.evaluate(() => window.__longTasks);
    await page.evaluate(() => { window.__longTasks = []; });
    await page.getByRole('textbox', { name: 'Search messages' }).press('x');
    await page.getByTestId('search-count').waitFor({ state: 'detached' });
    const clearTasks = await page.evaluate(() => window.__longTasks);
    await page.keyboard.press('Escape');

    // the local filter of a conversation over 5,000 messages, in this page's engine
    await page.addScriptTag({ content: await conversationSearchScript() });
    const filterTimes = await page.evaluate(() => {
      const { searchConversation } = window.ConversationSearch;
      const { parseQuery } = window.SearchQuery;
      const words = ['lake', 'tent', 'evening', 'lamp', 'plans', 'who', 'brings', 'what'];
      const base = 1_770_000_000;
      const messages = Array.from({ length: 5000 }, (_, i) => ({
        id: String(i),
        text: `${words[i % 8]} message ${i} about the ${words[(i * 7) % 8]} and ${i % 13 === 0 ? 'https://x.test/' + i : 'nothing'} for @${i % 5 ? 'ana' : 'bo'}`,
        createdAt: base + i * 60,
        own: i % 2 === 0,
        system: i % 97 === 0,
        forwarded: i % 31 === 0,
        attachments: i % 11 === 0 ? [{ type: i % 22 === 0 ? 'image/png' : 'video/webm' }] : [],
      }));
      const who = { selfName: 'owner', selfAvatar: null, otherName: 'Ana Lee', otherAvatar: null };
      const queries = ['lake', 'from:ana tent', 'has:image has:link', 'mentions:bo evening', 'after:2026-02-03 before:2026-02-05', 'zzz-nothing', 'message 4'];
      const times = [];
      for (let round = 0; round < 30; round++) {
        for (const q of queries) {
          const { text, filters } = parseQuery(q);
          const t0 = performance.now();
          searchConversation(messages, text, filters, who);
          times.push(performance.now() - t0);
        }
      }
      return times;
    });

    await page.getByTestId('channel-row-ideas').getByRole('button').first().click();
    await page.locator('[data-testid^="post-card-"]').first().waitFor();
    await page.evaluate(() => { window.__longTasks = []; });
    const field = page.getByPlaceholder('Search or create a post...');
    await field.pressSequentially('lamps', { delay: 30 });
    await field.fill('');
    const typingTasks = await page.evaluate(() => window.__longTasks);
    await page.evaluate(() => { window.__longTasks = []; });
    for (const sort of ['Newest', 'Oldest', 'Latest Activity']) {
      await page.getByRole('button', { name: 'Sort & View' }).click();
      await page.getByRole('menuitemradio', { name: sort }).click();
    }
    const sortTasks = await page.evaluate(() => window.__longTasks);

    // the picker on a realm of 3,000 emotes and 3,000 stickers
    const expression = (kind, i) => ({ id: `${kind}${i}`, name: `${kind}${i}`, file_url: `/uploads/expressions/${kind}${i % 40}.png` });
    await realm.control('POST', 'expressions', {
      manifest: { emotes: Array.from({ length: 3000 }, (_, i) => expression('emote', i)), stickers: Array.from({ length: 3000 }, (_, i) => expression('sticker', i)) },
    });
    await page.getByTestId('channel-row-general').getByRole('button').first().click();
    const pickerButton = page.getByRole('button', { name: 'Open emoji/sticker picker' });
    await pickerButton.waitFor();
    const openTimes = [];
    for (let i = 0; i < 40; i++) {
      openTimes.push(await page.evaluate(() => new Promise((done) => {
        const t0 = performance.now();
        const seen = () => document.querySelector('[data-testid="expression-grid"] button');
        const obs = new MutationObserver(() => {
          if (!seen()) return;
          obs.disconnect();
          requestAnimationFrame(() => done(performance.now() - t0));
        });
        obs.observe(document.body, { childList: true, subtree: true });
        document.querySelector('button[aria-label="Open emoji/sticker picker"]').click();
      })));
      await pickerButton.click();
      await page.getByTestId('expression-picker').waitFor({ state: 'detached' });
    }
    await pickerButton.click();
    const picker = page.getByTestId('expression-picker');
    await picker.getByTestId('expression-grid').waitFor();
    await page.evaluate(() => { window.__longTasks = []; });
    for (const tab of ['Stickers', 'Emojis', 'Stickers', 'Emojis']) {
      await picker.getByRole('tab', { name: tab }).click();
      await picker.getByTestId('expression-grid').waitFor();
    }
    const tabTasks = await page.evaluate(() => window.__longTasks);
    await page.evaluate(() => { window.__longTasks = []; });
    await picker.getByPlaceholder('Search emojis...').pressSequentially('emote12', { delay: 30 });
    await picker.getByPlaceholder('Search emojis...').fill('');
    await picker.getByTestId('expression-grid').waitFor();
    const pickerTypingTasks = await page.evaluate(() => window.__longTasks);

    console.log(`search: 40 pages to ${pageTimes.length * 25 + 25} results: reply to rows in the document median ${pct(commitTimes, 50).toFixed(1)} ms, p99 ${pct(commitTimes, 99).toFixed(1)} ms (budget: one frame); reply to the next frame median ${pct(replyTimes, 50).toFixed(1)} ms, p99 ${pct(replyTimes, 99).toFixed(1)} ms; press to drawn median ${pct(pageTimes, 50).toFixed(1)} ms, p99 ${pct(pageTimes, 99).toFixed(1)} ms; ${pagingTasks.length} long tasks, longest ${max(pagingTasks)} ms (budget: none over 50 ms)`);
    console.log(`search: a keystroke clearing 1,000 results: ${clearTasks.length} long tasks, longest ${max(clearTasks)} ms (budget: none over 50 ms)`);
    console.log(`search: local filter over 5,000 messages, ${filterTimes.length} runs: median ${pct(filterTimes, 50).toFixed(2)} ms, p99 ${pct(filterTimes, 99).toFixed(2)} ms (budget: 16 ms at p99)`);
    console.log(`forum: 1,000 posts filtered while typing: ${typingTasks.length} long tasks, longest ${max(typingTasks)} ms; sorted three ways: ${sortTasks.length} long tasks, longest ${max(sortTasks)} ms (budget: none over 50 ms)`);
    console.log(`picker: 3,000 emotes and 3,000 stickers: open to first grid ${openTimes.length} times: median ${pct(openTimes, 50).toFixed(1)} ms, p99 ${pct(openTimes, 99).toFixed(1)} ms (budget: 100 ms at p99), the first (manifest fetched) ${openTimes[0].toFixed(1)} ms, the rest p99 ${pct(openTimes.slice(1), 99).toFixed(1)} ms; tabs: ${tabTasks.length} long tasks, longest ${max(tabTasks)} ms; typing: ${pickerTypingTasks.length} long tasks, longest ${max(pickerTypingTasks)} ms (budget: none over 50 ms)`);
  } finally {
    await site.close();
  }
}

await main();
