import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage, seedGeneral } from './layoutSession';
import type { ServiceServer } from './service';

// Realm messages drawn in full: markup as elements, no live link for a
// hostile address, a spoilered image behind its cover, reactions and edits
// through the realm, and a link's preview card.

/**
 * A preview for an address, from the oEmbed stand-in on the central server and
 * from the realm's endpoint alike (the client asks the proxy first when its
 * build names one, else the realm).
 */
async function setPreview(central: ServiceServer, realm: ServiceServer, address: string, title: string, description: string): Promise<void> {
  await central.control('POST', 'embeds', { oembed: { [address]: { title, description } } });
  await realm.control('POST', 'embeds', { embeds: { [address]: { type: 'link', title, description, url: address } } });
}

const row = (page: Page, id: string) => page.locator(`#msg-${id}`);

test('markup renders as elements, and a javascript: address in text is no live link', async ({ page, service }) => {
  const realm = service.realms[0];
  await setPreview(service.central, realm, 'https://safe.test/page', 'Safe page', 'A page');
  await seedGeneral(realm, [
    realmMessage('m1', '**bold** and *soft* with `code`\n> quoted'),
    realmMessage('m2', 'see [here](javascript:alert(1)) or javascript:alert(2) and https://safe.test/page'),
    realmMessage('m3', '<img src=x onerror="window.__pwned=1"> <b>raw</b>'),
  ]);
  await openAsLocal(page, realm, 'owner');

  const first = row(page, 'm1').getByTestId('message-text');
  await expect(first.locator('strong')).toHaveText('bold');
  await expect(first.locator('em')).toHaveText('soft');
  await expect(first.locator('code')).toHaveText('code');
  await expect(first.locator('blockquote')).toContainText('quoted');
  await expect(first).not.toContainText('**');

  const second = row(page, 'm2').getByTestId('message-text');
  await expect(second).toContainText('javascript:alert(2)');
  const hrefs = await second.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href') ?? ''));
  expect(hrefs.some((h) => /^https:\/\/safe\.test\/page/.test(h))).toBe(true);
  expect(hrefs.filter((h) => !/^https?:/i.test(h))).toEqual([]);

  // raw HTML is shown as text, never as elements
  const third = row(page, 'm3').getByTestId('message-text');
  await expect(third).toContainText('<b>raw</b>');
  await expect(third.locator('img, b')).toHaveCount(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});

test('a spoilered image stays behind its cover until clicked', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'look', { attachments: [{ url: '/uploads/image.png', type: 'image/png', name: 'image.png' }], nsfw_tags: ['spoiler'] })]);
  await openAsLocal(page, realm, 'owner');

  const cover = row(page, 'm1').getByTestId('attachment-cover');
  await expect(cover).toContainText('Spoiler - Click to reveal');
  await cover.click();
  await expect(row(page, 'm1').getByTestId('attachment-cover')).toHaveCount(0);
  const image = row(page, 'm1').getByTestId('message-attachments').locator('img');
  await expect(image).toHaveAttribute('src', `${realm.url}/uploads/image.png`);
  await expect.poll(() => image.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
});

test('a reaction chip goes to the realm and shows the new count', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'react to me', { reactions: [{ emoji: '👍', count: 1, users: [2] }] })]);
  await openAsLocal(page, realm, 'owner');

  const chip = row(page, 'm1').getByTitle('Toggle reaction');
  await expect(chip).toContainText('1');
  await expect(chip).toHaveAttribute('aria-pressed', 'false');
  await chip.click();
  await expect(chip).toContainText('2');
  await expect(chip).toHaveAttribute('aria-pressed', 'true');
  const reacts = await realm.socketEvents('message:react');
  expect(reacts.map((e) => e.payload)).toEqual([expect.objectContaining({ messageId: 'm1', emoji: '👍' })]);

  await chip.click();
  await expect(chip).toContainText('1');
  await expect(chip).toHaveAttribute('aria-pressed', 'false');
});

