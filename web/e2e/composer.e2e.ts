import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
import { caretToStart, fieldCaret, fieldValue } from './richText';
import type { ServiceServer } from './service';

// The composer in the browser: media uploaded with progress land as the
// message's attachments after the content check; refused and failed uploads
// show their texts and can be retried.

const png = async (realm: ServiceServer) => Buffer.from(await (await fetch(`${realm.url}/uploads/image.png`)).arrayBuffer());
const pending = (page: Page) => page.getByTestId('pending-attachment');

test('an image uploads with progress and lands as the message attachment with its content tag', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  await realm.fault({ method: 'POST', path: '/api/uploads/chat', delayMs: 1500, times: 1 });
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('look at this');
  await page.getByTestId('composer-file-input').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: await png(realm) });

  await expect(pending(page)).toHaveAttribute('data-status', 'uploading');
  await expect(pending(page).getByRole('progressbar')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Send message' })).toBeDisabled();
  await expect(pending(page)).toHaveAttribute('data-status', 'ready');
  await expect(pending(page).getByRole('progressbar')).toHaveCount(0);

  await field.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'NSFW Media Check' });
  await expect(dialog.getByRole('tab', { name: 'Attachment 1' })).toBeVisible();
  await dialog.getByRole('group', { name: 'Attachment 1' }).getByLabel('Spoiler').check();
  await dialog.getByRole('button', { name: 'Send with Tags' }).click();
  await expect(dialog).toHaveCount(0);

  await expect(pending(page)).toHaveCount(0);
  await expect.poll(() => fieldValue(field)).toBe('');
  const row = page.getByTestId('message-row');
  await expect(row).toHaveCount(1);
  await expect(row.getByTestId('message-content')).toHaveText('look at this');
  await expect(row.getByText('Spoiler - Click to reveal')).toBeVisible();

  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { attachments: Array<{ url: string; mime: string; size: number }>; nsfwTags: string[] });
  expect(sent.attachments).toEqual([expect.objectContaining({ url: '/uploads/chat-1.png', mime: 'image/png', size: (await png(realm)).length })]);
  expect(sent.nsfwTags).toEqual(['spoiler']);
  const [upload] = await realm.requests({ method: 'POST', path: '/api/uploads/chat' });
  expect(upload.status).toBe(200);
});

test.describe('refused uploads', () => {
test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of (413|500)/] });

test('unsupported, too large and failing uploads show their texts; a failed one is retried', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const input = page.getByTestId('composer-file-input');
  const alert = page.getByTestId('upload-error');

  await input.setInputFiles({ name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') });
  await expect(alert).toHaveText('Unsupported file type');
  await expect(pending(page)).toHaveCount(0);

  await realm.fault({ method: 'POST', path: '/api/uploads/chat', status: 413, body: { error: 'Request body too large' }, times: 1 });
  await input.setInputFiles([
    { name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') },
    { name: 'big.png', mimeType: 'image/png', buffer: await png(realm) },
  ]);
  await expect(pending(page)).toHaveCount(1);
  await expect(pending(page)).toHaveAttribute('data-status', 'error');
  await expect(alert).toHaveText('File too large. Max upload size exceeded.');

  await realm.fault({ method: 'POST', path: '/api/uploads/chat', status: 500, body: { error: 'Storage is full' }, times: 1 });
  await pending(page).hover();
  await pending(page).getByRole('button', { name: 'Retry' }).click();
  await expect(alert).toHaveText('Storage is full');

  await pending(page).hover();
  await pending(page).getByRole('button', { name: 'Retry' }).click();
  await expect(pending(page)).toHaveAttribute('data-status', 'ready');
  await expect(alert).toHaveCount(0);

  // a media-only send: no text, "No NSFW, Send"
  await page.getByRole('button', { name: 'Send message' }).click();
  await page.getByRole('dialog', { name: 'NSFW Media Check' }).getByRole('button', { name: 'No NSFW, Send' }).click();
  await expect.poll(async () => (await realm.socketEvents('message:send')).length).toBe(1);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string; nsfwTags: string[] });
  expect(sent).toMatchObject({ content: '', nsfwTags: [] });
});
});

