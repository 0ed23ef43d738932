import type { Browser, Page } from '@playwright/test';
import { dragWithMouse } from './drag';
import { expect, test } from './fixtures';
import { openAsLocal, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// The taskbar of pinned items, and the direct-chat pins that follow a central account to its other devices.

test.use({ pageApi: false });

async function seedBob(service: Service): Promise<string> {
  await service.central.seed({ users: [{ username: 'bob' }] });
  await service.central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const { users } = await service.central.control<{ users: { id: string; username: string }[] }>('GET', 'data');
  return users.find((u) => u.username === 'bob')!.id;
}

const dmRowOf = async (page: Page, name: string) => {
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
  return page.locator('li').filter({ has: page.getByTestId('dm-row').filter({ hasText: name }) });
};

const pinPuts = async (service: Service) =>
  (await service.central.requests({ method: 'PUT', path: '/api/user-settings/pinned-dms' })).map((r) => (r.body as { pins: { otherUserId: string }[] }).pins.map((p) => p.otherUserId));

/** Alice on a second device: a browser context of its own, signed in as she is. */
async function aliceElsewhere(browser: Browser, baseURL: string, service: Service): Promise<Page> {
  const page = await (await browser.newContext({ baseURL })).newPage();
  await openSignedInCentral(page, service);
  return page;
}

test('a direct chat pinned after the confirmation goes to the server 1.2 s later and shows on a second device; Shift unpins at once', async ({ page, browser, baseURL, service }) => {
  const bobId = await seedBob(service);
  await openSignedInCentral(page, service);
  const row = await dmRowOf(page, 'bob');
  await row.getByRole('button', { name: 'Pin to taskbar (Shift to skip confirmation)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Pin to Taskbar' });
  await expect(dialog.getByText('Pin bob to the bottom taskbar?')).toBeVisible();
  await expect(dialog.getByText('Tip: hold Shift while clicking to skip this confirmation.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Pin' }).click();
  await expect(page.getByTestId('taskbar-chip')).toHaveAttribute('data-pin-key', `dm:${bobId}`);
  expect(await pinPuts(service)).toEqual([]);
  await expect.poll(() => pinPuts(service)).toEqual([[bobId]]);

  const other = await aliceElsewhere(browser, baseURL!, service);
  await expect(other.getByTestId('taskbar-chip')).toHaveAttribute('data-pin-key', `dm:${bobId}`);
  // the chip opens the conversation
  await other.getByTestId('taskbar-chip').click();
  await expect(other.getByTestId('dm-conversation')).toBeVisible();
  await other.context().close();

  await row.getByRole('button', { name: 'Unpin from taskbar (Shift to skip confirmation)' }).click({ modifiers: ['Shift'] });
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.getByTestId('taskbar')).toHaveCount(0);
  await expect.poll(() => pinPuts(service)).toEqual([[bobId], []]);
});

test('the bar moves by its menu, rotates only at a side, and signing out leaves no pins behind', async ({ page, service }) => {
  await seedBob(service);
  await openSignedInCentral(page, service);
  const row = await dmRowOf(page, 'bob');
  await row.getByTestId('pin-toggle').click({ modifiers: ['Shift'] });
  const bar = page.getByTestId('taskbar');
  await expect(bar).toHaveAttribute('data-side', 'bottom');

  await bar.click({ button: 'right', position: { x: 2, y: 2 } });
  await expect(page.getByRole('menuitemcheckbox', { name: 'Rotate' })).toBeDisabled();
  await expect(page.getByRole('menuitemcheckbox', { name: 'Rotate' })).toHaveAttribute('title', 'Only available when docked left or right');
  await page.getByRole('menuitem', { name: 'Set Location…' }).click();
  const location = page.getByRole('dialog', { name: 'Taskbar Location' });
  await expect(location.getByRole('button', { name: 'Bottom (default)' })).toHaveAttribute('aria-pressed', 'true');
  await location.getByRole('button', { name: 'Left' }).click();
  await expect(bar).toHaveAttribute('data-side', 'left');
  await bar.click({ button: 'right', position: { x: 2, y: 2 } });
  await expect(page.getByRole('menuitemcheckbox', { name: 'Rotate' })).toBeEnabled();
  await page.getByRole('menuitemcheckbox', { name: 'Lock Bar In Position' }).click();
  await expect(page.getByTestId('taskbar-grip')).toHaveAttribute('title', 'Taskbar locked (right-click to unlock)');

  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('vantoria-pinned-items') ?? '{}') as { state?: { pinnedItems?: unknown[]; dockSide?: string } });
  expect((await stored()).state).toMatchObject({ dockSide: 'left', pinnedItems: [{ type: 'dm', username: 'bob' }] });
  await openModal(page, 'confirmLogout');
  await page.getByRole('dialog').getByRole('button', { name: 'Log Out' }).click();
  await expect(page.getByTestId('main-layout')).toBeHidden();
  expect((await stored()).state?.pinnedItems).toEqual([]);
});

test('a local account pins channels of its realm: the chip counts unread messages and selects its channel, chips and the bar are dragged, all kept across a reload', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0]);
  await page.getByTestId('channel-row-rules').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Pin to Taskbar' }).click();
  const dialog = page.getByRole('dialog', { name: 'Pin to Taskbar' });
  await expect(dialog.getByText('Pin #rules to the bottom taskbar?')).toBeVisible();
  await dialog.getByRole('button', { name: 'Pin' }).click();
  await expect(page.getByTestId('taskbar-chip')).toHaveAttribute('data-pin-key', `channel:${service.realms[0].url}:rules`);
  await page.getByTestId('channel-row-general').getByRole('button', { name: /general/ }).first().click();
  // a message in the pinned channel while another is open: the chip counts it
  await service.realms[0].control('POST', 'post', { channelId: 'rules', content: 'new rule', username: 'owner' });
  await expect(page.getByTestId('taskbar-chip').getByTestId('taskbar-badge')).toHaveText('1');
  await page.getByTestId('taskbar-chip').click();
  await expect(page.getByTestId('channel-row-rules').getByRole('button').first()).toHaveAttribute('aria-current', 'page');

  // a second pin, dragged before the first; the grip dragged to the right edge docks the bar there
  const realm = service.realms[0].url;
  await page.getByTestId('channel-row-general').getByTestId('pin-toggle').click({ modifiers: ['Shift'] });
  const chips = page.getByTestId('taskbar-chip');
  await expect(chips).toHaveCount(2);
  await dragWithMouse(page, chips.nth(1), chips.nth(0));
  await expect.poll(() => chips.evaluateAll((els) => els.map((e) => e.getAttribute('data-pin-key')))).toEqual([`channel:${realm}:general`, `channel:${realm}:rules`]);
  const viewport = page.viewportSize()!;
  await page.getByTestId('taskbar-grip').hover();
  await page.mouse.down();
  await page.mouse.move(viewport.width - 5, viewport.height / 2, { steps: 8 });
  await page.mouse.up();
  await expect(page.getByTestId('taskbar')).toHaveAttribute('data-side', 'right');

  // pins stay on the device across a reload
  await page.reload();
  await expect.poll(() => chips.evaluateAll((els) => els.map((e) => e.getAttribute('data-pin-key')))).toEqual([`channel:${realm}:general`, `channel:${realm}:rules`]);
  await expect(page.getByTestId('taskbar')).toHaveAttribute('data-side', 'right');
});
