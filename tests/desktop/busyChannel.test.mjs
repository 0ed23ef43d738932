// A busy channel inside the program: another member posts 2,000 messages at
// 100 a second into the open channel; every one is drawn, once and in order,
// and the list is still following the bottom at the end. (How late they are
// drawn is measured by scripts/bench, not asserted here.)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ServiceClient } from '../service/client.mjs';
import { ROOT, launchWithService, waitFor, openAsLocal } from './harness.mjs';

const SOAK_PAGE = readFileSync(join(ROOT, 'tests/bench/probes/soak-page.js'), 'utf8');
const COUNT = 2000;

test('2,000 messages at 100 a second are all drawn, once and in order, following the bottom', async (t) => {
  const { service, app } = await launchWithService(t);
  const control = new ServiceClient(service.urls.realms[0]);
  await control.messages({ channelId: 'general', count: 100, startAt: Math.floor(Date.now() / 1000) - 10_000 });
  await openAsLocal(app, control.url, 'bob');
  await waitFor(() => app.find("//*[@data-testid='message-content' and normalize-space(.)='message 100']"), { what: 'the channel open' });

  // the page watches its list from here on
  await app.exec(`${SOAK_PAGE}; window.__soak.start('busy', false); return true;`);
  await control.startPoster({ channelId: 'general', count: COUNT, perSecond: 100, username: 'owner', prefix: 'busy' });
  let state;
  do {
    await sleep(500);
    state = await control.poster();
  } while (state.running);
  assert.equal(state.posted, COUNT);
  await waitFor(() => app.exec(`return window.__soak.drawnCount() >= arguments[0]`, COUNT), { timeout: 30_000, what: 'every message drawn' });
  const r = await app.exec(`return window.__soak.result(arguments[0])`, state.times);
  // (this build has no list probe: what was drawn is what the document showed)
  assert.deepEqual([r.drawn, r.drawnDoubles, r.drawnDisorders], [COUNT, 0, 0]);
  // still following: the last message is in view, and the list kept a window, not every row
  const lastInView = `const el = [...document.querySelectorAll('[data-testid="message-content"]')].find((e) => e.textContent.trim() === 'busy ${COUNT}'); if (!el) return false; const r = el.getBoundingClientRect(); return r.bottom <= innerHeight && r.top >= 0;`;
  await waitFor(() => app.exec(lastInView), { what: 'the last message in view' });
  assert.ok(r.rows < COUNT, `${r.rows} rows drawn`);
});