test('an edit through the edit box reaches the realm and shows the new text', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'first draft')]);
  await openAsLocal(page, realm, 'owner');

  await row(page, 'm1').hover();
  await row(page, 'm1').getByRole('button', { name: 'Edit' }).click();
  const box = row(page, 'm1').getByTestId('message-edit-box').locator('textarea');
  await expect(box).toHaveValue('first draft');
  await box.fill('second **draft**');
  await box.press('Enter');
  await expect(row(page, 'm1').getByTestId('message-edit-box')).toHaveCount(0);
  await expect(row(page, 'm1').getByTestId('message-text').locator('strong')).toHaveText('draft');
  await expect(row(page, 'm1').getByTestId('message-content')).toContainText('(edited)');
  const edits = await realm.socketEvents('message:edit');
  expect(edits.map((e) => e.payload)).toEqual([expect.objectContaining({ messageId: 'm1', content: 'second **draft**' })]);

  // Escape leaves the text as it is
  await row(page, 'm1').hover();
  await row(page, 'm1').getByRole('button', { name: 'Edit' }).click();
  await box.fill('thrown away');
  await box.press('Escape');
  await expect(row(page, 'm1').getByTestId('message-text')).toContainText('second draft');
  expect(await realm.socketEvents('message:edit')).toHaveLength(1);
});

test('a link gets its preview card, and none where the message turns embeds off', async ({ page, service }) => {
  const realm = service.realms[0];
  await setPreview(service.central, realm, 'https://news.test/1', 'A story', 'What happened');
  await seedGeneral(realm, [realmMessage('m1', 'read https://news.test/1 today'), realmMessage('m2', 'no previews https://news.test/1', { embeds_enabled: 0 })]);
  await openAsLocal(page, realm, 'owner');

  const card = row(page, 'm1').getByTestId('preview-card');
  await expect(card).toContainText('A story');
  await expect(card).toContainText('What happened');
  await expect(row(page, 'm2').getByTestId('message-text')).toContainText('https://news.test/1');
  await expect(row(page, 'm2').getByTestId('preview-card')).toHaveCount(0);
});

test('media-only messages sent together are one strip; text ends the strip', async ({ page, service }) => {
  const realm = service.realms[0];
  const at = Math.floor(Date.now() / 1000) - 60;
  const media = (id: string, offset: number) => realmMessage(id, '', { created_at: at + offset, attachments: [{ url: '/uploads/image.png', type: 'image/png' }] });
  await seedGeneral(realm, [media('m1', 0), media('m2', 4), media('m3', 9), realmMessage('m4', 'and words', { created_at: at + 10 }), media('m5', 11)]);
  await openAsLocal(page, realm, 'owner');

  const batch = page.getByTestId('media-batch');
  await expect(batch).toHaveCount(1);
  await expect(batch.getByTestId('batch-tile')).toHaveCount(3);
  await expect(batch.getByTitle('Delete all media in this batch')).toBeVisible();
  await expect(row(page, 'm4').getByTestId('message-text')).toHaveText('and words');
  await expect(row(page, 'm5').getByTestId('message-attachments').locator('img')).toHaveCount(1);
});

test('keys act on the row under the pointer; the context menu offers the rights of the row', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'mine'), realmMessage('m2', 'not mine', { user_id: 2, username: 'bob', is_owner: 0 })]);
  await openAsLocal(page, realm, 'owner');

  // the key bindings are read at start: press until they are in place
  const editBox = row(page, 'm1').getByTestId('message-edit-box').locator('textarea');
  await expect(async () => {
    if ((await editBox.count()) === 0) {
      await row(page, 'm1').hover();
      await page.keyboard.press('e');
    }
    await expect(editBox).toBeVisible({ timeout: 1000 });
  }).toPass();
  await expect(editBox).toHaveValue('mine');
  await editBox.press('Escape');
  await expect(editBox).toHaveCount(0);

  // nothing under the pointer: the key stays the page's
  await page.mouse.move(0, 0);
  await page.keyboard.press('e');
  await expect(page.getByTestId('message-edit-box')).toHaveCount(0);

  await row(page, 'm1').hover();
  await page.keyboard.press('p');
  await expect(row(page, 'm1').getByTestId('pinned-mark')).toBeVisible();
  expect((await realm.requests({ method: 'POST', path: '/api/channels/general/pins' })).map((r) => r.body)).toEqual([{ messageId: 'm1' }]);

  // another member's message: no edit, but reply, forward, pin, thread and delete for the owner
  await row(page, 'm2').click({ button: 'right' });
  const menu = page.getByTestId('message-context-menu');
  await expect(menu.getByRole('menuitem')).toHaveText(['Reply', 'Forward', 'Pin', 'Thread', 'Delete']);
  await menu.getByRole('menuitem', { name: 'Delete' }).click();
  await expect(menu).toHaveCount(0);
  await expect(page.getByText('Are you sure you want to delete this message?')).toBeVisible();
});
