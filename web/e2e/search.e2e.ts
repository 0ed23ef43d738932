import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
import { listContents } from './messageList';

// Message search over a realm channel: one request once the typing rests,
// pages by the realm's cursor (or one second past the last result), only the
// newest search drawn, a failure shown as one, the Escape order, filters
// applied from a copy, and a jump far back that leaves no gap.

const SEARCH = '/api/messages/general/search';

// the failed searches below are answered with 500 on purpose
test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 500/] });
const box = (page: Page) => page.getByRole('textbox', { name: 'Search messages' });

async function openSearch(page: Page) {
  await page.getByRole('button', { name: 'Search messages' }).click();
  await expect(box(page)).toBeFocused();
}

test('fast typing sends one request with the inline operators taken out; results show their marked snippets', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.messages({ channelId: 'general', count: 3, startAt: 1_700_000_000, contents: ['well hello there', 'nothing here'] });
  await openAsLocal(page, realm, 'bob');
  await page.keyboard.press('Control+f');
  await expect(box(page)).toBeFocused();
  await box(page).pressSequentially('from:owner hello', { delay: 20 });
  const panel = page.getByTestId('message-search-panel');
  await expect(panel.getByTestId('search-count')).toHaveText('2 results');
  const asked = await realm.requests({ method: 'GET', path: SEARCH });
  expect(asked.map((r) => r.query)).toEqual([{ limit: '25', q: 'hello', from: 'owner' }]);
  await expect(panel.getByTestId('search-chips')).toHaveText(/Inline:\s*from: owner/);
  await expect(panel.getByTestId('search-snippet').first().locator('mark')).toHaveText('hello');

  await box(page).fill('xyz');
  await expect(panel.getByTestId('search-empty')).toHaveText('No results for "xyz"');
  await box(page).fill('has:video');
  await expect(panel.getByTestId('search-empty')).toHaveText('No results matching the applied filters');
  await page.keyboard.press('Control+f');
  await expect(panel).toHaveCount(0);
});

test('pages follow the cursor without repeats; a stale reply is not drawn; a failed search says so', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.messages({ channelId: 'general', count: 60, startAt: 1_700_000_000, step: 0.5, contents: ['needle in hay'] });
  await realm.config({ searchNextBefore: false });
  await openAsLocal(page, realm, 'bob');
  await openSearch(page);
  const panel = page.getByTestId('message-search-panel');
  await box(page).fill('needle');
  await expect(panel.getByTestId('search-count')).toHaveText('25 results+');
  await panel.getByRole('button', { name: 'Load more results' }).click();
  // two messages a second: the second page starts again at the last second shown, and its repeat is dropped
  await expect(panel.getByTestId('search-count')).toHaveText('49 results+');
  await panel.getByRole('button', { name: 'Load more results' }).click();
  await expect(panel.getByTestId('search-count')).toHaveText('60 results');
  const asked = (await realm.requests({ method: 'GET', path: SEARCH })).map((r) => r.query.before);
  // without `nextBefore`: one second past the last result shown, so results of that second come again and are dropped
  expect(asked).toEqual([undefined, String(1_700_000_000 + 17 + 1), String(1_700_000_000 + 5 + 1)]);
  await expect(panel.locator('[data-testid^="search-result-"]')).toHaveCount(60);

  // the reply to an older query arrives last and is not drawn
  await realm.fault({ method: 'GET', path: SEARCH, delayMs: 1500, times: 1 });
  await box(page).fill('needle in');
  await expect.poll(async () => (await realm.requests({ method: 'GET', path: SEARCH })).length).toBe(4);
  await box(page).fill('zzz');
  await expect(panel.getByTestId('search-empty')).toHaveText('No results for "zzz"');
  // once the held reply has gone out, the page still shows the newest search only
  await expect.poll(async () => (await realm.requests({ method: 'GET', path: SEARCH }))[3].status, { timeout: 5000 }).toBe(200);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  expect(await panel.getByTestId('search-empty').textContent()).toBe('No results for "zzz"');
  await expect(panel.locator('[data-testid^="search-result-"]')).toHaveCount(0);

  await realm.fault({ method: 'GET', path: SEARCH, status: 500, body: { error: 'Search is resting' }, times: 1 });
  await box(page).fill('needle again');
  await expect(panel.getByTestId('search-error')).toHaveText('Search is resting');
  await expect(panel.getByTestId('search-empty')).toHaveCount(0);
  await realm.fault({ method: 'GET', path: SEARCH, status: 500, body: {}, times: 1 });
  await box(page).fill('needle once more');
  await expect(panel.getByTestId('search-error')).toHaveText('Search failed');
});

