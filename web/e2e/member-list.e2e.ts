import { expect, test } from './fixtures';
import { ALICE, openAsLocal, openCentralOnRealm, realmMessage, seedGeneral } from './layoutSession';

// The member list beside a channel: groups and headers from the realm's
// members and its presence list, the presence line, name styles and the
// member menu by the user's rights.

const now = () => Math.floor(Date.now() / 1000);
const ONLINE = { status: 'online' };
const FLOW = { roleStyleType: 'rgb_flow', roleStyleColors: '["#ff0000","#0000ff"]', roleColor: '#ff0000' };

const MEMBERS = [
  { username: 'ann', presence: ONLINE, ...FLOW },
  { username: 'cat', presence: ONLINE, ...FLOW },
  { username: 'dan', presence: { ...ONLINE, clients: ['mobile'] }, roleColor: 'red;}body{display:none}' },
  { username: 'hidden', presence: ONLINE, hiddenChannels: ['general'] },
];

const header = (page: import('@playwright/test').Page) => page.getByTestId('member-group-header');
const row = (page: import('@playwright/test').Page, name: string) => page.getByTestId('member-row').filter({ has: page.getByTestId('member-name').getByText(name, { exact: true }) });

test('headers "Online — 3" and "Offline - 2"; "OFFLINE" sits with the offline ones; a hidden member is not listed', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ members: MEMBERS });
  await openAsLocal(page, realm, 'owner');
  await expect(page.getByTestId('member-list-panel')).toBeVisible();
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 1)).toBe(true);
  // the members who can see #general: the realm's owner and bob offline, three online
  await realm.presence({});
  await expect(header(page)).toHaveText(['Online — 3', 'Offline - 2']);
  await expect(page.getByTestId('member-name')).toHaveText(['ann', 'cat', 'dan', 'owner', 'bob']);

  await realm.presence({ updates: [{ username: 'cat', status: 'OFFLINE' }] });
  await expect(header(page)).toHaveText(['Online — 2', 'Offline - 3']);
  await expect(row(page, 'cat')).toHaveAttribute('data-status', 'invisible');
  await expect(page.getByTestId('member-name')).toHaveText(['ann', 'dan', 'cat', 'owner', 'bob']);
  await expect(row(page, 'cat').getByTestId('status-dot')).toHaveAttribute('title', 'offline');
  // a mobile client: the phone mark, and no desktop dot
  await expect(row(page, 'dan').getByTestId('mobile-mark')).toHaveAttribute('title', 'online (mobile)');
  await expect(row(page, 'dan').getByTestId('status-dot')).toHaveCount(0);
});

test('the activity line: "🎮 Playing Chess • 5m"; a list without the field keeps it, one with null clears it', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ members: [{ username: 'ann' }] });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  const ann = { id: 3, username: 'ann', status: 'online' };
  await realm.presence({ list: [{ ...ann, activityType: 'Playing', activityText: 'Chess', activityStartedAt: now() - 300 }] });
  const line = row(page, 'ann').getByTestId('presence-line');
  await expect(line).toHaveText('🎮 Playing Chess • 5m');
  await realm.presence({ list: [{ ...ann, status: 'away' }] });
  await expect(row(page, 'ann')).toHaveAttribute('data-status', 'away');
  await expect(line).toHaveText('🎮 Playing Chess • 5m');
  await realm.presence({ list: [{ ...ann, activityType: null }] });
  await expect(row(page, 'ann').getByTestId('presence-line')).toHaveCount(0);
});

test('"Playing" shows the game\'s icon from the game library, once per title; a game it does not know keeps 🎮', async ({ page, service }) => {
  const realm = service.realms[0];
  await service.central.control('POST', 'game-library', { games: [{ title: 'Chess', processNames: ['chess.exe'], iconVariants: { '64': `${service.central.url}/__images/avatar.png` } }] });
  await realm.seed({ members: [{ username: 'ann' }, { username: 'cid' }, { username: 'dee' }] });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  const playing = (id: number, username: string, activityText: string) => ({ id, username, status: 'online', activityType: 'Playing', activityText, activityStartedAt: now() - 60 });
  await realm.presence({ list: [playing(3, 'ann', 'Chess'), playing(4, 'cid', 'chess'), playing(5, 'dee', 'Go')] });
  for (const name of ['ann', 'cid']) {
    await expect(row(page, name).getByTestId('presence-line').locator('img')).toHaveJSProperty('naturalWidth', 64);
  }
  await expect(row(page, 'dee').getByTestId('presence-line')).toHaveText('🎮 Playing Go • 1m');
  const lookups = await service.central.requests({ method: 'GET', path: '/api/gamelibrary/games/lookup' });
  expect(lookups).toHaveLength(2);
});

test('name styles: one flowing rule for any number of rows; a colour that is not a colour styles nothing', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ members: MEMBERS });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  await realm.presence({});
  await expect(row(page, 'cat')).toBeVisible();
  const flowClass = await row(page, 'ann').getByTestId('member-name').evaluate((el) => [...el.classList].find((c) => c.startsWith('vantoria-rgb-')));
  expect(flowClass).toMatch(/^vantoria-rgb-[0-9a-z]+$/);
  await expect(row(page, 'cat').getByTestId('member-name')).toHaveClass(new RegExp(flowClass!));
  expect(await page.locator('style[data-role-flow]').count()).toBe(1);
  // the hostile colour reached no style
  expect(await row(page, 'dan').getByTestId('member-name').getAttribute('style')).toBeNull();
  await expect(page.locator('body')).toBeVisible();
});

