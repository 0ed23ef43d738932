import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openSignedInLocal } from './layoutSession';

// The keybinds dialog inside the main layout: opening, reserved keys, rebinding and what survives a reload.

const pills = (page: Page, action: string, slot = 0) => page.getByTestId(`keybind-${action}-slot-${slot}`);
const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('vantoria.keybinds.v1') ?? 'null'));

test('Ctrl+K opens the dialog; a rebind, a cleared slot and a "+" binding are kept across a reload', async ({ page, service }) => {
  await openSignedInLocal(page, service);
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: 'Keybinds' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByTestId('keybinds-intro')).toContainText('Press Ctrl+K anytime to open this menu.');
  await expect(dialog).toContainText('Click a shortcut pill to rebind it. Press the new key combination once to save.');
  await expect(pills(page, 'nav_open_keybinds')).toHaveAttribute('title', 'This keybind is reserved and cannot be changed.');

  // Ctrl+K is refused and listening goes on; Ctrl+Shift+K is taken.
  await pills(page, 'voice_toggle_mute').click();
  await page.keyboard.press('Control+k');
  await expect(dialog.getByRole('alert')).toHaveText('Ctrl+K is reserved for opening the Keybind Menu.');
  await expect(dialog.getByRole('button', { name: 'Cancel Rebind' })).toBeVisible();
  await page.keyboard.press('Control+Shift+K');
  await expect(pills(page, 'voice_toggle_mute')).toHaveText('CTRLSHIFTK');
  await expect(dialog.getByRole('alert')).toHaveCount(0);

  // An unassigned slot, and the "+" key.
  await page.getByTestId('keybind-chat_scroll_chat').getByTitle('Clear binding').nth(1).click();
  await expect(pills(page, 'chat_scroll_chat', 1)).toHaveText('UNASSIGNED');
  await pills(page, 'msg_pin').click();
  await page.keyboard.press('Control+Shift+Equal'); // the "+" key of a US layout, with its Shift
  await expect(pills(page, 'msg_pin')).toHaveText('CTRLSHIFT+');

  const saved = await stored(page);
  expect(saved.bindings.voice_toggle_mute).toEqual(['ctrl+shift+k']);
  expect(saved.bindings.chat_scroll_chat).toEqual(['pageup', '']);
  expect(saved.bindings.msg_pin).toEqual(['ctrl+shift++']);

  await page.reload();
  await page.getByTestId('main-layout').waitFor();
  await page.keyboard.press('Control+k');
  await expect(dialog).toBeVisible();
  await expect(pills(page, 'voice_toggle_mute')).toHaveText('CTRLSHIFTK');
  await expect(pills(page, 'chat_scroll_chat', 1)).toHaveText('UNASSIGNED');
  await expect(pills(page, 'msg_pin')).toHaveText('CTRLSHIFT+');

  // Escape while listening becomes the binding rather than closing the dialog; afterwards it closes it.
  await pills(page, 'chat_search').click();
  await page.keyboard.press('Escape');
  await expect(pills(page, 'chat_search')).toHaveText('ESC');
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
});

test('Escape marks the active channel read, but not while a dialog is open or the focus is in a text field', async ({ page, service }) => {
  const realm = service.realms[0];
  const readMarks = async () => (await realm.requests({ method: 'PATCH', path: '/api/channels/general/prefs' })).map((r) => r.body as { lastReadAt?: number });
  await openSignedInLocal(page, service);
  // opening the channel marks it read once
  await expect.poll(async () => (await readMarks()).length).toBe(1);
  const before = Math.floor(Date.now() / 1000);

  // typing: the key belongs to the text field
  const composer = page.getByRole('textbox').first();
  await composer.focus();
  await page.keyboard.press('Escape');
  // another dialog open: only pins and the keybinds menu run
  await composer.blur();
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Keybinds' })).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog', { name: 'Keybinds' })).toHaveCount(0);
  expect(await readMarks()).toHaveLength(1);

  await page.keyboard.press('Escape');
  await expect.poll(async () => (await readMarks()).length).toBe(2);
  const [, mark] = await readMarks();
  expect(mark.lastReadAt).toBeGreaterThanOrEqual(before);
  expect(mark.lastReadAt).toBeLessThanOrEqual(Math.floor(Date.now() / 1000));
});
