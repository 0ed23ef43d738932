import type { Browser, Page } from '@playwright/test';
import { decryptGroup, encryptGroup } from '../../tests/service/lib/dmcrypto.mjs';
import { expect, test } from './fixtures';
import { openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Group chats in a real browser against the test service: the page is Alice,
// the owner; Carol is a second browser context; Bob's messages come from the test.

test.use({ pageApi: false, allowedConsoleErrors: [/Failed to load resource/] });

type User = { id: string; username: string; syncKey: string };
const usersOf = async (service: Service) => (await service.central.control<{ users: User[] }>('GET', 'data')).users;

async function openAs(browser: Browser, baseURL: string, service: Service, user: User): Promise<Page> {
  const page = await (await browser.newContext({ baseURL })).newPage();
  const token = await service.central.token({ username: user.username });
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify({ token, user: { id: user.id, username: user.username, accountType: 'central' }, syncKey: user.syncKey }));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
  return page;
}

const openGroups = (page: Page) => page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
const field = (page: Page) => page.getByTestId('group-view').getByRole('textbox');

test('a group of three: removing Carol rotates the key, her list loses it; a message of a key not yet held, then a send after an unseen rotation', async ({ page, browser, baseURL, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }, { username: 'carol' }] });
  await service.central.control('POST', 'friends', { usernames: ['alice', 'bob', 'carol'] });
  const users = await usersOf(service);
  const carol = users.find((u) => u.username === 'carol')!;

  await openSignedInCentral(page, service);
  await openGroups(page);
  await page.getByRole('button', { name: 'Create A Group Chat' }).click();
  const dialog = page.getByTestId('create-group');
  await dialog.getByPlaceholder('Weekend squad').fill('Trio');
  await dialog.getByRole('checkbox', { name: 'bob' }).check();
  await dialog.getByRole('checkbox', { name: 'carol' }).check();
  await dialog.getByRole('button', { name: 'Create A Group Chat' }).click();
  await expect(page.getByTestId('group-view')).toBeVisible();
  await expect(page.getByTestId('group-members')).toContainText('Members -- 3');

  const carolPage = await openAs(browser, baseURL!, service, carol);
  await openGroups(carolPage);
  await expect(carolPage.getByTestId('group-row')).toHaveText(['Trio']);

  await field(page).fill('hello trio');
  await field(page).press('Enter');
  await expect(page.getByTestId('group-message').filter({ hasText: 'hello trio' })).toBeVisible();
  await carolPage.getByTestId('group-row').click();
  await expect(carolPage.getByTestId('group-message').filter({ hasText: 'hello trio' })).toBeVisible();

  // Alice removes Carol: key version 2, Carol's list loses the group
  await page.getByTestId('group-member').filter({ hasText: 'carol' }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Remove Member' }).click();
  await expect(page.getByText('Remove carol from Trio?')).toBeVisible();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove Member' }).click();
  await expect(page.getByTestId('group-members')).toContainText('Members -- 2');
  await expect(carolPage.getByTestId('group-row')).toHaveCount(0);
  await page.getByRole('button', { name: 'Encrypted group chat' }).click();
  await expect(page.getByTestId('group-encryption')).toContainText('Current key version: KV2');
  await page.keyboard.press('Escape');

  // a message of version 3 while the keys cannot be loaded: the bracketed text, then its text once they load
  const groupId = (await page.getByTestId('group-view').getAttribute('data-group-id'))!;
  const v3 = await service.central.control<{ keyVersion: number; keys: { keyVersion: number; keyMaterial: string }[] }>('POST', 'group-key', { groupId });
  expect(v3.keyVersion).toBe(3);
  await service.central.fault({ method: 'GET', path: `/api/group-chats/${groupId}/keys`, status: 503, body: { error: 'down' }, times: 1 });
  const material = v3.keys.find((k) => k.keyVersion === 3)!.keyMaterial;
  await service.central.control('POST', 'group-message', { groupId, from: 'bob', keyVersion: 3, encryptedPayload: encryptGroup('from key three', { keyMaterial: material }) });
  await expect(page.getByTestId('group-message').filter({ hasText: '[Missing group key v3]' })).toBeVisible();
  await service.central.emit('gc:key:rotated', { groupChatId: groupId, keyVersion: 3 });
  await expect(page.getByTestId('group-message').filter({ hasText: 'from key three' })).toBeVisible();
  await expect(page.getByText('[Missing group key v3]')).toHaveCount(0);

  // a rotation the page has not seen: the send is refused with 409, the next one goes with the new key. The
  // page's loads of the group (after the last rotation) have ended first: one answered later would tell it.
  await expect.poll(async () => {
    const loads = (await service.central.requests({ method: 'GET' })).filter((r) => r.path.startsWith(`/api/group-chats/${groupId}`));
    return Date.now() - (loads.at(-1)?.at ?? 0);
  }).toBeGreaterThan(300);
  await service.central.control('POST', 'group-key', { groupId });
  await field(page).fill('refused once');
  await field(page).press('Enter');
  await expect(page.getByTestId('group-view').getByRole('alert')).toContainText('Group key was rotated');
  await field(page).press('Enter');
  await expect(page.getByTestId('group-message').filter({ hasText: 'refused once' })).toBeVisible();
  const stored = (await service.central.control<{ gcMessages: { keyVersion: number; encryptedPayload: string }[]; groupChats: { id: string; keys: { keyVersion: number; keyMaterial: string }[] }[] }>('GET', 'data'));
  const last = stored.gcMessages.at(-1)!;
  expect(last.keyVersion).toBe(4);
  const key4 = stored.groupChats.find((g) => g.id === groupId)!.keys.find((k) => k.keyVersion === 4)!.keyMaterial;
  expect(decryptGroup(last.encryptedPayload, { keyMaterial: key4 })).toBe('refused once');

  // one file per message, with its content tags; a second one waits for the next message
  const png = (n: number) => ({ name: `p${n}.png`, mimeType: 'image/png', buffer: Buffer.from([137, 80, 78, 71, n]) });
  await page.getByTestId('group-view').getByTestId('composer-file-input').setInputFiles([png(1), png(2)]);
  await page.getByRole('button', { name: 'OK, send in batches' }).click();
  await expect(page.getByTestId('staged-file')).toHaveCount(1);
  await page.getByRole('checkbox', { name: 'gore' }).check();
  await field(page).press('Enter');
  await expect(page.getByTestId('staged-file')).toHaveText(['p2.png×']);
  await expect
    .poll(async () => {
      const last = (await service.central.control<{ gcMessages: { attachments: { name: string }[]; nsfwTags: string[] }[] }>('GET', 'data')).gcMessages.at(-1)!;
      return [last.attachments.map((a) => a.name), last.nsfwTags];
    })
    .toEqual([['p1.png'], ['gore']]);
  await carolPage.context().close();
});

