import type { Page } from '@playwright/test';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { expect, test } from './fixtures';
import { openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Personal notes in the home hub, against the test service's central server:
// what it stores is sealed on the page, and what the page keeps goes with the session.

test.use({ pageApi: false });

interface StoredNote {
  id: string;
  title: string;
  encryptedContent: string;
  lockType: string | null;
  lockSalt: string | null;
}

/** Opens a stored PIN note with Node's own PBKDF2 and AES-GCM. */
function openWithPin(pin: string, note: StoredNote): unknown {
  const key = pbkdf2Sync(pin, Buffer.from(note.lockSalt!, 'base64'), 100_000, 32, 'sha256');
  const { content, iv } = JSON.parse(note.encryptedContent) as { content: string; iv: string };
  const data = Buffer.from(content, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(iv, 'base64'));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8'));
}

const storedNotes = async (service: Service) => (await service.central.control<{ personalNotes: StoredNote[] }>('GET', 'data')).personalNotes;

async function openNotes(page: Page) {
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'My Notes' }).click();
  await expect(page.getByTestId('notes-view')).toBeVisible();
}

async function writeNewNote(page: Page, title: string, body: string) {
  await page.getByRole('button', { name: 'New Note' }).click();
  await page.getByRole('textbox', { name: 'Title' }).fill(title);
  await page.getByRole('textbox', { name: 'Note' }).fill(body);
  await expect(page.getByTestId('note-status')).toContainText('Notes Updated & Saved At');
}

async function lockWithPin(page: Page, pin: string) {
  await page.getByRole('button', { name: 'Note Lock Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Note Lock Settings' });
  await dialog.getByText('PIN Lock').click();
  await dialog.getByLabel('New PIN').fill(pin);
  await dialog.getByLabel('Confirm PIN').fill(pin);
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(dialog).toBeHidden();
}

const reopen = async (page: Page, title: string) => {
  await page.getByRole('button', { name: 'New Note' }).click();
  await page.getByTestId('note-row').filter({ hasText: title }).click();
};

test('a note is saved sealed 1.5 s after typing, the service never holds its body, and it opens again after a reload', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openNotes(page);
  await expect(page.getByTestId('notes-count')).toHaveText('0 notes');
  await writeNewNote(page, 'Groceries', 'milk and **eggs**');
  await expect(page.getByTestId('notes-count')).toHaveText('1 note');

  const [stored] = await storedNotes(service);
  expect(stored.title).toBe('Groceries');
  expect(Object.keys(JSON.parse(stored.encryptedContent)).sort()).toEqual(['content', 'iv']);
  expect(stored.encryptedContent).not.toContain('milk');
  // typing went out as one POST then PUTs to its id, never as a second note
  expect((await service.central.requests({ method: 'POST', path: '/api/personal-notes' })).length).toBe(1);
  // the storage figure sits in the hub's header, beside "My Notes"
  await expect(page.getByTestId('home-hub').locator('header').getByTestId('notes-storage')).toContainText(' / 10MB');

  await page.reload();
  await page.getByTestId('main-layout').waitFor();
  await openNotes(page);
  await page.getByTestId('note-row').filter({ hasText: 'Groceries' }).click();
  await expect(page.getByRole('textbox', { name: 'Note' })).toHaveValue('milk and **eggs**');
  await page.getByRole('button', { name: 'Preview' }).click();
  await expect(page.getByTestId('note-preview').locator('strong')).toHaveText('eggs');
});

test('lock settings check the PIN; a PIN note opens only with it, and each save sends its own salt', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openNotes(page);
  await writeNewNote(page, 'Diary', 'dear diary');

  await page.getByRole('button', { name: 'Note Lock Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Note Lock Settings' });
  await dialog.getByText('PIN Lock').click();
  for (const { pin, confirm, error } of [
    { pin: '123', confirm: '123', error: 'PIN must be at least 4 characters.' },
    { pin: '1234', confirm: '1243', error: 'PINs do not match.' },
  ]) {
    await dialog.getByLabel('New PIN').fill(pin);
    await dialog.getByLabel('Confirm PIN').fill(confirm);
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(dialog.getByRole('alert')).toHaveText(error);
  }
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await lockWithPin(page, '1234');
  const firstSalt = (await storedNotes(service))[0].lockSalt;
  expect(firstSalt).toBeTruthy();

  // a later save with the PIN makes a new salt and sends it
  await page.getByRole('textbox', { name: 'Note' }).fill('dear diary, again');
  await expect.poll(async () => (await storedNotes(service))[0].lockSalt).not.toBe(firstSalt);

  await reopen(page, 'Diary');
  await expect(page.getByText('This note is locked.')).toBeVisible();
  await page.getByRole('button', { name: 'Unlock Note' }).click();
  const unlock = page.getByRole('dialog', { name: 'Unlock Note' });
  await expect(unlock.getByText('This note is protected by a PIN.')).toBeVisible();
  await unlock.getByLabel('PIN').fill('9999');
  await unlock.getByRole('button', { name: 'Unlock' }).click();
  await expect(unlock.getByText('Incorrect PIN')).toBeVisible();
  await expect(page.getByTestId('notes-error')).toHaveCount(0);
  await unlock.getByLabel('PIN').fill('1234');
  await unlock.getByRole('button', { name: 'Unlock' }).click();
  await expect(page.getByRole('textbox', { name: 'Note' })).toHaveValue('dear diary, again');
});

