import type { Browser, Page } from '@playwright/test';
import { CENTRAL_PEERS } from '../../tests/service/lib/fixtures.mjs';
import { expect, test } from './fixtures';
import { openCentralOnRealm, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Friends and the home hub in a real browser against the test service: the
// page is Alice; Bob, the service's second central account, is a second
// browser context.

test.use({ pageApi: false });

const BOB = CENTRAL_PEERS[0];

async function openAsBob(browser: Browser, baseURL: string, service: Service): Promise<Page> {
  const context = await browser.newContext({ baseURL });
  const page = await context.newPage();
  const token = await service.central.token({ username: BOB.username });
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify({ token, user: { id: BOB.id, username: BOB.username, accountType: 'central' }, syncKey: BOB.syncKey }));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
  return page;
}

const dialog = (page: Page) => page.getByTestId('friends-dialog');
const dialogTab = (page: Page, name: RegExp | string) => dialog(page).getByRole('tab', { name });
const sidebar = (page: Page) => page.getByTestId('slot-home-sidebar');
const countOf = async (service: Service, path: string, method = 'GET') => (await service.central.requests({ method, path })).length;

test('a request and its accept: "Pending (1)" reaches Bob by "friends:sync", and both end with "Friends (1)"', async ({ page, browser, baseURL, service }) => {
  await openSignedInCentral(page, service);
  const bobPage = await openAsBob(browser, baseURL!, service);
  await openModal(bobPage, 'friends');
  await expect(dialogTab(bobPage, 'Pending')).toHaveText('Pending');
  await expect(dialogTab(bobPage, 'Friends (0)')).toBeVisible();

  await openModal(page, 'friends');
  await dialogTab(page, 'Add Friend').click();
  await expect(dialog(page)).toContainText('You can add a friend by their exact Vantoria username.');
  await dialog(page).getByLabel('Username').fill('bob');
  await dialog(page).getByRole('button', { name: 'Send Friend Request' }).click();
  await expect(dialog(page).getByRole('status')).toHaveText('Friend request sent to bob');

  // Bob's open dialog learns of it from the socket event alone
  await expect(dialogTab(bobPage, 'Pending (1)')).toBeVisible();
  await dialogTab(bobPage, 'Pending (1)').click();
  const request = dialog(bobPage).getByTestId('friend-request').filter({ hasText: 'alice' });
  await request.getByRole('button', { name: 'Accept' }).click();
  await expect(dialogTab(bobPage, 'Friends (1)')).toBeVisible();
  await expect(dialogTab(bobPage, 'Pending')).toHaveText('Pending');
  await expect(dialogTab(page, 'Friends (1)')).toBeVisible();

  // and the home hub's column counts the friend
  await bobPage.keyboard.press('Escape');
  await expect(sidebar(bobPage).getByRole('button', { name: 'Friends List (1)' })).toBeVisible();
  await bobPage.context().close();
});

test.describe('with a refused request', () => {
  test.use({ allowedConsoleErrors: [/status of 404/] });

  test('a refused request shows the reply\'s error and no "sent" line; "Message" opens the conversation in the hub', async ({ page, service }) => {
    await service.central.control('POST', 'friends', { usernames: ['alice', 'bob'] });
    await openSignedInCentral(page, service);
    await openModal(page, 'friends');
    await dialogTab(page, 'Add Friend').click();
    await dialog(page).getByLabel('Username').fill('nobody');
    await dialog(page).getByRole('button', { name: 'Send Friend Request' }).click();
    await expect(dialog(page).getByTestId('friends-error')).toHaveText('User not found');
    await expect(dialog(page).getByRole('status')).toHaveCount(0);

    await dialogTab(page, 'Friends (1)').click();
    await dialog(page).getByTestId('friend-card').filter({ hasText: 'bob' }).getByRole('button', { name: 'Message' }).click();
    await expect(dialog(page)).toHaveCount(0);
    await expect(page.getByTestId('home-hub')).toHaveAttribute('data-tab', 'dms');
    await expect(page.getByTestId('dm-conversation')).toBeVisible();
  });
});

