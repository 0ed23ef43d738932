import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage, seedGeneral } from './layoutSession';
import type { ServiceServer } from './service';

// Menus, pop-overs, pickers, search, trays and dialogs float over the page:
// each draws an opaque background, and each opens inside the window.

const png = async (realm: ServiceServer) => Buffer.from(await (await fetch(`${realm.url}/uploads/image.png`)).arrayBuffer());

/** The alpha of an element's own background colour (0 when it has none). */
const backgroundAlpha = (surface: Locator) =>
  surface.evaluate((el) => {
    const colour = getComputedStyle(el).backgroundColor;
    const parts = colour.match(/[\d.]+/g)?.map(Number) ?? [];
    return colour.startsWith('rgba') || colour.startsWith('color(') ? (parts.at(-1) ?? 0) : parts.length >= 3 ? 1 : 0;
  });

async function insideWindow(page: Page, surface: Locator) {
  const box = (await surface.boundingBox())!;
  const view = page.viewportSize()!;
  expect(box.x, 'left edge').toBeGreaterThanOrEqual(0);
  expect(box.y, 'top edge').toBeGreaterThanOrEqual(0);
  expect(box.x + box.width, 'right edge').toBeLessThanOrEqual(view.width);
  expect(box.y + box.height, 'bottom edge').toBeLessThanOrEqual(view.height);
}

async function openRealm(page: Page, realm: ServiceServer) {
  await realm.seed({ members: [{ username: 'ann', presence: { status: 'online' } }] });
  await seedGeneral(realm, [realmMessage('m1', 'Hello from the owner'), realmMessage('m2', 'has:video is a search operator')]);
  await openAsLocal(page, realm, 'owner');
  await expect(page.getByTestId('message-row').first()).toBeVisible();
}

test('every floating surface draws an opaque background, in the default and the light theme', async ({ page, service }) => {
  test.setTimeout(90_000);
  const realm = service.realms[0];
  await openRealm(page, realm);
  const composer = page.getByTestId('composer').getByRole('textbox');

  // [surface, how to open it, how to close it]
  const surfaces: [string, () => Promise<Locator>, () => Promise<void>][] = [
    ['channel menu', async () => {
      await page.getByTestId('channel-row-general').click({ button: 'right' });
      return page.getByRole('menu');
    }, () => page.keyboard.press('Escape')],
    ['member menu', async () => {
      await page.getByTestId('member-row').first().click({ button: 'right' });
      return page.getByTestId('member-menu');
    }, () => page.mouse.click(600, 400)],
    ['message menu', async () => {
      await page.getByTestId('message-row').first().click({ button: 'right' });
      return page.getByTestId('message-context-menu');
    }, () => page.keyboard.press('Escape')],
    ['expression picker', async () => {
      await page.getByRole('button', { name: 'Open emoji/sticker picker' }).click();
      return page.getByTestId('expression-picker');
    }, () => page.keyboard.press('Escape')],
    ['composer suggestions', async () => {
      await composer.click();
      await composer.pressSequentially('@');
      return page.getByTestId('completion-list');
    }, async () => {
      await composer.press('Backspace');
    }],
    ['attachment tray', async () => {
      await page.getByTestId('composer-file-input').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: await png(realm) });
      return page.getByTestId('pending-attachment').last();
    }, async () => {}],
    ['search panel', async () => {
      await page.getByRole('button', { name: 'Search messages' }).click();
      return page.getByTestId('message-search-panel');
    }, async () => {}],
    ['search suggestions', async () => {
      await page.getByTestId('message-search-panel').getByRole('textbox').first().fill('has:vi');
      return page.getByTestId('search-completion');
    }, async () => {
      // Escape closes the suggestions, then the panel
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('message-search-panel')).toHaveCount(0);
    }],
    ['settings dialog', async () => {
      await page.getByTestId('user-profile-bar').getByRole('button', { name: /^Profile/ }).click();
      return page.getByRole('dialog');
    }, () => page.keyboard.press('Escape')],
  ];

  for (const theme of ['dark-zib', 'angel-zib']) {
    await page.evaluate((id) => document.documentElement.setAttribute('data-theme', id), theme);
    for (const [name, open, close] of surfaces) {
      const surface = await open();
      await expect(surface, `${name} (${theme})`).toBeVisible();
      expect(await backgroundAlpha(surface), `${name} (${theme}) background alpha`).toBe(1);
      await close();
    }
  }
});

test('menus opened near the right and bottom edges stay inside the window', async ({ page, service }) => {
  const realm = service.realms[0];
  await page.setViewportSize({ width: 1000, height: 600 });
  await openRealm(page, realm);

  const member = page.getByTestId('member-row').first();
  const memberBox = (await member.boundingBox())!;
  await member.click({ button: 'right', position: { x: memberBox.width - 4, y: memberBox.height / 2 } });
  await insideWindow(page, page.getByTestId('member-menu'));
  await page.mouse.click(500, 300);

  // the channel list's empty area at the bottom of the window
  const sidebar = page.getByTestId('channel-sidebar');
  const sideBox = (await sidebar.boundingBox())!;
  await page.mouse.click(sideBox.x + sideBox.width - 6, sideBox.y + sideBox.height - 6, { button: 'right' });
  const menu = page.getByRole('menu');
  await expect(menu).toBeVisible();
  await insideWindow(page, menu);
});