test.describe('a refused code', () => {
  test.use({ allowedConsoleErrors: [/status of 403/] });
  test('a 2FA note is asked for with X-TOTP-Code, and a refusal reads "Invalid or expired code."', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openNotes(page);
    await writeNewNote(page, 'Codes', 'recovery words');
    await page.getByRole('button', { name: 'Note Lock Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Note Lock Settings' });
    await dialog.getByText('2FA Lock').click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(dialog).toBeHidden();
    await expect.poll(async () => (await storedNotes(service))[0].lockType).toBe('2fa');

    await reopen(page, 'Codes');
    await page.getByRole('button', { name: 'Unlock Note' }).click();
    const unlock = page.getByRole('dialog', { name: 'Unlock Note' });
    await expect(unlock.getByText('This note is protected by a 2FA Code.')).toBeVisible();
    await unlock.getByLabel('2FA Code').fill('000000');
    await unlock.getByRole('button', { name: 'Unlock' }).click();
    await expect(unlock.getByText('Invalid or expired code.')).toBeVisible();
    const id = (await storedNotes(service))[0].id;
    const asked = await service.central.requests({ method: 'GET', path: `/api/personal-notes/${id}` });
    expect(asked.at(-1)!.headers['x-totp-code']).toBe('000000');
    expect(asked.at(-1)!.status).toBe(403);

    await unlock.getByLabel('2FA Code').fill('123456');
    await unlock.getByRole('button', { name: 'Unlock' }).click();
    await expect(page.getByRole('textbox', { name: 'Note' })).toHaveValue('recovery words');
  });
});

test('signing out leaves neither the PIN nor the body anywhere in the page storage', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openNotes(page);
  await writeNewNote(page, 'Private', 'zanzibar-quartz-body');
  await lockWithPin(page, 'Pq7-zx-pin');
  await expect.poll(async () => (await storedNotes(service))[0].lockType).toBe('pin');
  // signing out while a save still waits for its delay sends it first, sealed with the PIN
  const sealed = (await storedNotes(service))[0].encryptedContent;
  await page.getByRole('textbox', { name: 'Note' }).fill('zanzibar-quartz-body, edited');
  await openModal(page, 'confirmLogout');
  await page.getByRole('dialog').getByRole('button', { name: 'Log Out' }).click();
  await expect(page.getByTestId('main-layout')).toBeHidden();

  const kept = await page.evaluate(async () => {
    const parts: string[] = [];
    for (const store of [localStorage, sessionStorage]) for (let i = 0; i < store.length; i++) parts.push(store.key(i)!, store.getItem(store.key(i)!)!);
    parts.push(document.cookie, JSON.stringify(await indexedDB.databases()));
    return parts.join('\n');
  });
  expect(kept).not.toContain('zanzibar');
  expect(kept).not.toContain('Pq7-zx-pin');
  expect(JSON.stringify(await storedNotes(service))).not.toContain('zanzibar');
  await expect.poll(async () => (await storedNotes(service))[0].encryptedContent).not.toBe(sealed);
  const [note] = await storedNotes(service);
  expect(openWithPin('Pq7-zx-pin', note)).toMatchObject({ body: 'zanzibar-quartz-body, edited' });
});

test('a save still waiting goes out when another note is opened, and a new note saves to the id its first save got', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await openNotes(page);
  // the first save of the new note is answered late: the next one must wait for its id
  await service.central.fault({ method: 'POST', path: '/api/personal-notes', delayMs: 2_500, times: 1 });
  await page.getByRole('button', { name: 'New Note' }).click();
  await page.getByRole('textbox', { name: 'Title' }).fill('Slow');
  await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/personal-notes' })).length).toBe(1);
  await page.getByRole('textbox', { name: 'Note' }).fill('typed while the first save was out');
  await expect.poll(async () => (await storedNotes(service)).length).toBe(1);
  await expect.poll(async () => (await service.central.requests({ method: 'PUT' })).length).toBe(1);
  expect((await service.central.requests({ method: 'POST', path: '/api/personal-notes' })).length).toBe(1);

  // typed, then another note opened at once: the change is not lost
  await page.getByRole('textbox', { name: 'Note' }).fill('last words');
  await page.getByRole('button', { name: 'New Note' }).click();
  await expect.poll(async () => (await service.central.requests({ method: 'PUT' })).length).toBe(2);
  await page.getByTestId('note-row').filter({ hasText: 'Slow' }).click();
  await expect(page.getByRole('textbox', { name: 'Note' })).toHaveValue('last words');
});
