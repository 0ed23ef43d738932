// Speed of the realm settings in Chromium against the local test service:
//  - Members on a realm of 5,000 members and 100 roles: a search keystroke until the frame that shows the list
//    for it has been drawn;
//  - Roles with 200 roles: a permission toggle until the frame that shows it has been drawn;
//  - the audit log grown page by page to 5,000 entries: each "Load more" page, from its reply to its rows drawn;
//  - long tasks in each (budget: none over 50 ms). Budget for the three timings: 16 ms at p99.
// Each timing starts at the start of a frame and ends once the frame showing the result has been drawn (a message
// posted from that frame's animation callbacks runs after its style, layout and paint): the wait for a frame
// to begin is not the page's work, and the drawing of the change is. Where the result misses the frame it started
// in, the wait for the next one is counted, since the change was then shown that much later.
// Reports figures; asserts nothing. Builds a test build of the client, or uses the one in VANTORIA_E2E_DIST (built
// with VITE_VANTORIA_AUTH_BASE=http://127.0.0.1:4100 and VITE_VANTORIA_TEST_HOOKS=1; run inside `unshare -n`):
//   node bench/admin.bench.mjs
import { pct, startBenchSite } from './site.mjs';

const max = (xs) => (xs.length ? Math.max(...xs) : 0);
const line = (what, xs, tasks) =>
  `${what}: median ${pct(xs, 50).toFixed(1)} ms, p99 ${pct(xs, 99).toFixed(1)} ms (budget 16 ms); ${tasks.filter((t) => t > 50).length} long tasks over 50 ms, longest ${max(tasks).toFixed(0)} ms`;

