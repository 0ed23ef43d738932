// Speed of the channel editor in Chromium on a realm of 200 roles and 5,000
// members, against the local test service:
//  - the editor drawn once its data is in (many openings: median and p99; budget 200 ms at p99);
//  - the Permissions section drawn after its tab is pressed;
//  - a permission click until the next frame (budget: one frame);
//  - adding a member (long tasks; budget: none over 50 ms).
// Reports figures; asserts nothing. Needs a test build of the client:
//   node bench/editor.bench.mjs [--opens 30]
import { pct, startBenchSite } from './site.mjs';

const opens = Number(process.argv[process.argv.indexOf('--opens') + 1]) || 30;

async function main() {
  const site = await startBenchSite({ name: 'editor', testHooks: true });
  const { url, browser, realm } = site;
  try {
    const roles = Array.from({ length: 200 }, (_, i) => ({
      id: `r${i}`,
      name: i === 0 ? '@everyone' : `Role ${i}`,
      color: null,
      permissions: i % 20 === 1 ? 2 ** 43 : 2 ** 32 - 1,
      position: i,
      is_default: i === 0 ? 1 : 0,
    }));
    const members = Array.from({ length: 5000 }, (_, i) => ({ username: `member${i}`, password: 'x' }));
    // overwrites on a tenth of the roles and a few hundred members, bits across all 49
    const overwrites = [
      ...roles.filter((_, i) => i % 10 === 0).map((r, i) => ({ target_type: 'role', target_id: r.id, allow: 2 ** (i % 49), deny: 2 ** ((i + 7) % 49) })),
      ...Array.from({ length: 300 }, (_, i) => ({ target_type: 'user', target_id: i + 3, allow: 2 ** 40, deny: 0 })),
    ];
    await realm.seed({
      roles,
      members,
      channels: [{ id: 'general', name: 'general', type: 'text', position: 0 }],
      channelOverwrites: { general: overwrites },
    });
    const token = await realm.token({ username: 'owner' });
    const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };

    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.addInitScript((value) => {
      localStorage.setItem('vantoria_session', value);
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
    }, JSON.stringify(session));
    await page.goto(url);
    await page.getByTestId('main-layout').waitFor();
    await page.waitForFunction(() => window.__vantoriaLayoutTest !== undefined);
    const channel = await page.evaluate(async () => {
      for (;;) {
        const row = document.querySelector('[data-testid="channel-row-general"]');
        if (row) return { id: 'general', name: 'general', type: 'text', category_id: null, position: 0 };
        await new Promise((r) => setTimeout(r, 20));
      }
    });

    // Opening: from the data mark to the first frame after it.
    const drawTimes = [];
    for (let i = 0; i < opens; i++) {
      drawTimes.push(
        await page.evaluate(
          (ch) =>
            new Promise((done) => {
              const t0 = performance.now();
              const obs = new PerformanceObserver((list) => {
                for (const e of list.getEntries()) {
                  if (e.name === 'vantoria:channel-editor-data' && e.startTime >= t0) {
                    obs.disconnect();
                    requestAnimationFrame(() => done(performance.now() - e.startTime));
                  }
                }
              });
              obs.observe({ type: 'mark' });
              window.__vantoriaLayoutTest.openModal('editChannel', { channel: ch });
            }),
          channel,
        ),
      );
      await page.getByRole('heading', { name: 'Editing #general' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }

    await page.evaluate((ch) => window.__vantoriaLayoutTest.openModal('editChannel', { channel: ch }), channel);
    await page.getByRole('tab', { name: 'Basic Settings' }).waitFor();
    const tabTime = await page.evaluate(
      () =>
        new Promise((done) => {
          const t0 = performance.now();
          [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === 'Permissions').click();
          requestAnimationFrame(() => done(performance.now() - t0));
        }),
    );
    await page.getByTestId('perm-MANAGE_CHANNELS').waitFor();

    // A permission click: the time until the next frame, many times.
    const clickTimes = [];
    for (let i = 0; i < 30; i++) {
      clickTimes.push(
        await page.evaluate(
          () =>
            new Promise((done) => {
              const button = document.querySelector('[data-testid="perm-MANAGE_CHANNELS"]');
              const before = button.dataset.state;
              const t0 = performance.now();
              button.click();
              requestAnimationFrame(() => {
                if (button.dataset.state === before) throw new Error('the click was not drawn');
                done(performance.now() - t0);
              });
            }),
        ),
      );
    }

    // Adding a member: long tasks from choosing to the drawn row.
    await page.evaluate(() => {
      window.__longTasks = [];
    });
    await page.getByLabel('Target type').selectOption('user');
    await page.getByLabel('Add A Role / Member').fill('member4000');
    await page.getByRole('option', { name: 'member4000', exact: true }).click();
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByTestId('permission-panel').getByRole('heading', { name: 'member4000' }).waitFor();
    const addTasks = await page.evaluate(() => window.__longTasks);

    const max = (xs) => (xs.length ? Math.max(...xs).toFixed(0) : '0');
    console.log(`editor drawn after its data (${opens} openings, 200 roles, 5,000 members): median ${pct(drawTimes, 50).toFixed(1)} ms, p99 ${pct(drawTimes, 99).toFixed(1)} ms (budget 200 ms)`);
    console.log(`permissions section after its tab: ${tabTime.toFixed(1)} ms`);
    console.log(`permission click to next frame (30 clicks): median ${pct(clickTimes, 50).toFixed(1)} ms, p90 ${pct(clickTimes, 90).toFixed(1)} ms, max ${Math.max(...clickTimes).toFixed(1)} ms (budget: one frame)`);
    console.log(`adding a member: ${addTasks.length} long tasks, longest ${max(addTasks)} ms (budget: none over 50 ms)`);
  } finally {
    await site.close();
  }
}

await main();
