import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
import { fieldCaret, fieldValue } from './richText';

// The composer's rich text field in the browser: a realm emote completes as
// an inline image that the caret steps over and Backspace removes, is sent as
// its token and drawn as the emote in the message; the live preview shows
// the message as it will render.

test('a realm emote completes as an inline image, the caret steps over it, Backspace removes it, and it is sent and drawn as the emote', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const field = page.getByPlaceholder('Send a message...');
  const list = page.getByRole('listbox', { name: 'Suggestions' });

  await field.fill('hello ');
  await field.pressSequentially(':wa');
  const option = list.getByRole('option', { name: ':wave:' });
  await expect(option).toHaveCount(1);
  await expect(option.locator('img')).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);
  await field.press('Enter');
  await expect(list).toHaveCount(0);
  const image = field.locator('img[data-token=":wave:"]');
  await expect(image).toHaveAttribute('alt', ':wave:');
  await expect(image).toHaveAttribute('title', ':wave:');
  expect(await fieldValue(field)).toBe('hello :wave: ');
  expect(await fieldCaret(field)).toBe(13);

  // the image is one step for the caret
  await field.press('ArrowLeft');
  expect(await fieldCaret(field)).toBe(12);
  await field.press('ArrowLeft');
  expect(await fieldCaret(field)).toBe(6);
  await field.press('ArrowRight');
  expect(await fieldCaret(field)).toBe(12);

  await field.press('Backspace');
  await expect(image).toHaveCount(0);
  expect(await fieldValue(field)).toBe('hello  ');
  expect(await fieldCaret(field)).toBe(6);

  // Shift+Enter makes a line; Enter picks from the list, then sends
  await field.pressSequentially(':wav');
  await field.press('Enter');
  await expect(image).toHaveCount(1);
  await field.press('Shift+Enter');
  await field.pressSequentially('bye');
  expect(await fieldValue(field)).toBe('hello :wave: \nbye ');
  await field.press('Enter');
  await expect.poll(async () => (await realm.socketEvents('message:send')).length).toBe(1);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string });
  expect(sent.content).toBe('hello :wave: \nbye');
  await expect.poll(() => fieldValue(field)).toBe('');

  const drawn = page.getByTestId('message-row').getByTestId('message-content').locator('img[alt=":wave:"]');
  await expect(drawn).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);
  await expect(drawn).toBeVisible();
});

test('typing stops at 2,000 characters and the live preview shows the message as it will render', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob', { 'vantoria.settings': JSON.stringify({ zibLabTextPreview: true }) });
  const field = page.getByPlaceholder('Send a message...');
  const preview = page.getByTestId('composer-preview');
  await expect(preview).toHaveCount(0);

  await field.pressSequentially('**bold** :wave:');
  await expect(preview).toContainText('Message preview');
  await expect(preview.getByTestId('composer-preview-author')).toHaveText('bob');
  await expect(preview.locator('strong, b').first()).toHaveText('bold');
  await expect(preview.locator('img[alt=":wave:"]')).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);

  await field.fill('x'.repeat(1999));
  await field.pressSequentially('yz');
  expect(await fieldValue(field)).toBe(`${'x'.repeat(1999)}y`);

  await field.fill('');
  await expect(preview).toHaveCount(0);
});

test('input-method composition is taken when it ends: no completion and no typing signal before', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const field = page.getByPlaceholder('Send a message...');
  const list = page.getByRole('listbox', { name: 'Suggestions' });
  const cdp = await page.context().newCDPSession(page);
  await field.focus();

  await cdp.send('Input.imeSetComposition', { text: 'hi :wa', selectionStart: 6, selectionEnd: 6 });
  await expect(field).toHaveText('hi :wa');
  await page.waitForTimeout(300); // what would show mid-composition has had its chance
  await expect(list).toHaveCount(0);
  expect(await realm.socketEvents('typing:start')).toHaveLength(0);

  await cdp.send('Input.insertText', { text: 'hi :wa' });
  await expect(list.getByRole('option', { name: ':wave:' })).toHaveCount(1);
  await expect.poll(async () => (await realm.socketEvents('typing:start')).length).toBe(1);
  expect(await fieldValue(field)).toBe('hi :wa');
});
