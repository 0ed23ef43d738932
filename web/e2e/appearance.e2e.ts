import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, openModal, realmMessage, seedGeneral } from './layoutSession';

// How screens hold together: long names, broken pictures, dialogs that keep
// their size, forms that take the keyboard, and a sign-in that never hangs.

const LONG_NAME = 'A Display Name So Long That It Could Never Fit Beside The Time And The Badges Of Its Row';

test.describe('a message row', () => {
  test.use({ allowedConsoleErrors: [/status of 404/] });

  test('a long author name is cut with an ellipsis, the time stays in view; a broken avatar shows the letter', async ({ page, service }) => {
    const realm = service.realms[0];
    await page.setViewportSize({ width: 1100, height: 700 });
    await seedGeneral(realm, [realmMessage('m1', 'short text', { user_id: 9, username: 'longname', display_name: LONG_NAME, avatar: '/uploads/missing-avatar.png' })]);
    await page.route('**/uploads/missing-avatar.png', (route) => route.fulfill({ status: 404, body: '' }));
    await openAsLocal(page, realm, 'owner');
    const row = page.getByTestId('message-row').first();
    const author = row.getByTestId('message-author');
    await expect(author).toHaveText(LONG_NAME);

    const cut = await author.evaluate((el) => ({ cut: el.scrollWidth > el.clientWidth, ellipsis: getComputedStyle(el).textOverflow }));
    expect(cut).toEqual({ cut: true, ellipsis: 'ellipsis' });
    const rowBox = (await row.boundingBox())!;
    const time = row.getByText(/Today at/);
    const timeBox = (await time.boundingBox())!;
    expect(timeBox.x + timeBox.width).toBeLessThanOrEqual(rowBox.x + rowBox.width);
    // one line: the name does not wrap under itself
    expect((await author.boundingBox())!.height).toBeLessThan(30);

    await expect(row.getByTestId('row-avatar-letter')).toHaveText('A');
    await expect(row.getByRole('img')).toHaveCount(0);
  });
});

/** The dialog's panel size after each of its tabs is chosen. */
async function sizesOverTabs(dialog: Locator): Promise<string[]> {
  const tabs = dialog.getByRole('tab');
  await expect(tabs.first()).toBeVisible();
  const sizes: string[] = [];
  for (let i = 0; i < (await tabs.count()); i++) {
    await tabs.nth(i).click();
    await expect(tabs.nth(i)).toHaveAttribute('aria-selected', 'true');
    const box = (await dialog.boundingBox())!;
    sizes.push(`${Math.round(box.x)},${Math.round(box.y)} ${Math.round(box.width)}x${Math.round(box.height)}`);
  }
  return sizes;
}

test('the settings and realm settings dialogs keep one size and place while their tabs change', async ({ page, service }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openAsLocal(page, service.realms[0], 'owner');
  await openModal(page, 'profileSettings');
  const settings = await sizesOverTabs(page.getByRole('dialog'));
  expect(new Set(settings).size, settings.join(' | ')).toBe(1);
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await page.getByTitle('Realm Settings').click();
  const realm = await sizesOverTabs(page.getByRole('dialog', { name: 'Realm Settings' }));
  expect(new Set(realm).size, realm.join(' | ')).toBe(1);
});

test('the first field has focus when a dialog opens, also when its form comes after a load', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0], 'owner');
  // [case, how the dialog opens, its first field]
  const cases: [string, () => Promise<void>, (dialog: Locator) => Locator][] = [
    ['create channel', () => page.getByRole('button', { name: 'Create Channel' }).click(), (d) => d.getByRole('textbox', { name: 'Channel Name' })],
    ['channel editor', async () => {
      await page.getByTestId('channel-row-general').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Edit Channel' }).click();
    }, (d) => d.getByRole('textbox', { name: 'Channel Name', exact: true })],
  ];
  for (const [name, open, field] of cases) {
    await open();
    const dialog = page.getByRole('dialog');
    await expect(field(dialog), name).toBeFocused();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect(dialog).toHaveCount(0);
  }
});

async function openCentralForms(page: Page) {
  await page.goto('/');
  await page.getByRole('button', { name: /^Login \/ Register/ }).click();
}

test.describe('a sign-in without an answer', () => {
  test.use({ allowedConsoleErrors: [/net::ERR_|Failed to load resource/] });

  test('shows progress, then ends after its 20 s wait with a message, and the button is free again', async ({ page }) => {
    test.setTimeout(60_000);
    // the central server takes the request and never answers
    await page.route('**/api/login', () => {});
    await openCentralForms(page);
    await expect(page.getByLabel('Username')).toBeFocused();
    await page.getByLabel('Username').fill('alice');
    await page.getByLabel('Authenticator Code').fill('123456');
    const logIn = page.getByRole('button', { name: 'Log In', exact: true });
    await logIn.click();
    await expect(logIn).toHaveAttribute('aria-busy', 'true');
    await expect(logIn.getByTestId('button-busy')).toBeVisible();
    await expect(logIn).toBeDisabled();

    const sent = Date.now();
    await expect(page.getByText('The server did not answer. Check your connection and try again.')).toBeVisible({ timeout: 30_000 });
    expect(Date.now() - sent).toBeGreaterThanOrEqual(19_000);
    await expect(logIn).not.toHaveAttribute('aria-busy');
    await expect(logIn).toBeEnabled();
  });
});
