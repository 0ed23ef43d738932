import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage, seedGeneral } from './layoutSession';
import type { ServiceServer } from './service';

// The message row around the text: replying through the hover bar, the
// reply, forward and bot-command lines, the author's name and badges, the
// mention highlight, and the long press that opens the menu on touch screens.

/** Opens the client as the realm's owner; `nicknames` are the user's private nicknames. */
const openAsOwner = (page: Page, realm: ServiceServer, nicknames: Record<string, string> = {}) =>
  openAsLocal(page, realm, 'owner', { 'vantoria-nicknames': JSON.stringify({ state: { nicknames }, version: 0 }) });

/** A message record in #general, by bob unless `extra` says otherwise. */
const record = (id: string, content: string, extra: Record<string, unknown> = {}) =>
  realmMessage(id, content, { user_id: 2, username: 'bob', is_owner: 0, ...extra });

const row = (page: Page, id: string) => page.locator(`#msg-${id}`);

test('"Reply" on the hover bar puts the banner on the composer, and the sent message shows whom it answers', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [record('m1', 'where is https://news.test/1 ?', { embeds_enabled: 0 })]);
  await openAsOwner(page, realm);

  await row(page, 'm1').hover();
  await row(page, 'm1').getByRole('button', { name: 'Reply' }).click();
  await expect(page.getByTestId('composer-target')).toContainText('Replying to bob: where is https://news.test/1 ?');
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('over here');
  await field.press('Enter');

  const answer = page.getByTestId('message-row').filter({ hasText: 'over here' });
  await expect(answer.getByTestId('sending-indicator')).toHaveCount(0);
  await expect(answer.getByTestId('message-reply-to')).toHaveText('Replying to bob');
  // the replied text, without its link
  const replied = answer.getByTestId('message-reply-text');
  await expect(replied).toHaveText('where is https://news.test/1 ?');
  await expect(replied.locator('a')).toHaveCount(0);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { replyToId: unknown });
  expect(sent.replyToId).toBe('m1');
});

test('names, badges, context lines and the mention highlight of seeded messages', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [
    record('m1', 'hey @owner look', { display_name: 'Robert', verified: true, role_color: '#e74c3c' }),
    record('m2', 'nothing for you', { user_id: 3, username: 'cy', display_name: 'Cyrus', is_bot: true, interaction: { invokerName: 'ana', command: 'roll' } }),
    record('m3', 'passed on', { user_id: 4, username: 'dee', forward_from_user: 'eve', forward_from_channel: 'news' }),
    record('m4', 'from the feed', { user_id: 5, username: 'fay', forward_from_channel: 'feed' }),
  ]);
  await openAsOwner(page, realm, { '2': 'Bobby' });

  // a private nickname wins over the display name; the role colours the name
  await expect(row(page, 'm1').getByTestId('message-author')).toHaveText('Bobby');
  await expect(row(page, 'm1').getByTestId('message-author')).toHaveCSS('color', 'rgb(231, 76, 60)');
  await expect(row(page, 'm1').getByTitle('Verified Central Account')).toBeVisible();
  await expect(row(page, 'm2').getByTestId('message-author')).toHaveText('Cyrus');
  await expect(row(page, 'm2').getByText('BOT', { exact: true })).toBeVisible();
  await expect(row(page, 'm2').getByTitle('Verified Central Account')).toHaveCount(0);

  await expect(row(page, 'm2').getByTestId('message-interaction')).toHaveText('ana used /roll');
  await expect(row(page, 'm3').getByTestId('message-forward-header')).toHaveText('Forwarded from eve in #news');
  await expect(row(page, 'm4').getByTestId('message-forward-header')).toHaveText('↗ Forwarded from feed');

  await expect(row(page, 'm1')).toHaveClass(/message-mention/);
  for (const id of ['m2', 'm3', 'm4']) await expect(row(page, id)).not.toHaveClass(/message-mention/);
});

test('a message on its way comes in as a ghost and turns solid when the realm has it', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsOwner(page, realm);
  await realm.dropSends(1);
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('on its way');
  await field.press('Enter');
  const pending = page.getByTestId('message-row').filter({ hasText: 'on its way' });
  await expect(pending).toHaveClass(/message-ghost/);
  await expect(pending.getByTestId('sending-indicator')).toBeVisible();

  await field.fill('arrived');
  await field.press('Enter');
  const delivered = page.getByTestId('message-row').filter({ hasText: 'arrived' });
  await expect(delivered.getByTestId('sending-indicator')).toHaveCount(0);
  await expect(delivered).not.toHaveClass(/message-ghost/);
});

test.describe('on a touch screen', () => {
  test.use({ hasTouch: true });

  test('a held press opens the menu 60 px above the finger; a moving one does not', async ({ page, service }) => {
    const realm = service.realms[0];
    await seedGeneral(realm, [record('m1', 'press and hold me')]);
    await page.clock.install();
    await openAsOwner(page, realm);
    // raw touches go to whatever is on top: wait for the splash to leave
    await expect(page.getByTestId('splash')).toHaveCount(0, { timeout: 5000 });
    const text = row(page, 'm1').getByTestId('message-text');
    const box = (await text.boundingBox())!;
    const x = Math.round(box.x + 20);
    const y = Math.round(box.y + box.height / 2);
    const cdp = await page.context().newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', points: Array<{ x: number; y: number }>) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    const menu = page.getByTestId('message-context-menu');

    // a press that slides away is a scroll, not a long press
    await touch('touchStart', [{ x, y }]);
    await touch('touchMove', [{ x, y: y + 30 }]);
    await page.clock.runFor(700);
    await touch('touchEnd', []);
    await expect(menu).toHaveCount(0);

    await touch('touchStart', [{ x, y }]);
    await page.clock.runFor(700);
    await touch('touchEnd', []);
    await expect(menu).toBeVisible();
    const at = (await menu.boundingBox())!;
    expect([Math.round(at.x), Math.round(at.y)]).toEqual([x, y - 60]);
    await expect(menu.getByRole('menuitem')).toHaveText(['Reply', 'Forward', 'Pin', 'Thread', 'Delete']);
    await menu.getByRole('menuitem', { name: 'Forward' }).tap();
    await expect(menu).toHaveCount(0);
    await expect(page.getByTestId('composer-target')).toHaveText(/^Forwarding from bob/);

    // a quick tap shows the action bar; a touch elsewhere hides it
    const bar = row(page, 'm1').getByTestId('message-action-bar');
    await touch('touchStart', [{ x, y }]);
    await touch('touchEnd', []);
    await expect(bar).toBeVisible();
    const elsewhere = (await page.getByTestId('composer').boundingBox())!;
    await touch('touchStart', [{ x: elsewhere.x + 2, y: elsewhere.y + 2 }]);
    await touch('touchEnd', []);
    await expect(bar).toBeHidden();
  });
});
