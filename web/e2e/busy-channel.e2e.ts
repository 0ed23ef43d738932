import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage, seedGeneral } from './layoutSession';
import { listContents, rowCount } from './messageList';

// A busy channel: what was posted while the realm was down comes back whole
// after the reconnect (with or without live messages arriving before the
// pages), a message far up is jumped to while the channel goes on, and a
// long burst keeps the list bounded while following the bottom.

const list = (page: Page) => page.getByTestId('message-list');

/** Scrolls to the top until the channel's beginning shows (every page paged in). */
async function pageToBeginning(page: Page) {
  const beginning = page.getByTestId('channel-beginning');
  await expect(async () => {
    await list(page).evaluate((el) => el.scrollTo({ top: 0 }));
    await expect(beginning).toBeVisible({ timeout: 300 });
  }).toPass({ timeout: 60_000, intervals: [50] });
}

for (const liveFirst of [false, true]) {
  test(`1,300 messages posted while the socket was down all show once, in order${liveFirst ? ', live ones arriving before the pages' : ''}`, async ({ page, service }) => {
    test.setTimeout(120_000);
    const realm = service.realms[0];
    const now = Math.floor(Date.now() / 1000);
    await realm.messages({ channelId: 'general', count: 60, startAt: now - 20_000, contents: Array.from({ length: 60 }, (_, i) => `held ${i + 1}`) });
    await openAsLocal(page, realm, 'bob');
    await expect(page.getByText('held 60', { exact: true })).toBeVisible();
    // the restart must find the socket in the channel, not still connecting (a handshake it overtakes gets in)
    await expect.poll(async () => (await realm.socketEvents('channel:join')).length).toBeGreaterThan(0);
    const joins = (await realm.socketEvents('channel:join')).length;
    await realm.restart(1500);
    // stored while no socket is there: ten to a second, so the pages meet crowded seconds
    await realm.messages({ channelId: 'general', count: 1300, startAt: now - 10_000, step: 0.1, contents: Array.from({ length: 1300 }, (_, i) => `missed ${i + 1}`) });
    const live = liveFirst ? ['live 1', 'live 2', 'live 3'] : [];
    if (liveFirst) {
      // the newest page comes late, after live messages of the new connection
      await realm.fault({ method: 'GET', path: '/api/messages/general', delayMs: 2000, times: 1 });
      await expect.poll(async () => (await realm.socketEvents('channel:join')).length, { timeout: 30_000 }).toBeGreaterThan(joins);
      for (const content of live) await realm.post({ channelId: 'general', content, username: 'owner' });
    }
    const last = live.at(-1) ?? 'missed 1300';
    // the client comes back on its own (socket reconnect delay), then pages back through 1,300 messages
    await expect(page.getByText(last, { exact: true })).toBeVisible({ timeout: 60_000 });
    await pageToBeginning(page);
    const want = [...Array.from({ length: 60 }, (_, i) => `held ${i + 1}`), ...Array.from({ length: 1300 }, (_, i) => `missed ${i + 1}`), ...live];
    // the newest rows show before the catch-up has paged back to the held ones: read once it has
    const read = () => listContents(page).catch(() => [] as string[]);
    await expect.poll(async () => (await read()).length, { timeout: 60_000 }).toBeGreaterThanOrEqual(want.length);
    expect(await listContents(page)).toEqual(want);
  });
}

