import type { Locator } from '@playwright/test';
import { expect, test } from './fixtures';
import { openSignedInCentral, openSignedInLocal } from './layoutSession';

// What a realm chooses must not cover or push away the client's own
// controls: long channel titles stay on one line, a tall welcome board
// scrolls inside the window, and a channel of a missing category is listed.

/** True when the point at the middle of `target` hits the element itself (nothing is drawn over it, it is inside the window). */
const onTop = (target: Locator) =>
  target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && (hit === el || el.contains(hit));
  });

test('a long channel title stays on one line, with its full text as a tooltip, and covers no control', async ({ page, service }) => {
  const realm = service.realms[0];
  const name = `${'a realm chose this very long channel title '.repeat(12)}end`;
  await realm.seed({ channels: [{ id: 'general', name, type: 'text', position: 0, description: 'topic' }] });
  await fetch(`${realm.url}/__test/view-as`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ username: 'bob', role: { id: 'mod', name: 'Moderator' } }),
  });
  await page.setViewportSize({ width: 940, height: 560 });
  await openSignedInLocal(page, service);

  const title = page.getByTestId('channel-title');
  await expect(title).toHaveAttribute('title', name);
  const box = (await title.boundingBox())!;
  const lineHeight = await title.evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));
  expect(box.height).toBeLessThanOrEqual(lineHeight + 1);
  expect(await title.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);

  const banner = page.getByTestId('view-as-banner');
  // (polled: the start-up splash fades out over everything first)
  for (const label of ['Switch Role', 'End Session']) await expect.poll(() => onTop(banner.getByRole('button', { name: label }))).toBe(true);
  await expect.poll(() => onTop(page.getByPlaceholder('Send a message...'))).toBe(true);
});

test('a channel whose category does not exist is listed without a category', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({
    categories: [{ id: 'cat', name: 'Talk', position: 0 }],
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0, category_id: 'cat' },
      { id: 'lost', name: 'lost', type: 'text', position: 1, category_id: 'gone' },
    ],
  });
  await openSignedInLocal(page, service);
  await expect(page.getByTestId('channel-group-cat').getByTestId('channel-row-general')).toBeVisible();
  await expect(page.getByTestId('channel-group-none').getByTestId('channel-row-lost')).toBeVisible();
  await page.getByTestId('channel-row-lost').getByRole('button').first().click();
  await expect(page.getByTestId('channel-title')).toHaveText('lost');
});

test('a welcome board taller than the window scrolls inside it, and its buttons can be reached', async ({ page, service }) => {
  const realm = service.realms[0];
  const answers = Array.from({ length: 16 }, (_, i) => ({ id: `a${i}`, text: `Answer number ${i + 1}`, emoji: '' }));
  await realm.seed({
    info: { welcomeBoardEnabled: true },
    welcome: { questions: [{ id: 'q1', question: 'Pick any', allow_multiple: true, required: true, answers }] },
  });
  await service.central.seed({ invites: [{ code: 'tall', serverUrl: realm.url, serverName: 'Test Realm', memberCount: 2, usesRemaining: 5 }] });
  await page.setViewportSize({ width: 940, height: 560 });
  await openSignedInCentral(page, service);
  await page.goto('/invite/tall');
  await page.getByRole('button', { name: 'Accept Invite' }).click();

  const board = page.getByTestId('onboarding');
  await board.getByRole('button', { name: 'Continue' }).click();
  await expect(board.getByText('Question 1 of 1')).toBeVisible();
  const card = page.getByTestId('onboarding-card');
  const box = (await card.boundingBox())!;
  expect(box.y).toBeGreaterThanOrEqual(0);
  expect(box.y + box.height).toBeLessThanOrEqual(560);
  expect(await card.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);

  await board.getByRole('button', { name: /Answer number 16/ }).click();
  const next = board.getByRole('button', { name: 'Finish' });
  await next.scrollIntoViewIfNeeded();
  await expect(next).toBeInViewport();
  await expect.poll(() => onTop(next)).toBe(true);
  await next.click();
  await expect(board.getByText('Realm Rules')).toBeVisible();
});