test('reply and forward banners: one target at a time, toggled by the same message, sent with the message', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const fire = (event: string, message: Record<string, unknown>) => page.evaluate(([name, m]) => window.dispatchEvent(new CustomEvent(name, { detail: { message: m } })), [event, message] as const);
  const banner = page.getByTestId('composer-target');
  const long = { id: 'm1', username: 'ana', content: 'y'.repeat(60) };
  // the composer hears these events once it is shown
  await expect(page.getByTestId('composer')).toBeVisible();

  await fire('message:reply', long);
  await expect(banner).toContainText(`Replying to ana: ${'y'.repeat(50)}...`);
  await expect(page.getByPlaceholder('Send a message...')).toBeFocused();
  await fire('message:forward', { id: 'm2', username: 'cy', content: 'x' });
  await expect(banner).toHaveText(/^Forwarding from cy/);
  await fire('message:forward', { id: 'm2', username: 'cy', content: 'x' });
  await expect(banner).toHaveCount(0);

  await fire('message:reply', long);
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('agreed');
  await field.press('Enter');
  await expect(banner).toHaveCount(0);
  await expect.poll(async () => (await realm.socketEvents('message:send')).length).toBe(1);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string; replyToId: unknown; forwardFromId: unknown });
  expect(sent).toMatchObject({ content: 'agreed', replyToId: 'm1', forwardFromId: null });

  await fire('message:reply', long);
  await page.getByRole('button', { name: 'Cancel reply' }).click();
  await expect(banner).toHaveCount(0);
});

test('"@schedule" opens "Schedule Message" and sends the rest at the chosen time; offline the failure shows', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'owner'); // scheduling needs the right; the owner holds all
  const field = page.getByPlaceholder('Send a message...');
  const dialog = page.getByRole('dialog', { name: 'Schedule Message' });

  // alone it does nothing (a trailing blank keeps the completion list closed)
  await field.fill('@schedule ');
  await field.press('Enter');
  await expect(dialog).toHaveCount(0);

  await field.fill('later @schedule ');
  await field.press('Enter');
  await expect(dialog).toContainText('It will only be visible to you until then.');
  const at = dialog.getByLabel('Send at');
  await at.fill('2000-01-01T10:00');
  await expect(dialog.getByRole('alert')).toHaveText('Time must be at least 1 minute in the future');
  await expect(dialog.getByRole('button', { name: 'Schedule' })).toBeDisabled();
  const inTwoHours = await page.evaluate(() => {
    const d = new Date(Date.now() + 2 * 3600_000);
    const p = (n: number) => String(n).padStart(2, '0');
    return { value: `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`, seconds: Math.floor(new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()).getTime() / 1000) };
  });
  await at.fill(inTwoHours.value);
  await dialog.getByRole('button', { name: 'Schedule' }).click();
  await expect(dialog).toHaveCount(0);
  await expect.poll(() => fieldValue(field)).toBe('');
  await expect.poll(async () => (await realm.socketEvents('message:send')).length).toBe(1);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string; scheduled_at: unknown });
  expect(sent).toEqual(expect.objectContaining({ content: 'later', scheduled_at: inTwoHours.seconds }));

  // the realm is away: the scheduled send fails and the text stays
  await realm.restart(60_000);
  await field.fill('offline @schedule ');
  await field.press('Enter');
  await dialog.getByRole('button', { name: 'Schedule' }).click();
  await expect(page.getByTestId('composer').getByRole('alert')).toHaveText('Not connected');
  await expect.poll(() => fieldValue(field)).toBe('offline @schedule ');
});