test('Escape closes the completion, then the filters, then the search; filters count only once applied', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob');
  await openSearch(page);
  const panel = page.getByTestId('message-search-panel');

  await panel.getByRole('button', { name: 'Advanced filters' }).click();
  const filters = panel.getByTestId('search-filters');
  await filters.getByRole('textbox', { name: 'From' }).fill('@bob');
  await filters.getByRole('textbox', { name: 'From' }).press('Enter');
  await filters.getByRole('button', { name: 'Cancel' }).click();
  await expect(panel.getByTestId('search-chips')).toHaveCount(0);

  await panel.getByRole('button', { name: 'Advanced filters' }).click();
  await filters.getByRole('textbox', { name: 'From' }).pressSequentially('bob,');
  await filters.getByRole('button', { name: /image/ }).click();
  await expect(filters.getByRole('button', { name: 'Clear Filters (2)' })).toBeVisible();
  await filters.getByRole('button', { name: 'Apply Filters' }).click();
  await expect(panel.getByTestId('search-chips')).toHaveText(/from: bob.*has: image/);
  await expect(panel.getByTestId('filter-count')).toHaveText('2');
  await expect.poll(async () => (await realm.requests({ method: 'GET', path: SEARCH })).map((r) => r.query)).toEqual([{ limit: '25', from: 'bob', has: 'image' }]);

  await box(page).fill('has:vi');
  const completion = panel.getByTestId('search-completion');
  await expect(completion).toContainText('Content type');
  await box(page).press('Tab');
  await expect(box(page)).toHaveValue('has:video ');
  await box(page).fill('from:b');
  await expect(completion).toContainText('Members');
  await expect(completion).toContainText('@bob');
  await page.keyboard.press('Escape');
  await expect(completion).toHaveCount(0);
  await panel.getByRole('button', { name: 'Advanced filters' }).click();
  await page.keyboard.press('Escape');
  await expect(filters).toHaveCount(0);
  await expect(panel).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(panel).toHaveCount(0);
});

test('a result 300 messages back is paged in without a gap, then highlighted and centred', async ({ page, service }) => {
  test.setTimeout(45_000);
  const realm = service.realms[0];
  const contents = Array.from({ length: 400 }, (_, i) => (i === 60 ? 'the far target' : `line ${i + 1}`));
  await realm.messages({ channelId: 'general', count: 400, startAt: 1_700_000_000, contents });
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByText('line 400', { exact: true })).toBeVisible();
  await openSearch(page);
  await box(page).fill('far target');
  const result = page.locator('[data-testid^="search-result-"]');
  await expect(result).toHaveCount(1);
  const id = (await result.getAttribute('data-testid'))!.replace('search-result-', '');
  await result.click();
  const target = page.locator(`#msg-${id}`);
  await expect(target).toBeInViewport();
  await expect(target).toHaveClass(/bg-accent\/10/);
  const shown = await listContents(page, 'view');
  const from = shown.indexOf('the far target');
  expect(from).toBeGreaterThanOrEqual(0);
  expect(shown.slice(from + 1)).toEqual(Array.from({ length: 400 - 61 }, (_, i) => `line ${i + 62}`));
});

