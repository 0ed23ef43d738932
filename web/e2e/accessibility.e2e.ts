import type { Locator, Page } from '@playwright/test';
import { seriousFindings, type Finding } from './a11y';
import { expect, test } from './fixtures';
import { openAsLocal, openCentralOnRealm, openModal, openSignedInCentral, realmMessage, seedGeneral } from './layoutSession';
import type { Service } from './service';

// Every main screen, checked with the accessibility checker in the default
// theme: no serious or critical finding, colour contrast included.

test.describe.configure({ timeout: 90_000 });

/** Runs the checker on every state `visit` reaches and gathers the findings by state. */
async function check(page: Page, states: [string, () => Promise<void>][]): Promise<Record<string, Finding[]>> {
  const found: Record<string, Finding[]> = {};
  for (const [name, reach] of states) {
    await reach();
    // let transitions end: the checker reads colours as they are painted
    await page.waitForTimeout(250);
    const findings = await seriousFindings(page);
    if (findings.length > 0) found[name] = findings;
  }
  return found;
}

/** Every tab of a dialog's tab list, one state each. */
async function tabStates(dialog: Locator, prefix: string): Promise<[string, () => Promise<void>][]> {
  const tabs = dialog.getByRole('tab');
  await expect(tabs.first()).toBeVisible();
  const names = await tabs.allTextContents();
  return names.map((name, i) => [`${prefix}: ${name.trim()}`, () => tabs.nth(i).click()]);
}

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
  { id: 'cinema', name: 'Cinema', type: 'theater', position: 2 },
];

async function seedRealm(service: Service) {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS, theater: { cinema: { settings: {}, domains: [] } }, members: [{ username: 'ann', presence: { status: 'online' } }] });
  await seedGeneral(realm, [
    realmMessage('m1', 'Hello **everyone**, see `code` and <#general>'),
    realmMessage('m2', 'A second message with a reply', { user_id: 2, username: 'bob', is_owner: 0 }),
  ]);
  return realm;
}

test('sign-in: the start page and the central forms', async ({ page }) => {
  const found = await check(page, [
    ['start page', async () => {
      await page.goto('/');
      await expect(page.getByRole('button', { name: /^Login \/ Register/ })).toBeVisible();
    }],
    ['central sign-in', () => page.getByRole('button', { name: /^Login \/ Register/ }).click()],
  ]);
  expect(found).toEqual({});
});

test('a realm: a channel with messages, the member list, a profile, voice and theater channels', async ({ page, service }) => {
  const realm = await seedRealm(service);
  await openAsLocal(page, realm, 'owner');
  const found = await check(page, [
    ['text channel', () => expect(page.getByTestId('message-row').first()).toBeVisible()],
    ['member list', () => expect(page.getByTestId('member-list-panel')).toBeVisible()],
    ['profile', async () => {
      await openModal(page, 'profileView', { userId: 2 });
      await expect(page.getByRole('dialog')).toBeVisible();
    }],
    ['voice channel', async () => {
      await page.keyboard.press('Escape');
      await page.getByTestId('channel-row-lounge').click();
      await expect(page.getByTestId('channel-row-lounge')).toBeVisible();
    }],
    ['theater channel', async () => {
      await page.getByTestId('channel-row-cinema').click();
      await expect(page.getByTestId('theater-channel')).toBeVisible();
    }],
  ]);
  expect(found).toEqual({});
});

test('realm settings: every tab', async ({ page, service }) => {
  const realm = await seedRealm(service);
  await openAsLocal(page, realm, 'owner');
  await page.getByTitle('Realm Settings').click();
  const dialog = page.getByRole('dialog', { name: 'Realm Settings' });
  const found = await check(page, await tabStates(dialog, 'realm settings'));
  expect(found).toEqual({});
});

test('settings: every tab', async ({ page, service }) => {
  await openCentralOnRealm(page, service);
  await openModal(page, 'profileSettings');
  const found = await check(page, await tabStates(page.getByTestId('settings-dialog'), 'settings'));
  expect(found).toEqual({});
});

test('the home hub: every tab and a direct conversation', async ({ page, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }] });
  await service.central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  await openSignedInCentral(page, service);
  const sidebar = page.getByTestId('home-sidebar');
  const entry = (name: RegExp) => () => sidebar.getByRole('button', { name }).first().click();
  const found = await check(page, [
    ['notifications', entry(/^Notifications/)],
    ['friends', entry(/^Friends/)],
    ['pending', entry(/^Pending/)],
    ['add friend', entry(/^Add Friend/)],
    ['discover', entry(/^Discover/)],
    ['notes', entry(/^My Notes/)],
    ['direct conversation', async () => {
      await sidebar.getByRole('button', { name: 'Direct Chats' }).click();
      await page.getByTestId('dm-row').filter({ hasText: 'bob' }).click();
      await expect(page.getByTestId('dm-conversation')).toBeVisible();
    }],
  ]);
  expect(found).toEqual({});
});
