import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, openCentralOnRealm, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Profiles, the profile viewer and the moderation dialogs against the test service.

const nicknames = (map: Record<string, string>) => ({ 'vantoria-nicknames': JSON.stringify({ state: { nicknames: map }, version: 0 }) });

const viewer = (page: Page) => page.getByTestId('profile-viewer');

// refusals the tests set up show as the browser's own console line
const REFUSALS = [/Failed to load resource: the server responded with a status of (403|404|500)/];

/** The central friends routes answer empty lists (their own routes come with the friends feature). */
async function quietFriends(service: Service) {
  await service.central.fault({ method: 'GET', path: '/api/friends', status: 200, body: [] });
  await service.central.fault({ method: 'GET', path: '/api/friends/requests', status: 200, body: { incoming: [], outgoing: [] } });
  await service.central.fault({ method: 'GET', path: '/api/friends/personal-roles', status: 200, body: { roles: [], assignments: {} } });
}

test.describe('profile viewer', () => {
  test.use({ allowedConsoleErrors: REFUSALS });

  test('a nickname shows with "@" and the username beside it; the title names the realm', async ({ page, service }) => {
    await service.realms[0].control('POST', 'people', { profiles: { bob: { displayName: 'Robert', pronouns: 'he/him' } } });
    await openAsLocal(page, service.realms[0], 'owner', nicknames({ 2: 'Bobby' }));
    await openModal(page, 'profileView', { userId: 2 });
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('Bobby');
    await expect(viewer(page).getByTestId('profile-handle')).toHaveText('@bob');
    await expect(page.getByRole('dialog')).toContainText('Server Profile - Test Realm');
    await expect(viewer(page)).toContainText('he/him');
  });

  test('a message author\'s name opens the viewer', async ({ page, service }) => {
    await service.realms[0].post({ content: 'hello there', username: 'bob' });
    await openAsLocal(page, service.realms[0], 'owner');
    await page.getByRole('button', { name: 'bob', exact: true }).first().click();
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('bob');
    await expect(viewer(page).getByTestId('profile-handle')).toHaveCount(0);
  });

  test('a private nickname saved in the viewer renames the member\'s messages; "Clear" deletes it', async ({ page, service }) => {
    await service.realms[0].post({ content: 'hello there', username: 'bob' });
    await openAsLocal(page, service.realms[0], 'owner');
    await page.getByRole('button', { name: 'bob', exact: true }).first().click();
    await viewer(page).getByLabel('Private Nickname').fill('  Bobby ');
    await viewer(page).getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(async () => (await service.realms[0].requests({ method: 'PUT', path: '/api/profile/nicknames/2' })).map((r) => r.body)).toEqual([{ nickname: 'Bobby' }]);
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('Bobby');
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('message-author').filter({ hasText: 'Bobby' })).toHaveCount(1);
    await page.getByTestId('message-author').filter({ hasText: 'Bobby' }).click();
    await viewer(page).getByRole('button', { name: 'Clear' }).click();
    await expect.poll(async () => (await service.realms[0].requests({ method: 'DELETE', path: '/api/profile/nicknames/2' })).length).toBe(1);
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('bob');
  });

  test('a bot\'s profile: "Block this bot" denies everything; unblocking allows every requested scope', async ({ page, service }) => {
    await service.realms[0].control('POST', 'people', { profiles: { bob: { isBot: true, botId: 'b-7', botRequestedScopes: ['interactions', 'mentions'] } } });
    await openAsLocal(page, service.realms[0], 'owner');
    await openModal(page, 'profileView', { userId: 2 });
    const bot = viewer(page).getByTestId('bot-settings');
    await expect(bot).toContainText('You haven\'t decided yet — the bot will ask the first time you use one of its commands.');
    await expect(viewer(page).getByTestId('badge-row')).toContainText('BOT');
    await bot.getByLabel(/Block this bot/).check();
    await expect(bot.getByLabel('Use commands')).toBeDisabled();
    await bot.getByLabel(/Block this bot/).uncheck();
    await expect(bot.getByLabel('Use commands')).toBeChecked();
    const puts = (await service.realms[0].requests({ method: 'PUT', path: '/api/bots/b-7/consent' })).map((r) => r.body);
    expect(puts).toEqual([{ decision: 'denied', scopes: {} }, { decision: 'allowed', scopes: { interactions: true } }]);
  });

  test('the own bio: a click edits it, leaving the box saves it trimmed; links in it open only with Ctrl', async ({ page, service }) => {
    await openAsLocal(page, service.realms[0], 'bob');
    await openModal(page, 'profileView', { userId: 2 });
    await viewer(page).getByText('Click to add a bio...').click();
    await viewer(page).getByLabel('Bio').fill('  see https://example.org/x  ');
    await viewer(page).getByTestId('profile-name').click();
    await expect.poll(async () => (await service.realms[0].requests({ method: 'PUT', path: '/api/profile/me' })).map((r) => r.body)).toEqual([{ bio: 'see https://example.org/x' }]);
    await expect(viewer(page).getByTestId('profile-bio')).toHaveText('see https://example.org/x');
    await viewer(page).getByRole('button', { name: 'https://example.org/x' }).click({ modifiers: ['Control'] });
    await expect(page.getByTestId('external-url')).toHaveText('https://example.org/x');
  });

  test('load failures: the server\'s error, else "Failed to load profile"', async ({ page, service }) => {
    await openAsLocal(page, service.realms[0], 'owner');
    await openModal(page, 'profileView', { userId: 99 });
    await expect(page.getByRole('alert')).toHaveText('User not found');
    await service.realms[0].fault({ method: 'GET', path: '/api/profile/98', status: 500, body: {} });
    await openModal(page, 'profileView', { userId: 98 });
    await expect(page.getByRole('alert')).toHaveText('Failed to load profile');
  });

  test('live status: an online member\'s presence wins (status, mobile mark, game card); a member not online reads "Offline" without its activity', async ({ page, service }) => {
    const realm = service.realms[0];
    await realm.control('POST', 'people', { profiles: { bob: { status: 'online', activityType: 'Listening', activityText: 'Radio' } } });
    await openAsLocal(page, realm, 'owner');
    const startedAt = Math.floor(Date.now() / 1000) - 300;
    // sent once the page's socket is there to hear it
    const away = [{ id: 2, username: 'bob', status: 'away', clients: ['mobile'], activityType: 'Playing', activityText: 'Chess', activityStartedAt: startedAt }];
    await expect.poll(async () => (await realm.presence({ list: away })).reached).toBeGreaterThan(0);
    const bobRow = page.getByTestId('member-row').filter({ hasText: 'bob' }).first();
    await expect(bobRow).toHaveAttribute('data-status', 'away');
    await openModal(page, 'profileView', { userId: 2 });
    await expect(viewer(page).getByTestId('profile-status')).toContainText('Away');
    await expect(viewer(page).getByLabel('Away (mobile)')).toBeVisible();
    await expect(viewer(page).getByTestId('game-card')).toContainText('Chess');
    await expect(viewer(page).getByTestId('game-card')).toContainText(/5m \d+s/);
    await page.keyboard.press('Escape');

    // bob leaves the online list: a member who is not online reads "Offline", without the profile's own activity
    await realm.presence({ list: [] });
    await expect(bobRow).toHaveAttribute('data-status', 'invisible');
    await openModal(page, 'profileView', { userId: 2 });
    await expect(viewer(page).getByTestId('profile-status')).toContainText('Offline');
    await expect(viewer(page).getByTestId('game-card')).toHaveCount(0);
  });

  test('invite: a reply with only a code links to this page\'s "/invite/" route, copied with "Copied!"', async ({ page, service }) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await service.realms[0].fault({ method: 'POST', path: '/api/invites', status: 200, body: { code: 'abcd1234' } });
    await openAsLocal(page, service.realms[0], 'bob');
    await openModal(page, 'profileView', { userId: 1 });
    await viewer(page).getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Invite to Server' }).click();
    await expect(page.getByTestId('invite-panel').getByLabel('Server')).toHaveText('Current Server');
    await page.getByRole('button', { name: 'Create Invite' }).click();
    const origin = new URL(page.url()).origin;
    await expect(page.getByLabel('Invite link')).toHaveValue(`${origin}/invite/abcd1234`);
    await expect(viewer(page).locator('a')).toHaveCount(0);
    await page.getByRole('button', { name: 'Copy Link' }).click();
    await expect(page.getByRole('button', { name: 'Copied!' })).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`${origin}/invite/abcd1234`);
    const [request] = await service.realms[0].requests({ method: 'POST', path: '/api/invites' });
    expect(request.body).toEqual({ channelId: null, maxUses: 0, expiresIn: 604800 });
  });

  test('central: without a realm there is nowhere to invite to; block then "Unblock User"; note PUT after typing and DELETE when emptied', async ({ page, service }) => {
    await service.central.seed({ users: [{ username: 'carol', id: 'c-2002', profile: { displayName: 'Carol', snakeCase: true } }] });
    await quietFriends(service);
    await openSignedInCentral(page, service);
    await openModal(page, 'profileView', { userId: 'c-2002' });
    await expect(page.getByRole('dialog')).toContainText('Main Profile');
    await expect(viewer(page).getByTestId('badge-row')).toContainText('Central Account');

    await viewer(page).getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Invite to Server' }).click();
    await expect(page.getByTestId('invite-panel')).toHaveText('No available servers found for invite creation.');

    await viewer(page).getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Block User' }).click();
    await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/profile/block/c-2002' })).length).toBe(1);
    await viewer(page).getByRole('button', { name: 'More' }).click();
    await expect(page.getByRole('menuitem', { name: 'Unblock User' })).toBeVisible();
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria-blocked-users') ?? '{}').state.blockedUsers)).toContain('c-2002');
    await page.getByRole('menuitem', { name: 'Unblock User' }).click();
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('vantoria-blocked-users') ?? '{}').state.blockedUsers)).toEqual([]);
    await expect.poll(async () => (await service.central.requests({ method: 'DELETE', path: '/api/profile/block/c-2002' })).length).toBe(1);

    const notes = page.getByLabel('Notes');
    await notes.pressSequentially('  met at the meetup ', { delay: 20 });
    await expect.poll(async () => (await service.central.requests({ method: 'PUT', path: '/api/profile/notes/c-2002' })).map((r) => r.body)).toEqual([{ note: 'met at the meetup' }]);
    await notes.fill('');
    await expect.poll(async () => (await service.central.requests({ method: 'DELETE', path: '/api/profile/notes/c-2002' })).length).toBe(1);

    // "Message" closes the viewer and opens the conversation in the home hub
    await viewer(page).getByRole('button', { name: 'Message' }).click();
    await expect(viewer(page)).toHaveCount(0);
    await expect(page.getByTestId('dm-conversation')).toBeVisible();
  });

  test('blocked from a realm profile: one row in "Blocked Accounts" under the member\'s name; "Unblock" there ends the block on the central server and for both ids', async ({ page, service }) => {
    await service.central.seed({ users: [{ username: 'carol', id: 'c-2002' }] });
    await service.realms[0].seed({ members: [{ username: 'carol', centralUserId: 'c-2002' }] });
    await quietFriends(service);
    await openCentralOnRealm(page, service);
    // null until the store has first been written (the block's reply can be recorded before it is)
    const blockedIds = () => page.evaluate(() => (JSON.parse(localStorage.getItem('vantoria-blocked-users') ?? '{}').state?.blockedUsers ?? null) as string[] | null);

    await openModal(page, 'profileView', { userId: 3 });
    await viewer(page).getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Block User' }).click();
    await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/profile/block/c-2002' })).length).toBe(1);
    await expect.poll(blockedIds).toEqual(['c-2002', '3']);

    await openModal(page, 'profileSettings', { initialTab: 'content-social' });
    const section = page.getByTestId('settings-tab-content-social').getByTestId('blocked-accounts');
    await expect(section).toContainText('You have control on if the users below should be unblocked.');
    const rows = section.getByTestId('blocked-account');
    await expect(rows).toHaveCount(1);
    await expect(rows).toContainText('carol');

    // a refused unblock keeps the row and says so
    await service.central.fault({ method: 'DELETE', path: '/api/profile/block/c-2002', status: 500, body: { error: 'down' }, times: 1 });
    await rows.getByRole('button', { name: 'Unblock' }).click();
    await expect(section.getByRole('alert')).toHaveText('Failed to unblock carol');
    await expect(rows).toHaveCount(1);
    expect(await blockedIds()).toEqual(['c-2002', '3']);

    await rows.getByRole('button', { name: 'Unblock' }).click();
    await expect(section).toContainText('No blocked users');
    await expect(rows).toHaveCount(0);
    await expect(section.getByRole('alert')).toHaveCount(0);
    expect(await blockedIds()).toEqual([]);
    expect((await service.central.requests({ method: 'DELETE', path: '/api/profile/block/c-2002' })).map((r) => r.status)).toEqual([500, 200]);
    expect(await service.central.control('GET', 'people').then((p) => (p as { blocks: Record<string, Record<string, boolean>> }).blocks)).toEqual({ 'c-1001': {} });

    await openModal(page, 'profileView', { userId: 3 });
    await viewer(page).getByRole('button', { name: 'More' }).click();
    await expect(page.getByRole('menuitem', { name: 'Block User' })).toBeVisible();
  });

  test('"View Main Profile" switches to the central profile and "View Server Profile" back to the realm\'s', async ({ page, service }) => {
    await service.central.seed({ users: [{ username: 'carol', id: 'c-2002', profile: { displayName: 'Carol Central' } }] });
    await service.realms[0].seed({ members: [{ username: 'carol', centralUserId: 'c-2002' }] });
    await service.realms[0].control('POST', 'people', { profiles: { carol: { displayName: 'Carol Here', pronouns: 'she/her' } } });
    await quietFriends(service);
    await openCentralOnRealm(page, service);
    await openModal(page, 'profileView', { userId: 3 });
    const dialog = page.getByRole('dialog');
    const menu = async () => {
      await viewer(page).getByRole('button', { name: 'More' }).click();
      return page.getByRole('menu').getByRole('menuitem');
    };

    // the realm's view: its name first, its join date, its roles, a private nickname kept on the realm
    await expect(dialog).toContainText('Server Profile - Realm A');
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('Carol Here');
    await expect(viewer(page)).toContainText('she/her');
    await expect(viewer(page).getByTestId('member-since').locator('dt')).toHaveText(['Realm A', 'Vantoria Central']);
    await expect(viewer(page).getByLabel('Private Nickname')).toBeVisible();
    await expect(await menu()).toHaveText(['View Main Profile', 'Invite to Server', 'Block User', 'Copy User ID']);

    const centralGets = async () => (await service.central.requests({ method: 'GET', path: '/api/profile/c-2002' })).length;
    const before = await centralGets();
    await page.getByRole('menuitem', { name: 'View Main Profile' }).click();
    await expect(dialog).toContainText('Main Profile');
    await expect(dialog).not.toContainText('Server Profile');
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('Carol Central');
    await expect(viewer(page)).not.toContainText('she/her');
    await expect(viewer(page).getByTestId('member-since').locator('dt')).toHaveText(['Vantoria Central']);
    await expect(viewer(page).getByLabel('Private Nickname')).toHaveCount(0);
    expect(await centralGets()).toBeGreaterThan(before);
    await expect(await menu()).toHaveText(['View Server Profile', 'Invite to Server', 'Block User', 'Copy User ID']);

    await page.getByRole('menuitem', { name: 'View Server Profile' }).click();
    await expect(dialog).toContainText('Server Profile - Realm A');
    await expect(viewer(page).getByTestId('profile-name')).toHaveText('Carol Here');
    await expect(viewer(page).getByTestId('member-since').locator('dt')).toHaveText(['Realm A', 'Vantoria Central']);
    await expect(viewer(page).getByLabel('Private Nickname')).toBeVisible();
  });

  test('roles: the default role has no remove button; a refused change puts the chip back', async ({ page, service }) => {
    await service.realms[0].control('POST', 'admin-roles', {
      roles: [{ id: 1, name: '@everyone', color: null, permissions: 0xffff, position: 0, is_default: 1 }, { id: 2, name: 'Mod', color: '#3366ff', permissions: 0, position: 1 }, { id: 3, name: 'Helper', color: '#22aa22', permissions: 0, position: 2 }],
      memberRoles: { bob: [2] },
    });
    await service.realms[0].fault({ method: 'PUT', path: '/api/admin/users/2/roles', status: 500, body: { error: 'nope' }, delayMs: 300, times: 1 });
    await openAsLocal(page, service.realms[0], 'owner');
    await openModal(page, 'profileView', { userId: 2 });
    const roles = viewer(page).getByTestId('profile-roles');
    await expect(roles.getByTestId('role-chip')).toHaveText([/@everyone/, /Mod/]);
    await expect(roles.getByRole('button', { name: 'Remove @everyone' })).toHaveCount(0);
    await roles.getByRole('button', { name: 'Remove Mod' }).click();
    await expect(roles.getByText('Updating roles...')).toBeVisible();
    await expect(roles.getByTestId('role-chip')).toHaveText([/@everyone/, /Mod/]);
    await expect(roles.getByText('Updating roles...')).toHaveCount(0);
    await roles.getByRole('button', { name: 'Manage roles' }).click();
    await roles.getByTestId('role-selector').getByRole('button', { name: 'Helper' }).click();
    await expect(roles.getByTestId('role-chip')).toHaveText([/@everyone/, /Mod/, /Helper/]);
    const puts = await service.realms[0].requests({ method: 'PUT', path: '/api/admin/users/2/roles' });
    expect(puts.map((r) => r.body)).toEqual([{ roleIds: [1] }, { roleIds: [1, 2, 3] }]);
  });

  test('hostile profile fields: no script, live link or style rule comes of them', async ({ page, service }) => {
    const script = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
    await service.realms[0].control('POST', 'people', {
      profiles: {
        bob: {
          displayName: script,
          bio: `${script} javascript:alert(1) see http://x.test/"><b>y`,
          customStatusText: script,
          pronouns: '</span><script>window.__pwned=3</script>',
          avatar: 'javascript:alert(1)',
          banner: 'javascript:alert(2)',
          badges: [{ id: '<b>', label: script, description: script, icon: 'javascript:x' }],
        },
      },
    });
    await service.realms[0].control('POST', 'admin-roles', {
      roles: [{ id: 1, name: script, color: 'red;}body{display:none}', style_type: 'rgb_flow', style_colors: JSON.stringify(['red;}body{display:none}', 'blue']), permissions: 0, position: 0, is_default: 1 }],
    });
    await openAsLocal(page, service.realms[0], 'owner');
    await openModal(page, 'profileView', { userId: 2 });
    await expect(viewer(page).getByTestId('profile-name')).toHaveText(script);
    await expect(viewer(page).getByTestId('profile-bio')).toContainText('javascript:alert(1)');
    await expect(viewer(page).getByTestId('role-chip')).toContainText(script);
    const report = await page.evaluate(() => ({
      pwned: (window as unknown as { __pwned?: number }).__pwned ?? null,
      scripts: document.querySelectorAll('[data-testid="profile-viewer"] script, [data-testid="profile-viewer"] img[src="x"]').length,
      anchors: [...document.querySelectorAll('[data-testid="profile-viewer"] a')].map((a) => a.getAttribute('href')),
      images: [...document.querySelectorAll('[data-testid="profile-viewer"] img')].map((i) => i.getAttribute('src')),
      rules: [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText)).filter((t) => t.includes('display: none') && t.startsWith('body')),
      bodyShown: getComputedStyle(document.body).display !== 'none',
    }));
    expect(report).toEqual({ pwned: null, scripts: 0, anchors: [], images: [], rules: [], bodyShown: true });
    // the bio's http run is a button that goes through the external-link dialog
    await viewer(page).getByRole('button', { name: 'http://x.test/"><b>y' }).click();
    await expect(page.getByTestId('external-url')).toHaveText('http://x.test/%22%3E%3Cb%3Ey');
  });
});