test('a message 3,000 rows up is paged in and centred while new ones keep coming, with only the rows in view drawn', async ({ page, service }) => {
  test.setTimeout(120_000);
  const realm = service.realms[0];
  const now = Math.floor(Date.now() / 1000);
  const texts = Array.from({ length: 3100 }, (_, i) => (i === 99 ? 'the far target' : `line ${i + 1}`));
  await realm.messages({ channelId: 'general', count: 3100, startAt: now - 50_000, contents: texts });
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByText('line 3100', { exact: true })).toBeVisible();
  await realm.startPoster({ channelId: 'general', count: 200, perSecond: 20, username: 'owner', prefix: 'meanwhile' });
  await page.getByRole('button', { name: 'Search messages' }).click();
  await page.getByRole('textbox', { name: 'Search messages' }).fill('far target');
  const result = page.locator('[data-testid^="search-result-"]');
  await expect(result).toHaveCount(1);
  const id = (await result.getAttribute('data-testid'))!.replace('search-result-', '');
  await result.click();
  const target = page.locator(`#msg-${id}`);
  await expect(target).toBeInViewport({ timeout: 60_000 });
  await expect(target).toHaveClass(/bg-accent\/10/);
  // the list holds every page back to the target but draws only the rows around it
  expect(await rowCount(list(page))).toBeGreaterThanOrEqual(3001);
  expect(await page.getByTestId('message-row').count()).toBeLessThan(150);
  const shown = await listContents(page, 'view');
  const from = shown.indexOf('the far target');
  expect(shown.slice(from + 1, from + 3001)).toEqual(texts.slice(100));
});

test('following a long burst keeps a bounded list; scrolling up pages the rest back in', async ({ page, service }) => {
  test.setTimeout(120_000);
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByTestId('channel-empty')).toBeVisible();
  await realm.startPoster({ channelId: 'general', count: 1500, perSecond: 200, username: 'owner', prefix: 'burst' });
  await expect(page.getByText('burst 1500', { exact: true })).toBeVisible({ timeout: 60_000 });
  // still at the bottom, and far fewer rows than messages
  await expect.poll(async () => page.getByTestId('message-row').count()).toBeLessThanOrEqual(600);
  await expect.poll(async () => rowCount(list(page))).toBeLessThanOrEqual(600);
  await expect(page.getByText('burst 1500', { exact: true })).toBeInViewport();
  await pageToBeginning(page);
  expect(await listContents(page)).toEqual(Array.from({ length: 1500 }, (_, i) => `burst ${i + 1}`));
});

test('the row being edited stays drawn in its place while the view is far from it, and keeps its draft', async ({ page, service }) => {
  const realm = service.realms[0];
  const now = Math.floor(Date.now() / 1000);
  await seedGeneral(realm, Array.from({ length: 200 }, (_, i) => realmMessage(`m${i + 1}`, `own ${i + 1}`, { created_at: now - 2000 + i * 10 })));
  await openAsLocal(page, realm, 'owner');
  const edited = page.locator('#msg-m200');
  await edited.hover();
  await edited.getByRole('button', { name: 'Edit' }).click();
  const box = edited.getByTestId('message-edit-box').locator('textarea');
  await box.fill('a draft kept while away');

  // far up: the rows in view are drawn in order where they belong, the edited one stays in the document below them
  await pageToBeginning(page);
  await expect(async () => {
    await list(page).evaluate((el) => el.scrollTo({ top: 0 }));
    await expect(page.locator('#msg-m1')).toBeInViewport({ timeout: 300 });
  }).toPass({ timeout: 10_000 });
  await expect(edited).toHaveCount(1);
  await expect(edited).not.toBeInViewport();
  const tops = await list(page).evaluate((el) => {
    const rows = [...el.querySelectorAll('[data-index]')].map((row) => ({ index: Number(row.getAttribute('data-index')), top: row.getBoundingClientRect().top }));
    return rows.sort((a, b) => a.index - b.index).map((row) => row.top);
  });
  expect(tops.length).toBeLessThan(80);
  expect(tops).toEqual([...tops].sort((a, b) => a - b));
  // the kept row sits at its own offset: its distance to the first row is that of 199 rows, not of the rows drawn
  const [first, kept] = await Promise.all([page.locator('#msg-m1').boundingBox(), edited.boundingBox()]);
  expect(kept!.y - first!.y).toBeGreaterThan(199 * 20);

  await list(page).evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
  await expect(edited).toBeInViewport();
  await expect(box).toHaveValue('a draft kept while away');
  await box.press('Enter');
  await expect(edited.getByTestId('message-text')).toHaveText('a draft kept while away');
});