test('pasted text is cut to what still fits in 2,000 characters', async ({ page, service, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await openAsLocal(page, service.realms[0]);
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('x'.repeat(1990));
  await caretToStart(field);
  await page.evaluate(() => navigator.clipboard.writeText('abcdefghijklmnop'));
  await field.press('ControlOrMeta+V');
  await expect.poll(() => fieldValue(field)).toBe('abcdefghij' + 'x'.repeat(1990));
  expect(await fieldCaret(field)).toBe(10);
});

test('mentions complete from the realm members and the system items; the list takes the keys while open', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const field = page.getByPlaceholder('Send a message...');
  const list = page.getByRole('listbox', { name: 'Suggestions' });

  await field.fill('hi @');
  await expect(list.getByRole('option', { name: /@schedule/ })).toBeVisible();
  await expect(list.getByRole('option', { name: /@everyone\s*Notify all members/ })).toBeVisible();
  await field.pressSequentially('bo');
  await expect(list.getByRole('option')).toHaveText(['@bob']);
  await field.press('Enter');
  await expect.poll(() => fieldValue(field)).toBe('hi @bob ');
  await expect(list).toHaveCount(0);

  await field.pressSequentially('@');
  await expect(list.getByRole('option').first()).toHaveText(/@schedule/);
  await field.press('ArrowDown');
  await expect(list.getByRole('option', { selected: true })).toHaveText(/@everyone/);
  await field.press('Tab');
  await expect.poll(() => fieldValue(field)).toBe('hi @bob @everyone ');

  await field.pressSequentially('@o');
  await expect(list).toBeVisible();
  await field.press('Escape');
  await expect(list).toHaveCount(0);
  await field.press('Enter'); // with the list closed Enter sends
  await expect.poll(async () => (await realm.socketEvents('message:send')).length).toBe(1);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string });
  expect(sent.content).toBe('hi @bob @everyone @o');
});

test('emoji complete from their names and keywords and are inserted as the character', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0]);
  const field = page.getByPlaceholder('Send a message...');
  const list = page.getByRole('listbox', { name: 'Suggestions' });
  await field.fill('hi :s');
  await expect(list).toHaveCount(0);
  await field.pressSequentially('kull');
  await expect(list.getByRole('option', { name: ':skull_and_crossbones:' })).toBeVisible();
  await expect(list.getByRole('option', { selected: true })).toHaveAccessibleName(':skull: 💀');
  await field.press('ArrowDown');
  await expect(list.getByRole('option', { selected: true })).toHaveAccessibleName(':skull_and_crossbones: ☠️');
  await field.press('ArrowUp');
  await field.press('Enter');
  await expect.poll(() => fieldValue(field)).toBe('hi 💀 ');
  await expect(list).toHaveCount(0);
});

test('the key bindings focus the field and open the file picker of the channel composer', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0]);
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('draft');
  await page.getByTestId('composer').click({ position: { x: 2, y: 2 } });
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('vantoria:keybind:message-input', { detail: { action: 'focusText' } })));
  await expect(field).toBeFocused();
  expect(await fieldCaret(field)).toBe(5);
  const chooser = page.waitForEvent('filechooser');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('vantoria:keybind:message-input', { detail: { action: 'uploadFile' } })));
  await (await chooser).setFiles({ name: 'k.png', mimeType: 'image/png', buffer: await png(service.realms[0]) });
  await expect(page.getByTestId('pending-attachment')).toHaveAttribute('data-status', 'ready');
});

test('dropping a PDF and a PNG on the input row uploads only the PNG, with no error', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const bytes = [...(await png(realm))];
  const row = page.getByPlaceholder('Send a message...').locator('..');
  const drag = await page.evaluateHandle((data) => {
    const dt = new DataTransfer();
    dt.items.add(new File(['%PDF-1.4'], 'notes.pdf', { type: 'application/pdf' }));
    dt.items.add(new File([new Uint8Array(data)], 'pic.png', { type: 'image/png' }));
    return dt;
  }, bytes);
  await row.dispatchEvent('dragover', { dataTransfer: drag });
  await expect(page.getByText('Drop files to upload')).toBeVisible();
  await row.dispatchEvent('drop', { dataTransfer: drag });
  await expect(page.getByText('Drop files to upload')).toHaveCount(0);
  await expect(page.getByTestId('pending-attachment')).toHaveCount(1);
  await expect(page.getByTestId('pending-attachment')).toHaveAttribute('data-status', 'ready');
  await expect(page.getByTestId('pending-attachment')).toContainText('pic.png');
  await expect(page.getByTestId('upload-error')).toHaveCount(0);
  expect(await realm.requests({ method: 'POST', path: '/api/uploads/chat' })).toHaveLength(1);
});