test.describe('moderation dialogs', () => {
  test.use({ allowedConsoleErrors: REFUSALS });

  test('kick: the text, a blank reason sends no `reason`, "Kicking..." with both buttons disabled, and the member is told', async ({ page, browser, service }) => {
    const bobContext = await browser.newContext();
    const bobPage = await bobContext.newPage();
    try {
      await openAsLocal(bobPage, service.realms[0], 'bob');
      const told = bobPage.waitForEvent('dialog');
      await service.realms[0].fault({ method: 'POST', path: '/api/admin/users/2/kick', delayMs: 400, times: 1 });
      await openAsLocal(page, service.realms[0], 'owner');
      await openModal(page, 'kickMember', { userId: '2', username: 'bob' });
      const dialog = page.getByTestId('kick-member-dialog');
      await expect(dialog).toContainText('Kick bob from this server? They will be able to rejoin with an invite.');
      await expect(dialog.getByPlaceholder('Enter a reason...')).toHaveAttribute('maxlength', '256');
      await dialog.getByLabel('Reason (optional)').fill('   ');
      await page.getByRole('button', { name: 'Kick Member' }).click();
      await expect(page.getByRole('button', { name: 'Kicking...' })).toBeDisabled();
      await expect(page.getByRole('button', { name: 'Cancel' })).toBeDisabled();
      await expect(dialog).toHaveCount(0);
      const [request] = await service.realms[0].requests({ method: 'POST', path: '/api/admin/users/2/kick' });
      expect(request.body).toEqual({});
      const alert = await told;
      expect(alert.message()).toBe('You were kicked from this server.');
      await alert.dismiss();
    } finally {
      await bobContext.close();
    }
  });

  test('a refusal keeps the dialog with the server\'s text (else "Failed to kick member."); another member opens clean', async ({ page, service }) => {
    await service.realms[0].fault({ method: 'POST', path: '/api/admin/users/2/kick', status: 403, body: { error: 'Missing permission' }, times: 1 });
    await service.realms[0].fault({ method: 'POST', path: '/api/admin/users/2/kick', status: 500, body: {}, times: 1 });
    await openAsLocal(page, service.realms[0], 'owner');
    await openModal(page, 'kickMember', { userId: '2', username: 'bob' });
    const dialog = page.getByTestId('kick-member-dialog');
    await dialog.getByLabel('Reason (optional)').fill(' spam ');
    await page.getByRole('button', { name: 'Kick Member' }).click();
    await expect(dialog.getByRole('alert')).toHaveText('Missing permission');
    await page.getByRole('button', { name: 'Kick Member' }).click();
    await expect(dialog.getByRole('alert')).toHaveText('Failed to kick member.');
    const bodies = (await service.realms[0].requests({ method: 'POST', path: '/api/admin/users/2/kick' })).map((r) => r.body);
    expect(bodies).toEqual([{ reason: 'spam' }, { reason: 'spam' }]);

    await service.realms[0].seed({ members: [{ username: 'carl', password: 'carl-pass' }] });
    await openModal(page, 'banMember', { userId: '3', username: 'carl' });
    const ban = page.getByTestId('ban-member-dialog');
    await expect(ban).toContainText('Permanently ban carl from this server? They will not be able to rejoin.');
    await expect(ban.getByLabel('Reason (optional)')).toHaveValue('');
    await expect(ban.getByRole('alert')).toHaveCount(0);
    await page.getByRole('button', { name: 'Ban Member' }).click();
    await expect(ban).toHaveCount(0);
    expect((await service.realms[0].requests({ method: 'POST', path: '/api/admin/users/3/ban' })).map((r) => r.status)).toEqual([200]);
  });
});