test.describe('with rate limits', () => {
  test.use({ allowedConsoleErrors: [/status of 429/] });

  test('hub timers: forced friends and the DM list every 5 s, requests every 10 s on Pending; a 429 holds the forced loads for its "retry-after"', async ({ page, service }) => {
    await page.clock.install();
    await openSignedInCentral(page, service);
    await expect(page.getByTestId('home-hub')).toHaveAttribute('data-tab', 'friends');
    await expect.poll(() => countOf(service, '/api/friends')).toBeGreaterThan(0);
    await expect.poll(() => countOf(service, '/api/dms/conversations')).toBeGreaterThan(0);
    // from here the page's time moves only with the test's steps, however long each step takes on a loaded machine
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));

    const friends0 = await countOf(service, '/api/friends');
    const dms0 = await countOf(service, '/api/dms/conversations');
    await page.clock.runFor(5_000);
    await expect.poll(() => countOf(service, '/api/friends')).toBe(friends0 + 1);
    await expect.poll(() => countOf(service, '/api/dms/conversations')).toBe(dms0 + 1);

    await sidebar(page).getByRole('button', { name: 'Pending' }).click();
    await expect(page.getByTestId('hub-title')).toHaveText('Pending Requests');
    const requests0 = await countOf(service, '/api/friends/requests');
    await page.clock.runFor(10_000);
    await expect.poll(() => countOf(service, '/api/friends/requests')).toBe(requests0 + 1);

    // the server says "not for 120 s": the hub's 5 s forced loads wait it out
    await sidebar(page).getByRole('button', { name: /^Friends List/ }).click();
    await service.central.fault({ method: 'GET', path: '/api/friends', status: 429, body: { error: 'Too many requests' }, headers: { 'retry-after': '120' }, times: 1 });
    await page.clock.runFor(5_000);
    await expect.poll(async () => (await service.central.requests({ method: 'GET', path: '/api/friends' })).at(-1)?.status).toBe(429);
    const limited = await countOf(service, '/api/friends');
    await page.clock.runFor(110_000);
    expect(await countOf(service, '/api/friends')).toBe(limited);
    // the first 5 s round at least 120 s after the refused reply goes out again
    await page.clock.runFor(15_000);
    await expect.poll(() => countOf(service, '/api/friends')).toBeGreaterThan(limited);
  });
});

test('the friends tab: no friends, no count; 69 personal roles fill the counter; the realm\'s roles event reloads them', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  const hub = page.getByTestId('hub-friend-list');
  await expect(hub).toContainText('No friends yet. Add someone by their exact username!');
  await expect(sidebar(page).getByRole('button', { name: 'Friends List', exact: true })).toBeVisible();
  for (const label of ['Notifications', 'Pending', 'Add Friend', 'Discover Servers', 'My Notes', 'Direct Chats', 'Group Chats']) {
    await expect(sidebar(page).getByRole('button', { name: label, exact: true })).toBeVisible();
  }
  await expect(sidebar(page)).toContainText('No DMs yet.');
  await expect(hub.getByTestId('personal-role-counter')).toHaveText('0/69');
  await expect.poll(() => countOf(service, '/api/friends/personal-roles')).toBe(1);

  // roles made elsewhere arrive with the event
  await service.central.control('POST', 'personal-roles', { username: 'alice', roles: Array.from({ length: 68 }, (_, i) => ({ name: `r${i}`, color: null })) });
  await service.central.emit('friends:personal-roles:update', undefined, 'c-1001');
  await expect(hub.getByTestId('personal-role-counter')).toHaveText('68/69');
  await hub.getByRole('button', { name: 'Create Personal Role' }).click();
  const create = page.getByRole('dialog', { name: 'Create Personal Role' });
  await create.getByLabel('Role Name').fill('Close');
  await create.getByRole('button', { name: 'Create Role' }).click();
  await expect(hub.getByTestId('personal-role-counter')).toHaveText('69/69');
  await expect(hub.getByRole('button', { name: 'Create Personal Role' })).toBeDisabled();
  const created = (await service.central.requests({ method: 'POST', path: '/api/friends/personal-roles' })).at(-1);
  expect(created?.body).toEqual({ name: 'Close', color: '#6366F1' });
  await sidebar(page).getByRole('button', { name: 'Group Chats', exact: true }).click();
  await expect(sidebar(page)).toContainText('No group chats yet.');
});

