import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openModal, openSignedInLocal } from './layoutSession';

// The main layout: its mobile switch, the idle status, the lazy dialogs and the media viewer.

test('below 768 px the layout switches to its mobile header at once, and back', async ({ page, service }) => {
  await page.setViewportSize({ width: 768, height: 700 });
  await openSignedInLocal(page, service);
  const layout = page.getByTestId('main-layout');
  await expect(layout).toHaveAttribute('data-view', 'desktop');
  await expect(page.getByTestId('mobile-header')).toHaveCount(0);

  await page.setViewportSize({ width: 767, height: 700 });
  await expect(layout).toHaveAttribute('data-view', 'mobile');
  await expect(page.getByTestId('mobile-header')).toHaveCSS('height', '48px');
  await expect(page.getByRole('button', { name: 'Toggle channels' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Toggle member list' })).toBeVisible();

  await page.setViewportSize({ width: 768, height: 700 });
  await expect(layout).toHaveAttribute('data-view', 'desktop');
});

test('after 30 idle minutes the user becomes "sleeping", and the first input sends exactly one "online"', async ({ page, service }) => {
  const realm = service.realms[0];
  await page.clock.install();
  await openSignedInLocal(page, service);
  const statusPuts = async () => (await realm.requests({ method: 'PUT', path: '/api/profile/me/status' })).map((r) => r.body);

  await page.clock.runFor(29 * 60 * 1000);
  expect(await statusPuts()).toEqual([]);
  await page.clock.runFor(90 * 1000);
  await expect.poll(statusPuts).toEqual([{ status: 'sleeping' }]);

  for (let i = 0; i < 25; i++) await page.mouse.move(10 + i * 7, 10 + i * 3);
  await page.keyboard.press('Shift');
  await expect.poll(statusPuts).toEqual([{ status: 'sleeping' }, { status: 'online' }]);
  await page.clock.runFor(60 * 1000);
  for (let i = 0; i < 5; i++) await page.mouse.move(200 + i, 200);
  expect(await statusPuts()).toEqual([{ status: 'sleeping' }, { status: 'online' }]);
});

test.describe('lazy dialogs', () => {
  test.use({ allowedConsoleErrors: [[/net::ERR_FAILED/, /dynamically imported module/], { scope: 'test' }] });

  test('load their chunk once, and after "Ignore" on a failed chunk load again', async ({ page, service }) => {
    const chunkLoads = (name: string) => {
      const seen: string[] = [];
      page.on('request', (r) => {
        if (new RegExp(`/assets/${name}-[\\w-]{8}\\.js$`).test(r.url())) seen.push(r.url());
      });
      return seen;
    };
    await openSignedInLocal(page, service);

    const settingsLoads = chunkLoads('ProfileSettingsModal');
    await openModal(page, 'profileSettings');
    await expect(page.getByTestId('lazy-dialog-profileSettings')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('lazy-dialog-profileSettings')).toHaveCount(0);
    await openModal(page, 'profileSettings');
    await expect(page.getByTestId('lazy-dialog-profileSettings')).toBeVisible();
    expect(settingsLoads).toHaveLength(1);
    await page.keyboard.press('Escape');

    await page.route(/\/assets\/FriendsModal-[\w-]{8}\.js$/, (route) => route.abort());
    await openModal(page, 'friends');
    await expect(page.getByText('Zibs caught a problem while loading a popout or modal.')).toBeVisible();
    await page.getByRole('button', { name: 'Ignore' }).click();
    await expect(page.getByText('Zibs caught a problem while loading a popout or modal.')).toHaveCount(0);
    await expect(page.getByTestId('main-layout')).toBeVisible();

    await page.unroute(/\/assets\/FriendsModal-[\w-]{8}\.js$/);
    await openModal(page, 'friends');
    await expect(page.getByTestId('lazy-dialog-friends')).toBeVisible();
  });
});

async function currentMedia(page: Page) {
  return page.getByTestId('media-current').getAttribute('alt');
}

test('the media viewer wraps around, shows details and has no stepping for one item', async ({ page, service, baseURL }) => {
  await openSignedInLocal(page, service);
  const item = (name: string, size: number) => ({ url: `${baseURL}/Vantoria.png?${name}`, name, type: 'image/png', size, author: 'ann' });
  await openModal(page, 'mediaViewer', { items: [item('a.png', 10), item('b.png', 1536), item('c.png', 3 * 1024 * 1024)], index: 2 });
  const viewer = page.getByTestId('media-viewer');
  await expect(viewer).toBeVisible();
  expect(await currentMedia(page)).toBe('c.png');
  await viewer.getByRole('button', { name: 'Next' }).click();
  expect(await currentMedia(page)).toBe('a.png');
  await page.keyboard.press('ArrowLeft');
  expect(await currentMedia(page)).toBe('c.png');
  await page.keyboard.press('ArrowLeft');
  expect(await currentMedia(page)).toBe('b.png');

  await viewer.getByRole('button', { name: 'Zoom in' }).click();
  await expect(page.getByTestId('media-current')).toHaveAttribute('style', /scale\(1\.25\)/);
  await viewer.getByRole('button', { name: 'More options' }).click();
  await viewer.getByRole('menuitem', { name: 'View Details' }).click();
  await expect(page.getByTestId('media-details')).toHaveText(/Name: b\.png\s*Size: 1\.5 KB/);
  // Escape closes the details first, then the viewer
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('media-details')).toHaveCount(0);
  await expect(viewer).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(viewer).toHaveCount(0);

  await openModal(page, 'mediaViewer', item('solo.png', 5));
  await expect(viewer).toBeVisible();
  await expect(viewer.getByRole('button', { name: 'Next' })).toHaveCount(0);
  await expect(viewer.getByRole('button', { name: 'Previous' })).toHaveCount(0);
});