async function main() {
  const site = await startBenchSite({ name: 'admin', testHooks: true, dist: process.env.VANTORIA_E2E_DIST || null });
  const { url, browser, realm } = site;
  try {
    const roles = (n) =>
      Array.from({ length: n }, (_, i) => ({ id: i + 1, name: i === 0 ? '@everyone' : `Role ${i}`, color: i % 2 ? '#3366ff' : null, permissions: i === 0 ? 1 : 2 ** 40 + i, position: i, is_default: i === 0 ? 1 : 0 }));
    const members = Array.from({ length: 5000 }, (_, i) => ({ username: `member${i}`, password: 'x', roleIds: [2 + (i % 99), 2 + ((i * 7) % 99)] }));
    await realm.seed({ members });
    await realm.control('POST', 'admin-roles', { roles: roles(100) });
    const now = Math.floor(Date.now() / 1000);
    const types = ['MEMBER_KICK', 'ROLE_UPDATE', 'CHANNEL_CREATE', 'MESSAGE_DELETE', 'BOT_CREATE'];
    await realm.control('POST', 'audit-log', {
      entries: Array.from({ length: 5000 }, (_, i) => ({ id: 10000 - i, actor_id: 1 + (i % 50), action_type: types[i % types.length], created_at: now - i * 30, details: i % 4 === 0 ? { before: i, after: i + 1, reason: 'bench' } : null })),
      users: Object.fromEntries(Array.from({ length: 50 }, (_, i) => [i + 1, { display_name: `User ${i + 1}`, username: `user${i + 1}` }])),
    });
    const token = await realm.token({ username: 'owner' });
    const session = { token, serverUrl: realm.url, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };

    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.addInitScript((value) => {
      localStorage.setItem('vantoria_session', value);
      window.__longTasks = [];
      // when the last audit log page's reply came (before the client's own handlers of it run)
      window.__auditReplyAt = 0;
      const send = XMLHttpRequest.prototype.send;
      const open = XMLHttpRequest.prototype.open;
      XMLHttpRequest.prototype.open = function (method, url, ...rest) {
        this.__audit = String(url).includes('/audit-log?');
        return open.call(this, method, url, ...rest);
      };
      XMLHttpRequest.prototype.send = function (...args) {
        if (this.__audit) this.addEventListener('readystatechange', () => this.readyState === 4 && (window.__auditReplyAt = performance.now()));
        return send.apply(this, args);
      };
      // `act` at the start of a frame; the time until the first frame where `ready()` holds has been drawn
      window.__timeToDrawn = (act, ready) =>
        new Promise((done) => {
          requestAnimationFrame(() => {
            const t0 = performance.now();
            const drawn = () => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => done(performance.now() - t0);
              channel.port2.postMessage(null);
            };
            act();
            // the updates of the act itself are flushed in its microtasks, before this frame is drawn
            queueMicrotask(() => {
              if (ready()) return drawn();
              const wait = () => (ready() ? requestAnimationFrame(drawn) : setTimeout(wait, 0));
              setTimeout(wait, 0);
            });
          });
        });
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longTasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
    }, JSON.stringify(session));
    await page.goto(url);
    await page.getByTestId('main-layout').waitFor();
    await page.getByTitle('Realm Settings').click();
    const dialog = page.getByRole('dialog', { name: 'Realm Settings' });
    const takeTasks = () => page.evaluate(() => window.__longTasks.splice(0));

    // Members: each keystroke of a search until the next frame
    await dialog.getByRole('tab', { name: 'Members' }).click();
    await dialog.getByText(/Manage member roles and permissions\. 50\d\d total members\./).waitFor({ timeout: 60_000 });
    // the list's first row (member0 is its third, beyond the view, and only drawn while the list scrolls)
    await dialog.getByTestId('member-owner').waitFor();
    await takeTasks();
    const keystrokes = [];
    const queries = ['m', 'me', 'mem', 'memb', 'membe', 'member', 'member4', 'member49', 'member499', 'member4999'];
    for (let round = 0; round < 4; round++) {
      for (const q of [...queries, ...[...queries].reverse(), '']) {
        keystrokes.push(
          await page.evaluate((text) => {
            const field = document.querySelector('input[aria-label="Search members"]');
            const list = document.querySelector('[data-testid="member-list"]');
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            return window.__timeToDrawn(
              () => {
                setter.call(field, text);
                field.dispatchEvent(new Event('input', { bubbles: true }));
              },
              // the list tells which search it shows
              () => list.dataset.query === text,
            );
          }, q),
        );
      }
    }
    const memberTasks = await takeTasks();

    // Roles: 200 roles, a permission toggle until the next frame
    await realm.control('POST', 'admin-roles', { roles: roles(200) });
    await dialog.getByRole('tab', { name: 'Roles' }).click();
    await dialog.getByTestId('role-row-150').getByRole('button', { name: 'Edit' }).click();
    const toggleBox = dialog.getByTestId('role-row-150').getByRole('checkbox', { name: /^Manage Channels/ });
    await toggleBox.waitFor();
    await takeTasks();
    const toggles = [];
    for (let i = 0; i < 40; i++) {
      toggles.push(
        await toggleBox.evaluate((box) => {
          const before = box.checked;
          return window.__timeToDrawn(
            () => box.click(),
            () => box.checked !== before,
          );
        }),
      );
    }
    const roleTasks = await takeTasks();

    // Audit log: "Load more" until 5,000 entries, each until its rows are drawn
    await dialog.getByRole('tab', { name: 'Audit Log' }).click();
    await dialog.locator('[data-testid="audit-entries"][data-count="50"]').waitFor();
    await dialog.getByTestId('audit-entry').first().waitFor();
    await takeTasks();
    const appends = [];
    for (let shown = 50; shown < 5000; shown += 50) {
      appends.push(
        await page.evaluate(
          (count) =>
            new Promise((done) => {
              const list = document.querySelector('[data-testid="audit-entries"]');
              const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Load more');
              let t0 = 0;
              // the list draws only the entries in view: it tells how many are loaded
              // the page's work for it: from the reply to the rows committed, then the next frame's drawing (its
              // start to its end; the wait for it to begin is idle time)
              const obs = new MutationObserver(() => {
                if (Number(list.dataset.count) > count) {
                  obs.disconnect();
                  const landing = performance.now() - window.__auditReplyAt;
                  requestAnimationFrame(() => {
                    const frameAt = performance.now();
                    const channel = new MessageChannel();
                    channel.port1.onmessage = () => {
                      const end = performance.now();
                      done({ drawn: landing + (end - frameAt), total: end - t0 });
                    };
                    channel.port2.postMessage(null);
                  });
                }
              });
              obs.observe(list, { attributes: true, attributeFilter: ['data-count'] });
              t0 = performance.now();
              button.click();
            }),
          shown,
        ),
      );
    }
    const auditTasks = await takeTasks();

    console.log(line('members search keystroke to the list drawn (5,000 members, 100 roles, 84 keystrokes)', keystrokes, memberTasks));
    console.log(line('role permission toggle to drawn (200 roles, 40 toggles)', toggles, roleTasks));
    console.log(
      line(
        'audit "Load more" reply to rows drawn, up to 5,000 entries (99 pages)',
        appends.map((a) => a.drawn),
        auditTasks,
      ),
    );
    console.log(`audit "Load more" click to rows in the page (includes the realm round trip): median ${pct(appends.map((a) => a.total), 50).toFixed(1)} ms, p99 ${pct(appends.map((a) => a.total), 99).toFixed(1)} ms`);
  } finally {
    await site.close();
  }
}

await main();