test('"friends:personal-roles:update" on the realm in view reloads the personal roles', async ({ page, service }) => {
  await openCentralOnRealm(page, service);
  await expect(page.getByTestId('slot-channel-sidebar')).toBeVisible();
  // the realm's socket is up once it has joined the channel
  await expect.poll(async () => (await service.realms[0].socketEvents()).length).toBeGreaterThan(0);
  const before = await countOf(service, '/api/friends/personal-roles');
  expect(await service.realms[0].emit('friends:personal-roles:update')).toBeGreaterThan(0);
  await expect.poll(() => countOf(service, '/api/friends/personal-roles')).toBe(before + 1);
});

test.describe('with a realm that fails', () => {
  test.use({ allowedConsoleErrors: [/status of 500/] });

  test('discovery: a blank search sends no query; cards, "Join" to the invite; publish and unpublish from "Add Your Server"', async ({ page, service }) => {
    const [realm, failing] = service.realms;
    await realm.seed({ members: [{ username: 'alice', isOwner: true, role: 'owner', centralUserId: 'c-1001' }] });
    const realmToken = async (url: string) => {
      const central = await service.central.token({ username: 'alice' });
      const r = await fetch(`${url}/api/auth/central`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ token: central }) });
      return ((await r.json()) as { token: string }).token;
    };
    const servers = JSON.stringify([
      { url: realm.url, name: 'Test Realm', token: await realmToken(realm.url), info: { name: 'Test Realm' } },
      { url: failing.url, name: 'Test Realm 2', token: await realmToken(failing.url), info: { name: 'Test Realm 2' } },
    ]);
    await failing.fault({ method: 'GET', path: '/api/invites/discovery/status', status: 500, body: { error: 'down' } });
    await page.addInitScript((list) => {
      if (!localStorage.getItem('vantoria_servers')) localStorage.setItem('vantoria_servers', list);
    }, servers);
    await openSignedInCentral(page, service);

    await sidebar(page).getByRole('button', { name: 'Discover Servers' }).click();
    await expect(page.getByTestId('discovery')).toContainText('No discoverable servers found yet.');
    await page.getByLabel('Search Servers').fill('   ');
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(async () => (await service.central.requests({ path: '/api/discovery' })).length).toBe(2);
    for (const r of await service.central.requests({ path: '/api/discovery' })) expect(r.query).toEqual({ limit: '60' });

    await page.getByRole('button', { name: 'Add Your Server' }).click();
    const publish = page.getByTestId('add-your-server');
    await expect(publish.getByTestId('publish-row')).toHaveCount(1);
    await expect(publish.getByTestId('publish-row')).toContainText('Test Realm');
    await publish.getByRole('button', { name: 'Publish' }).click();
    await expect(publish.getByRole('button', { name: 'Unpublish' })).toBeVisible();
    expect(await realm.requests({ method: 'POST', path: '/api/invites/discovery/publish' })).toHaveLength(1);

    // the search ran again and lists the realm
    const card = page.getByTestId('discovery-card');
    await expect(card).toHaveCount(1);
    await expect(card).toContainText('Test Realm');
    await expect(card).toContainText('members');
    await publish.getByRole('button', { name: 'Unpublish' }).click();
    await expect(publish.getByRole('button', { name: 'Publish' })).toBeVisible();
    await expect(card).toHaveCount(0);
    await page.keyboard.press('Escape');

    await service.central.control('POST', 'discovery', { realms: [{ serverUrl: realm.url, serverName: 'Listed', memberCount: 7, inviteCode: 'abc123', inviteUrl: 'http://x/invite/abc123' }] });
    await service.central.seed({ invites: [{ code: 'abc123', serverUrl: realm.url, serverName: 'Listed' }] });
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect(card).toContainText('7 members');
    await expect(card).toContainText('No description provided.');
    await card.getByRole('button', { name: 'Join' }).click();
    await expect(page.getByRole('dialog', { name: 'Listed' })).toBeVisible();
  });
});