test('a conversation is searched on this device, and "Search older messages" pages in at most ten pages a press', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'owner');
  const base = Math.floor(Date.now() / 1000) - 86_400;
  const message = (id: string, text: string, createdAt: number, own = false, extra: Record<string, unknown> = {}) => ({ id, text, createdAt, own, ...extra });
  const loaded = [
    message('l1', 'the needle is here', base + 10),
    message('l2', 'my needle too', base + 20, true),
    message('l3', 'needle joined', base + 30, false, { system: true }),
    message('l4', 'a photo', base + 40, false, { attachments: [{ type: 'image/png' }] }),
  ];
  // twelve older pages of two, newest page first; each has one needle
  const older = Array.from({ length: 12 }, (_, k) => [message(`o${k}a`, `old needle ${k}`, base - (k + 1) * 100), message(`o${k}b`, 'chatter', base - (k + 1) * 100 + 1, true)]);
  await page.evaluate((data) => window.__vantoriaTest!.mount('conversation-search', data), { loaded, older, selfName: 'owner', otherName: 'Ana Lee' });
  const panel = page.getByTestId('message-search-panel');
  await expect(panel.getByTestId('search-encrypted')).toHaveText('Messages are end-to-end encrypted — search runs on this device and can page in older history.');
  await expect(panel).toContainText('Search for messages in this conversation');
  await expect(box(page)).toBeFocused();

  // stickers are not offered in a conversation, in the completion nor in the filters
  await box(page).fill('has:');
  await expect(panel.getByTestId('search-completion')).toContainText('forward');
  await expect(panel.getByTestId('search-completion')).not.toContainText('sticker');
  await box(page).fill('');
  await panel.getByRole('button', { name: 'Advanced filters' }).click();
  await expect(panel.getByRole('button', { name: /forward/ })).toBeVisible();
  await expect(panel.getByRole('button', { name: /sticker/ })).toHaveCount(0);
  await panel.getByRole('button', { name: 'Cancel' }).click();

  // system messages are left out; newest first; the other's name, else the user's
  await box(page).pressSequentially('needle');
  const results = panel.locator('[data-testid^="search-result-"]');
  await expect(results).toHaveCount(2);
  await expect(results.nth(0)).toHaveAttribute('data-testid', 'search-result-l2');
  await expect(results.nth(0)).toContainText('owner');
  await expect(results.nth(1)).toContainText('Ana Lee');
  await expect(panel.getByTestId('search-count')).toHaveText('2 results');
  await expect(panel.getByTestId('search-searched')).toHaveText('Searched 3 messages');

  await panel.getByRole('button', { name: 'Search older messages' }).click();
  await expect(panel.getByTestId('search-searched')).toHaveText('Searched 23 messages');
  await expect(results).toHaveCount(12);
  await expect(results.last()).toHaveAttribute('data-testid', 'search-result-o9a');
  expect(await page.evaluate(() => window.__conversationSearch!.olderCalls)).toBe(10);
  // the second press stops where history ends
  await panel.getByRole('button', { name: 'Search older messages' }).click();
  await expect(panel.getByTestId('search-searched')).toHaveText('Searched 27 messages');
  await expect(results).toHaveCount(14);
  await expect(panel.getByRole('button', { name: 'Search older messages' })).toHaveCount(0);
  expect(await page.evaluate(() => window.__conversationSearch!.olderCalls)).toBe(12);

  // the filters apply here as the realm applies them
  await box(page).fill('from:ana has:image');
  await expect(results).toHaveCount(1);
  await expect(results.first()).toHaveAttribute('data-testid', 'search-result-l4');
  await box(page).fill('zzz');
  await expect(panel.getByTestId('search-empty')).toHaveText('No results for "zzz"');
  await box(page).fill('needle');
  await results.first().click();
  expect(await page.evaluate(() => window.__conversationSearch!.jumps)).toEqual(['l2']);
  await page.keyboard.press('Escape');
  expect(await page.evaluate(() => window.__conversationSearch!.closed)).toBe(1);
  // nothing of it went to the realm
  expect(await realm.requests({ path: SEARCH })).toEqual([]);
});