test('"@" in a group completes its members and "@schedule"; a scheduled message waits until it is published', async ({ page, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const { id: groupId } = await service.central.control<{ id: string }>('POST', 'group-chat', { usernames: ['alice', 'bob'], name: 'Pair' });
  await openSignedInCentral(page, service);
  await openGroups(page);
  await page.getByTestId('group-row').filter({ hasText: 'Pair' }).click();
  await expect(page.getByTestId('group-members')).toContainText('Members -- 2');

  await field(page).fill('hi @bo');
  await expect(page.getByRole('option', { name: /@bob/ })).toBeVisible();
  await field(page).fill('@sch');
  await expect(page.getByRole('option', { name: /@schedule/ })).toBeVisible();

  const inTwoHours = await page.evaluate(() => {
    const d = new Date(Date.now() + 2 * 3600_000);
    const p = (n: number) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
  });
  await field(page).fill('later on @schedule ');
  await field(page).press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Schedule Message' });
  await dialog.getByLabel('Send at').fill(inTwoHours);
  await dialog.getByRole('button', { name: 'Schedule' }).click();
  await expect(page.getByTestId('group-scheduled')).toContainText('later on');
  const { gcScheduled } = await service.central.control<{ gcScheduled: { id: string; groupChatId: string }[] }>('GET', 'data');
  expect(gcScheduled.map((m) => m.groupChatId)).toEqual([groupId]);
  await service.central.control('POST', 'group-publish', { id: gcScheduled[0].id });
  await expect(page.getByTestId('group-message').filter({ hasText: 'later on' })).toBeVisible();
  await expect(page.getByTestId('group-scheduled')).toBeHidden();
});

test('in a group of ten "@" offers 8 members; own messages are edited and deleted, others\' offer neither; a member opens the profile', async ({ page, service }) => {
  const others = Array.from({ length: 9 }, (_, i) => `mate${i}`);
  await service.central.seed({ users: others.map((username) => ({ username })) });
  const { id: groupId } = await service.central.control<{ id: string }>('POST', 'group-chat', { usernames: ['alice', ...others], name: 'Ten' });
  await openSignedInCentral(page, service);
  await openGroups(page);
  await page.getByTestId('group-row').filter({ hasText: 'Ten' }).click();
  await expect(page.getByTestId('group-members')).toContainText('Members -- 10');

  await field(page).fill('@mate');
  await expect(page.getByRole('option', { name: /@mate/ })).toHaveCount(8);
  await field(page).fill('');

  await field(page).fill('first words');
  await field(page).press('Enter');
  await expect(page.getByTestId('group-message').filter({ hasText: 'first words' })).toBeVisible();
  const mineId = (await page.getByTestId('group-message').filter({ hasText: 'first words' }).getAttribute('data-message-id'))!;
  const mine = page.locator(`[data-testid="group-message"][data-message-id="${mineId}"]`);
  await mine.hover();
  await mine.getByRole('button', { name: 'Edit' }).click();
  await mine.getByTestId('message-edit-box').getByRole('textbox').fill('better words');
  await mine.getByTestId('message-edit-box').getByRole('textbox').press('Enter');
  await expect(page.getByTestId('group-message').filter({ hasText: 'better words' })).toContainText('(edited)');
  type Stored = { gcMessages: { id: string; encryptedPayload: string; keyVersion: number; editedAt?: number }[]; groupChats: { id: string; keys: { keyVersion: number; keyMaterial: string }[] }[] };
  const stored = await service.central.control<Stored>('GET', 'data');
  const key = stored.groupChats.find((g) => g.id === groupId)!.keys.find((k) => k.keyVersion === stored.gcMessages[0].keyVersion)!.keyMaterial;
  expect(decryptGroup(stored.gcMessages[0].encryptedPayload, { keyMaterial: key })).toBe('better words');

  // someone else's message offers neither
  await service.central.control('POST', 'group-message', { groupId, from: 'mate0', keyVersion: 1, encryptedPayload: encryptGroup('not yours', { keyMaterial: key }) });
  const theirs = page.getByTestId('group-message').filter({ hasText: 'not yours' });
  await theirs.hover();
  await expect(theirs.getByRole('button', { name: 'Edit' })).toHaveCount(0);
  await expect(theirs.getByRole('button', { name: 'Delete' })).toHaveCount(0);

  const edited = page.getByTestId('group-message').filter({ hasText: 'better words' });
  await edited.hover();
  await edited.getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('Delete this message?')).toBeVisible();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByTestId('group-message').filter({ hasText: 'better words' })).toHaveCount(0);
  await expect.poll(async () => (await service.central.control<Stored>('GET', 'data')).gcMessages.length).toBe(1);

  await page.getByTestId('group-member').filter({ hasText: 'mate3' }).click();
  await expect(page.getByRole('dialog')).toBeVisible();
});