test('the member menu: copy items for everyone, "Kick Member" and "Ban Member" with the rights and never on oneself', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ members: [{ username: 'ann', presence: ONLINE }] });
  await openAsLocal(page, realm, 'owner');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 1)).toBe(true);
  await realm.presence({});
  const menuItems = page.getByTestId('member-menu').getByRole('menuitem');

  await row(page, 'ann').click({ button: 'right' });
  await expect(menuItems).toHaveText(['Copy Username', 'Copy ID', 'Kick Member', 'Ban Member']);
  // a click elsewhere closes it
  await page.getByTestId('member-group-header').first().click();
  await expect(page.getByTestId('member-menu')).toHaveCount(0);

  await row(page, 'owner').click({ button: 'right' });
  await expect(menuItems).toHaveText(['Copy Username', 'Copy ID']);
  await page.keyboard.press('Escape');

  await row(page, 'ann').click({ button: 'right' });
  await menuItems.getByText('Kick Member').click();
  await expect(page.getByRole('dialog')).toContainText('Kick ann from this server? They will be able to rejoin with an invite.');
  expect(await page.evaluate(() => window.__vantoriaLayoutTest!.modalData())).toEqual({ userId: '3', username: 'ann' });
});

test('without the rights only the copy items are offered', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ members: [{ username: 'ann', presence: ONLINE }] });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  await realm.presence({});
  await row(page, 'ann').click({ button: 'right' });
  await expect(page.getByTestId('member-menu').getByRole('menuitem')).toHaveText(['Copy Username', 'Copy ID']);
});

test('the profile bar: a local account has no "Friends"; "Privacy Summary" and "Log Out" open their dialogs', async ({ page, service }) => {
  await openAsLocal(page, service.realms[0], 'bob');
  const bar = page.getByTestId('user-profile-bar');
  await expect(bar.getByTestId('signed-in-user')).toHaveText('bob');
  await expect(bar).toContainText('Local Account');
  await expect(bar.getByRole('button', { name: 'Friends' })).toHaveCount(0);
  await bar.getByRole('button', { name: 'Privacy Summary' }).click();
  await expect(page.getByRole('dialog', { name: 'Privacy Dashboard' })).toBeVisible();
  await page.keyboard.press('Escape');
  await bar.getByRole('button', { name: 'Log Out' }).click();
  await expect(page.getByRole('dialog', { name: 'Log Out' })).toBeVisible();
});

test('a central account: "Friends" in the bar; its published status is patched into its own row and the presence cache', async ({ page, service }) => {
  const realm = service.realms[0];
  await openCentralOnRealm(page, service);
  const bar = page.getByTestId('user-profile-bar');
  await expect(bar).toContainText('Central Account');
  await expect(bar.getByRole('button', { name: 'Friends' })).toBeVisible();
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).length).toBeGreaterThan(0);
  await realm.presence({ updates: [{ username: ALICE.username, status: 'away' }] });
  await expect(row(page, ALICE.username)).toHaveAttribute('data-status', 'away');
  await page.evaluate(() => window.__vantoriaLayoutTest!.setStatus('sleeping'));
  await expect(row(page, ALICE.username)).toHaveAttribute('data-status', 'sleeping');
  expect(await page.evaluate((id) => JSON.parse(localStorage.getItem(`vantoria:central-presence:${id}`) ?? '{}').status, ALICE.id)).toBe('sleeping');
});

test('a message row of an author online now takes the live role style; offline, the style the message carries', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'hello', { role_color: '#ff0000' })]);
  await openAsLocal(page, realm, 'bob');
  const author = page.getByTestId('message-row').filter({ hasText: 'hello' }).getByTestId('message-author');
  await expect(author).toHaveCSS('color', 'rgb(255, 0, 0)');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  await realm.presence({ list: [{ id: 1, username: 'owner', status: 'online', roleColor: '#00ff00', roleStyleType: 'solid' }] });
  await expect(author).toHaveCSS('color', 'rgb(0, 255, 0)');
  await realm.presence({ list: [] });
  await expect(author).toHaveCSS('color', 'rgb(255, 0, 0)');
});

test('hostile member records: names, statuses and addresses stay text; no script, no live address, no style', async ({ page, service }) => {
  const realm = service.realms[0];
  const script = '<img src=x onerror="window.__pwned=1">';
  await realm.seed({
    members: [
      { username: script, displayName: '<script>window.__pwned=2</script>', avatar: 'javascript:window.__pwned=3', roleIcon: 'javascript:window.__pwned=4', roleName: 'R', roleHoist: true, presence: { status: 'online', customStatusText: script } },
    ],
  });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  await realm.presence({});
  const hostile = page.getByTestId('member-row').filter({ hasText: '<script>' });
  await expect(hostile.getByTestId('member-name')).toHaveText('<script>window.__pwned=2</script>');
  await expect(hostile.getByTestId('presence-custom')).toHaveText(script);
  // no image took the addresses, and nothing ran
  expect(await hostile.locator('img').count()).toBe(0);
  await expect(hostile.getByTestId('role-icon')).toHaveText('javascript:window.__pwned=4');
  expect(await page.evaluate(() => (window as { __pwned?: unknown }).__pwned)).toBeUndefined();
});
