import type { Locator, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dragWithMouse, pickUpWithKeyboard } from './drag';
import { openAsLocal, openModal } from './layoutSession';
import type { ServiceServer } from './service';

// The realm settings modal: opened from the sidebar's realm name, its
// overview saves the whole settings record with typed numbers read.

async function openSettings(page: Page, realm: ServiceServer) {
  await openAsLocal(page, realm, 'owner');
  await page.getByTitle('Realm Settings').click();
  const dialog = page.getByRole('dialog', { name: 'Realm Settings' });
  await expect(dialog.getByTestId('admin-overview')).toBeVisible();
  return dialog;
}

// refused saves are part of the tests
test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of (400|404|500)/] });

const settingsPuts = (realm: ServiceServer) => realm.requests({ method: 'PUT', path: '/api/admin/settings' });

test('overview: a new name and "abc" as media limit save the whole record once with 50, and the saved note shows', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openSettings(page, realm);
  const name = dialog.getByLabel('Server Name');
  await expect(name).toHaveValue('Test Realm');
  await expect(dialog.getByText('1-980 MB (default 50 MB)')).toBeVisible();
  await name.fill('Renamed Realm');
  await dialog.getByLabel('Media Upload Limit (MB)').fill('abc');
  await dialog.getByRole('button', { name: 'Save Changes' }).click();

  await expect(dialog.getByText('Settings saved successfully!')).toBeVisible();
  const puts = await settingsPuts(realm);
  expect(puts).toHaveLength(1);
  expect(puts[0].body).toEqual({
    name: 'Renamed Realm',
    description: 'A realm of the local test service',
    registrationOpen: true,
    mentionAlias: '@everyone',
    mediaMaxMb: 50,
    theaterUploadMaxMb: 2048,
    theaterUploadHardMaxMb: 10240,
    maxPins: 300,
    avatarMaxMb: 10,
    serverIcon: null,
    serverBanner: null,
    maxEmotes: 100,
    maxAnimatedEmotes: 50,
    maxStickers: 100,
    maxAnimatedStickers: 50,
    mediaRemoveLimits: false,
  });
  await expect(dialog.getByLabel('Media Upload Limit (MB)')).toHaveValue('50');
  await expect(dialog.getByText('Settings saved successfully!')).toHaveCount(0, { timeout: 10_000 });

  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await page.getByTitle('Realm Settings').click();
  await expect(page.getByRole('dialog', { name: 'Realm Settings' }).getByLabel('Server Name')).toHaveValue('Renamed Realm');
});

test('overview: with removed media limits the hint says so and 2000 is sent as typed; a refused save shows the realm\'s text', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'admin-settings', { mediaRemoveLimits: true });
  const dialog = await openSettings(page, realm);
  await expect(dialog.getByText('1+ MB (default 50 MB). MEDIA_REMOVE_LIMITS is enabled, so no 980 MB hard cap is enforced.')).toBeVisible();
  await dialog.getByLabel('Media Upload Limit (MB)').fill('2000');
  await dialog.getByRole('button', { name: 'Save Changes' }).click();
  await expect(dialog.getByText('Settings saved successfully!')).toBeVisible();
  expect((await settingsPuts(realm)).map((r) => (r.body as { mediaMaxMb: number }).mediaMaxMb)).toEqual([2000]);

  await realm.fault({ method: 'PUT', path: '/api/admin/settings', status: 500, body: { error: 'Disk full' }, times: 1 });
  await dialog.getByRole('button', { name: 'Save Changes' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Disk full');
});

// ---------------------------------------------------------------- roles

const ROLES = [
  { id: 1, name: '@everyone', color: null, permissions: 0xffff, position: 0, is_default: 1 },
  { id: 2, name: 'Mods', color: '#ff8800', permissions: -1, position: 5, is_default: 0, category_id: 10 },
  { id: 3, name: 'Helper', color: null, permissions: 5, position: 3, is_default: 0, category_id: 77 },
];

async function openRoles(page: Page, realm: ServiceServer) {
  await realm.control('POST', 'admin-roles', { roles: ROLES, categories: [{ id: 10, name: 'Staff', position: 0 }], memberRoles: { bob: [3] } });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Roles' }).click();
  await expect(dialog.getByTestId('admin-roles')).toBeVisible();
  return dialog;
}

const rolePuts = (realm: ServiceServer, id: number) => realm.requests({ method: 'PUT', path: `/api/admin/roles/${id}` });

test('roles: sections and counts; toggling "Manage Channels" (bit 40) twice clears the unsaved bar, once and Apply PUTs the exact number', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openRoles(page, realm);
  await expect(dialog.locator('section h4')).toHaveText(['Default Role', 'Staff', 'Uncategorized']);
  await expect(dialog.getByTestId('role-row-3')).toContainText('1 member');
  await dialog.getByPlaceholder('Search Roles').fill('zzz');
  await expect(dialog.getByText('No roles found matching "zzz".')).toBeVisible();
  await dialog.getByPlaceholder('Search Roles').fill('');

  const row = dialog.getByTestId('role-row-3');
  await row.getByRole('button', { name: 'Edit' }).click();
  const manageChannels = row.getByRole('checkbox', { name: /^Manage Channels/ });
  await expect(manageChannels).not.toBeChecked();
  await manageChannels.click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toBeVisible();
  await manageChannels.click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toHaveCount(0);

  await manageChannels.click();
  await row.getByRole('checkbox', { name: /^Manage Bots/ }).click();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toHaveCount(0);
  const puts = await rolePuts(realm, 3);
  expect(puts).toHaveLength(1);
  expect(puts[0].body).toEqual({ name: 'Helper', color: null, permissions: 2 ** 40 + 2 ** 48 + 5, mentionable: false, hoist: false, categoryId: 77, style_type: 'solid', style_colors: null });
  await expect(manageChannels).toBeChecked();
});

test('roles: a stored negative permission number is never cut to 32 bits; a failed Apply keeps the bar', async ({ page, service }) => {
  const realm = service.realms[0];
  page.on('dialog', (d) => void d.accept());
  const dialog = await openRoles(page, realm);
  const row = dialog.getByTestId('role-row-2');
  await row.getByRole('button', { name: 'Edit' }).click();
  await expect(row.getByTestId('permissions-locked')).toBeVisible();
  await expect(row.getByRole('checkbox', { name: /^Manage Channels/ })).toBeDisabled();
  await row.getByLabel('Role Name').fill('Moderators');

  await realm.fault({ method: 'PUT', path: '/api/admin/roles/2', status: 500, body: { error: 'Nope' }, times: 1 });
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toBeVisible();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toHaveCount(0);
  const bodies = (await rolePuts(realm, 2)).map((r) => r.body as { name: string; permissions: number });
  expect(bodies.map((b) => [b.name, b.permissions])).toEqual([
    ['Moderators', -1],
    ['Moderators', -1],
  ]);
});

test('roles: create needs a name, then POSTs the new-role form and lists it', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openRoles(page, realm);
  await dialog.getByRole('button', { name: 'Create Role' }).click();
  await expect(dialog.getByText('Role name is required')).toBeVisible();
  expect(await realm.requests({ method: 'POST', path: '/api/admin/roles' })).toEqual([]);
  await dialog.getByPlaceholder('Moderator').fill('Moderator');
  await dialog.getByRole('button', { name: 'Create Role' }).click();
  const created = dialog.locator('section', { hasText: 'Uncategorized' }).getByText('Moderator', { exact: true });
  await expect(created).toBeVisible();
  const [post] = await realm.requests({ method: 'POST', path: '/api/admin/roles' });
  expect(post.body).toEqual({ name: 'Moderator', color: '#99AAB5', permissions: 0, mentionable: false, hoist: false, categoryId: null });
});

test('roles: "Copy Role ID" and "View Server As Role"; during a session the tab is read-only and a failed "End Session" keeps it', async ({ page, service }) => {
  const realm = service.realms[0];
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const alerts: string[] = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    void d.accept();
  });
  const dialog = await openRoles(page, realm);
  const row = dialog.getByTestId('role-row-3');
  await row.getByRole('button', { name: 'Role actions' }).click();
  await row.getByRole('menuitem', { name: 'Copy Role ID' }).click();
  await expect.poll(() => alerts).toEqual(['Role ID copied']);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('3');
  await row.getByRole('button', { name: 'Role actions' }).click();
  await row.getByRole('menuitem', { name: 'View Server As Role' }).click();
  await expect(page.getByRole('dialog', { name: 'View Server As Role' })).toBeVisible();
  await page.keyboard.press('Escape');

  await realm.control('POST', 'view-as', { username: 'owner', role: { id: 2, name: 'Mods' } });
  await page.reload();
  await page.getByTestId('main-layout').waitFor();
  await openModal(page, 'adminSettings');
  const settings = page.getByRole('dialog', { name: 'Realm Settings' });
  await settings.getByRole('tab', { name: 'Roles' }).click();
  const banner = settings.getByTestId('roles-read-only');
  await expect(banner).toContainText('Role settings are read-only while viewing server as Mods.');
  await expect(settings.getByTestId('role-row-3').getByRole('button', { name: 'Edit' })).toBeDisabled();

  await realm.fault({ method: 'DELETE', path: '/api/roles/view-as', status: 500, body: { error: 'Try later' }, times: 1 });
  await banner.getByRole('button', { name: 'End Session' }).click();
  await expect(banner.getByRole('alert')).toHaveText('Try later');
  await banner.getByRole('button', { name: 'End Session' }).click();
  await expect(settings.getByTestId('roles-read-only')).toHaveCount(0);
  const calls = (await realm.requests()).filter((r) => r.path === '/api/roles/view-as' || r.path === '/api/auth/me').map((r) => `${r.method} ${r.path}`);
  expect(calls.slice(-3)).toEqual(['DELETE /api/roles/view-as', 'DELETE /api/roles/view-as', 'GET /api/auth/me']);
});

// ---------------------------------------------------------------- tab visibility and audit log

/** Starts the page signed in as a seeded local member of the realm. */
async function openAsSeeded(page: Page, realm: ServiceServer, username: string, permissions: number) {
  await realm.seed({ members: [{ username, permissions }] });
  const token = await realm.token({ username });
  const session = { token, serverUrl: realm.url, user: { id: 3, username, accountType: 'local', permissions, role: 'member', isOwner: false } };
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify(session));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
}

test('a member with "Manage Roles" only sees no "Audit Log" or "Bots"; the owner does', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsSeeded(page, realm, 'rolemgr', 2 ** 41);
  await page.getByTitle('Realm Settings').click();
  const dialog = page.getByRole('dialog', { name: 'Realm Settings' });
  await expect(dialog.getByTestId('admin-overview')).toBeVisible();
  await expect(dialog.getByRole('tab', { name: 'Roles' })).toBeVisible();
  const memberTabs = await dialog.getByRole('tab').allTextContents();
  expect(memberTabs).not.toContain('Audit Log');
  expect(memberTabs).not.toContain('Bots');

  await page.evaluate(() => localStorage.clear());
  await page.context().clearCookies();
  const owner = await page.context().newPage();
  await openSettings(owner, realm);
  await expect(owner.getByRole('dialog', { name: 'Realm Settings' }).getByRole('tab', { name: 'Audit Log' })).toBeVisible();
  await expect(owner.getByRole('dialog', { name: 'Realm Settings' }).getByRole('tab', { name: 'Bots' })).toBeVisible();
});

const AUDIT = Array.from({ length: 60 }, (_, i) => ({
  id: 1000 - i,
  actor_id: i === 0 ? null : 1,
  action_type: i % 3 === 2 ? 'ROLE_CREATE' : 'MEMBER_KICK',
  created_at: Math.floor(Date.now() / 1000) - 60 * i,
  details: i === 0 ? { before: 1, after: null } : null,
}));

async function openAudit(page: Page, realm: ServiceServer) {
  await realm.control('POST', 'audit-log', { entries: AUDIT, users: { 1: { display_name: 'The Owner', username: 'owner' } } });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Audit Log' }).click();
  return dialog;
}

/** The list draws the entries in view: how many different entries are drawn while it is scrolled from top to bottom. */
const auditEntriesScrolledThrough = (dialog: Locator) =>
  dialog.getByTestId('audit-scroller').evaluate(async (el) => {
    const seen = new Set<string>();
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    for (let top = 0; ; top += el.clientHeight / 2) {
      el.scrollTo({ top });
      await frame();
      for (const row of el.querySelectorAll('li[data-index]')) if (row.querySelector('[data-testid="audit-entry"]')) seen.add(row.getAttribute('data-index')!);
      if (top >= el.scrollHeight) break;
    }
    el.scrollTo({ top: 0 });
    return seen.size;
  });

const auditRequests = (realm: ServiceServer) => realm.requests({ method: 'GET', path: '/api/moderation/audit-log' });

test('audit log: entries read as they should, "Load more" appends the next page by cursor, a category filters', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openAudit(page, realm);
  await expect(dialog.getByText('60 entries')).toBeVisible();
  const entries = dialog.getByTestId('audit-entry');
  const list = dialog.getByTestId('audit-entries');
  await expect(list).toHaveAttribute('data-count', '50');
  expect(await auditEntriesScrolledThrough(dialog)).toBe(50);
  await expect(entries.first()).toContainText('System');
  await expect(entries.first()).toContainText('Member Kick');
  await expect(entries.first()).toContainText('Change: 1 → —');
  await expect(entries.nth(1)).toContainText('The Owner');

  await dialog.getByRole('button', { name: 'Load more' }).click();
  await expect(list).toHaveAttribute('data-count', '60');
  expect(await auditEntriesScrolledThrough(dialog)).toBe(60);
  await expect(dialog.getByRole('button', { name: 'Load more' })).toHaveCount(0);
  expect((await auditRequests(realm)).map((r) => r.query)).toEqual([{ limit: '50' }, { limit: '50', cursor: '951' }]);

  await dialog.getByRole('button', { name: 'All actions' }).click();
  await dialog.getByTestId('audit-actions').getByRole('checkbox', { name: 'Role', exact: true }).check();
  await expect(dialog.getByText('20 entries')).toBeVisible();
  await expect(dialog.getByRole('button', { name: '3 actions' })).toBeVisible();
  expect((await auditRequests(realm)).at(-1)?.query).toEqual({ limit: '50', action_types: 'ROLE_CREATE,ROLE_UPDATE,ROLE_DELETE' });
});

test('audit log: "Clear" always ends on the unfiltered first page, with nothing set and a second time too', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openAudit(page, realm);
  const list = dialog.getByTestId('audit-entries');
  await expect(dialog.getByText('60 entries')).toBeVisible();
  const clear = dialog.getByRole('button', { name: 'Clear', exact: true });
  const unfiltered = async () => (await auditRequests(realm)).filter((r) => JSON.stringify(r.query) === JSON.stringify({ limit: '50' })).length;

  // nothing set, then again: each press asks for the first page and lands on it
  for (const expected of [2, 3]) {
    await clear.click();
    await expect.poll(unfiltered).toBe(expected);
    await expect(list).toHaveAttribute('data-count', '50');
    await expect(dialog.getByText('Loading...')).toHaveCount(0);
  }

  // from a filter with more loaded: back to the unfiltered first page
  await dialog.getByRole('button', { name: 'All actions' }).click();
  await dialog.getByTestId('audit-actions').getByRole('checkbox', { name: 'Role', exact: true }).check();
  await expect(dialog.getByText('20 entries')).toBeVisible();
  // the action list folds away again, off the filter row
  await dialog.getByRole('button', { name: '3 actions' }).click();
  await expect(dialog.getByTestId('audit-actions')).toBeHidden();
  await clear.click();
  await expect(dialog.getByText('60 entries')).toBeVisible();
  await expect(list).toHaveAttribute('data-count', '50');
  await expect(dialog.getByRole('button', { name: 'All actions' })).toBeVisible();
  expect((await auditRequests(realm)).at(-1)?.query).toEqual({ limit: '50' });
});

test('audit log: a held page for the old filter never lands over the new filter\'s page', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'audit-hold', {});
  const dialog = await openAudit(page, realm);
  await expect.poll(async () => (await realm.control<{ waiting: boolean }>('GET', 'audit-hold')).waiting).toBe(true);

  await dialog.getByRole('button', { name: 'All actions' }).click();
  await dialog.getByTestId('audit-actions').getByRole('checkbox', { name: 'Role', exact: true }).check();
  await expect(dialog.getByText('20 entries')).toBeVisible();

  const held = page.waitForResponse((r) => r.url().includes('/api/moderation/audit-log?limit=50') && !r.url().includes('action_types'));
  expect(await realm.control('POST', 'audit-release', {})).toEqual({ waiting: true });
  await (await held).finished();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null)))));
  await expect(dialog.getByText('20 entries')).toBeVisible();
  await expect(dialog.getByTestId('audit-entries')).toHaveAttribute('data-count', '20');
  expect(await auditEntriesScrolledThrough(dialog)).toBe(20);
});

// ---------------------------------------------------------------- template import

async function openTemplate(page: Page, realm: ServiceServer) {
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Template Import' }).click();
  return dialog;
}

test('template: an invalid template never reaches the import; text changed after a pass must pass again', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openTemplate(page, realm);
  const box = dialog.getByLabel('Template JSON');
  const importButton = dialog.getByRole('button', { name: 'Import Template' });
  await expect(importButton).toBeDisabled();
  await box.fill('{"name": "x", "channels": [{"name": "a", "type": 0}, {"name": "b"}]}');
  await dialog.getByRole('button', { name: 'Validate Template' }).click();
  await expect(dialog.getByText('Template validation failed: Channel at index 1 is missing a valid type')).toBeVisible();
  await expect(importButton).toBeDisabled();

  await box.fill('{"name": "x", "channels": [{"name": "news", "type": 5}]}');
  await dialog.getByRole('button', { name: 'Validate Template' }).click();
  await expect(dialog.getByTestId('template-warnings')).toHaveText('Channel "news" is an announcement channel - importing as basic channel');
  await expect(dialog.getByTestId('template-preview')).toContainText('Importing replaces this realm');
  await expect(importButton).toBeEnabled();
  await box.fill('{"name": "x", "channels": [{"name": "news"}]}');
  await expect(importButton).toBeDisabled();
  await expect(dialog.getByTestId('template-preview')).toHaveCount(0);
  expect(await realm.requests({ method: 'POST', path: '/api/admin/import-template' })).toEqual([]);

  await dialog.getByRole('button', { name: 'Fetch Template' }).click();
  await expect(dialog.getByText('Please enter a Discord template URL')).toBeVisible();
  await dialog.getByLabel('Template URL').fill('https://discord.new/missing');
  await dialog.getByRole('button', { name: 'Fetch Template' }).click();
  await expect(dialog.getByText('Template not found — Try using Method 2 (Raw JSON) below instead.')).toBeVisible();
});

test('template: a fetched template imports after the console token is entered', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openTemplate(page, realm);
  await dialog.getByLabel('Template URL').fill('https://discord.new/abc');
  await dialog.getByRole('button', { name: 'Fetch Template' }).click();
  await expect(dialog.getByTestId('template-preview')).toContainText('Fetched Guild');
  await expect(dialog.getByLabel('Template JSON')).toHaveValue(/^\{\n {2}"name": "Fetched Guild"/);
  await dialog.getByRole('button', { name: 'Import Template' }).click();
  const confirm = dialog.getByRole('alertdialog', { name: 'Confirm Template Import' });
  await confirm.getByRole('button', { name: 'I Understand, Proceed with Import' }).click();
  await expect(confirm.getByText('Please enter the verification token from your server console')).toBeVisible();
  await confirm.getByRole('button', { name: 'Generate Token' }).click();
  await expect(confirm.getByText('Token generated! Check your server console for the verification token.')).toBeVisible();
  const { token } = await realm.control<{ token: string }>('GET', 'import-token');
  await confirm.getByLabel('Verification token').fill(token.toLowerCase());
  await confirm.getByRole('button', { name: 'I Understand, Proceed with Import' }).click();
  await expect(dialog.getByText('Template imported successfully!')).toBeVisible();
  await expect(dialog.getByLabel('Template JSON')).toHaveValue('');
  const [sent] = await realm.requests({ method: 'POST', path: '/api/admin/import-template' });
  expect(sent.body).toMatchObject({ verificationToken: token, template: { name: 'Fetched Guild' } });
});

// ---------------------------------------------------------------- members and invites

test('members: search, no kick for the owner, a role toggle PUTs the full list, kick confirms then tells', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'admin-roles', { roles: ROLES, memberRoles: { bob: [3] } });
  const dialogs: string[] = [];
  page.on('dialog', (d) => {
    dialogs.push(`${d.type()}: ${d.message()}`);
    void d.accept();
  });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Members' }).click();
  await expect(dialog.getByText('Manage member roles and permissions. 2 total members.')).toBeVisible();
  await dialog.getByLabel('Search members').fill('zz');
  await expect(dialog.getByText('No members found matching "zz"')).toBeVisible();
  await dialog.getByLabel('Search members').fill('');

  await expect(dialog.getByTestId('member-owner').getByRole('button', { name: 'Kick' })).toHaveCount(0);
  const bob = dialog.getByTestId('member-bob');
  await expect(bob.getByRole('checkbox', { name: '@everyone' })).toBeDisabled();
  await bob.getByRole('checkbox', { name: 'Mods' }).click();
  await expect(bob.getByRole('checkbox', { name: 'Mods' })).toBeChecked();
  const [put] = await realm.requests({ method: 'PUT', path: '/api/admin/users/2/roles' });
  expect(put.body).toEqual({ roleIds: [3, 2] });

  await bob.getByRole('button', { name: 'Kick' }).click();
  await expect(dialog.getByTestId('member-bob')).toHaveCount(0);
  expect(dialogs).toEqual(['confirm: Kick bob?', 'alert: bob has been kicked']);
});

test('invites: expiry and uses texts, copy puts the page\'s invite link, revoke confirms and deletes', async ({ page, service }) => {
  const realm = service.realms[0];
  const now = Math.floor(Date.now() / 1000);
  const row = (code: string, extra: Record<string, unknown>) => ({ code, channel_name: null, creator_username: 'owner', current_uses: 2, max_uses: 5, expires_at: null, ...extra });
  await realm.control('POST', 'admin-invites', {
    rows: [row('hour90', { expires_at: now + 90 * 60, max_uses: 0 }), row('min30', { expires_at: now + 30 * 60, channel_name: 'general' }), row('past', { expires_at: now - 10 }), row('never', {})],
  });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  page.on('dialog', (d) => void d.accept());
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Invites' }).click();
  const cells = (code: string) => dialog.getByTestId(`invite-${code}`).locator('td');
  await expect(cells('hour90')).toHaveText(['hour90', 'Any', 'owner', '2 / ∞', '1h', 'CopyRevoke']);
  await expect(cells('min30').nth(1)).toHaveText('# general');
  await expect(cells('min30').nth(4)).toHaveText('<1h');
  await expect(cells('past').nth(4)).toHaveText('Expired');
  await expect(cells('never').nth(4)).toHaveText('Never');

  await dialog.getByTestId('invite-never').getByRole('button', { name: 'Copy' }).click();
  await expect(dialog.getByTestId('invite-never').getByRole('button', { name: '✓' })).toBeVisible();
  const origin = new URL(page.url()).origin;
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`${origin}/invite/never`);

  await dialog.getByTestId('invite-past').getByRole('button', { name: 'Revoke' }).click();
  await expect(dialog.getByTestId('invite-past')).toHaveCount(0);
  expect((await realm.requests({ method: 'DELETE' })).map((r) => r.path)).toEqual(['/api/invites/past']);
});

test('moderation: banned words split on commas, trimmed and empty ones dropped; timeout defaults pass through', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Moderation' }).click();
  await dialog.getByLabel('Banned Words').fill(' spam, ,eggs ,,ham');
  await dialog.getByLabel('Default Slowmode (seconds)').fill('30');
  await dialog.getByRole('button', { name: 'Save Changes' }).click();
  await expect(dialog.getByText('Moderation settings saved successfully!')).toBeVisible();
  await expect(dialog.getByLabel('Banned Words')).toHaveValue('spam, eggs, ham');
  const [put] = await realm.requests({ method: 'PUT', path: '/api/moderation/settings' });
  expect(put.body).toEqual({ banned_words: ['spam', 'eggs', 'ham'], default_slowmode: 30, timeout_defaults: { minutes: 10 } });
});

// ---------------------------------------------------------------- welcome board

test('welcome: the switch turns on only when ready; "Add Question" makes it ready; enabling PUTs the flag', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ welcome: { questions: [{ id: 'q1', question: 'Why?', allow_multiple: false, required: false, answers: [] }], rulesMode: 'markdown', rulesMarkdown: '# Be kind', rules: [] } });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Welcome Board' }).click();
  const enable = dialog.getByRole('checkbox', { name: 'Enable Welcome Board' });
  await expect(dialog.getByText('Requires ≥2 questions and at least 1 rule to enable.')).toBeVisible();
  await expect(enable).toBeDisabled();
  await expect(dialog.getByTestId('welcome-tab-mark')).toHaveAttribute('data-on', 'false');

  await dialog.getByRole('button', { name: 'Add Question' }).click();
  await expect(dialog.getByText('Board is configured and ready to enable.')).toBeVisible();
  const [post] = await realm.requests({ method: 'POST', path: '/api/admin/welcome/questions' });
  expect(post.body).toEqual({ question: 'New question', allow_multiple: false, required: false });
  await enable.click();
  await expect(dialog.getByText('Enabled', { exact: true })).toBeVisible();
  // the tab's mark turns green with the board
  await expect(dialog.getByTestId('welcome-tab-mark')).toHaveAttribute('data-on', 'true');
  const [put] = await realm.requests({ method: 'PUT', path: '/api/admin/welcome/settings' });
  expect(put.body).toEqual({ welcome_board_enabled: true });
});

test('welcome: Escape right after typing a question keeps the text on the realm', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Welcome Board' }).click();
  const field = dialog.getByTestId('welcome-question-0').getByLabel('Question');
  await expect(field).toHaveValue('What brings you here?');
  await field.fill('Where did you hear of us?');
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect.poll(async () => (await realm.requests({ method: 'PUT', path: '/api/admin/welcome/questions/q1' })).map((r) => r.body)).toEqual([{ question: 'Where did you hear of us?' }]);
});

// ---------------------------------------------------------------- bots

test('bots: the new token shows once and is in no storage, console line or list row; gone after "Dismiss"', async ({ page, service }) => {
  const realm = service.realms[0];
  const consoleLines: string[] = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Bots' }).click();
  await expect(dialog.getByText('No bots yet. Create one, or drop a plugin bot into realm-plugins/ on the server.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Create Bot & Generate Token' }).click();
  await expect(dialog.getByText('Bot username required')).toBeVisible();
  await dialog.getByPlaceholder('MusicBot').fill('MusicBot');
  await dialog.getByRole('checkbox', { name: /^Read your profile/ }).check();
  await expect(dialog.getByRole('checkbox', { name: /^Use commands \(always requested\)/ })).toBeDisabled();
  await dialog.getByRole('button', { name: 'Create Bot & Generate Token' }).click();

  const notice = dialog.getByTestId('bot-token-notice');
  await expect(notice).toContainText('Bot token for @MusicBot');
  const token = (await notice.locator('code').textContent()) ?? '';
  expect(token).toMatch(/^vbt_/);
  const [post] = await realm.requests({ method: 'POST', path: '/api/bots' });
  expect(post.body).toEqual({ username: 'MusicBot', requestedScopes: ['interactions', 'profile'] });

  const row = dialog.getByTestId('bot-MusicBot');
  await expect(row).toContainText(`Token: ${token.slice(0, 6)}…`);
  await expect(row).toContainText('Requested consent: Use commands, Read your profile');
  await expect(row).not.toContainText(token);
  const stored = await page.evaluate(() => JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]));
  expect(stored).not.toContain(token);
  expect(consoleLines.filter((l) => l.includes(token))).toEqual([]);

  await notice.getByRole('button', { name: 'Dismiss' }).click();
  await expect(notice).toHaveCount(0);
  expect(await page.content()).not.toContain(token);
});

test('bots: plugin status labels, "Approve Install", disable, and regenerate and delete after their confirmations', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'admin-bots', {
    bots: [
      { id: 'p1', username: 'plug', kind: 'plugin', pluginStatus: 'pending_install' },
      { id: 't1', username: 'tok', kind: 'token', token: 'vbt_secretsecret', commandCount: 2 },
    ],
  });
  const dialogs: string[] = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message().split('\n')[0]);
    void d.accept();
  });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Bots' }).click();
  const plug = dialog.getByTestId('bot-plug');
  await expect(plug).toContainText('awaiting install approval');
  await expect(plug).toContainText('Token: Unavailable');
  await plug.getByRole('button', { name: 'Approve Install' }).click();
  await expect(plug).toContainText('installing dependencies…');
  expect((await realm.requests({ method: 'POST', path: '/api/bots/p1/install' })).length).toBe(1);

  const tok = dialog.getByTestId('bot-tok');
  await expect(tok).toContainText('Commands: 2 registered');
  await tok.getByRole('button', { name: 'Disable' }).click();
  await expect(tok).toContainText('Disabled');
  await tok.getByRole('button', { name: 'Regenerate Token' }).click();
  await expect(dialog.getByTestId('bot-token-notice')).toContainText('Bot token for @tok');
  await tok.getByRole('button', { name: 'Delete' }).click();
  await expect(tok).toHaveCount(0);
  expect(dialogs).toEqual(['Regenerate bot token?', 'Delete bot?']);
});

// ---------------------------------------------------------------- webhooks

async function createWebhook(realm: ServiceServer, body: Record<string, unknown>) {
  const token = await realm.token({ username: 'owner' });
  const reply = await fetch(`${realm.url}/api/channels/general/webhooks`, { method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify(body) });
  return (await reply.json()) as { signingSecret: string; webhook: { id: string } };
}

test('webhooks: a secured webhook switched to simple is sent inbound, unlocked outbound and IP lock on; the secret lives only in the notice', async ({ page, service }) => {
  const realm = service.realms[0];
  const made = await createWebhook(realm, { name: 'Bridge', authMode: 'secured', inboundEnabled: false, outboundEnabled: true, callbackUrl: 'https://hook.example/cb', ipLockEnabled: false, actionFlags: { allowMessageCreate: true } });
  const consoleLines: string[] = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Webhooks' }).click();
  const row = dialog.getByTestId('webhook-Bridge');
  await expect(row).toContainText('🔒 Secured Webhooks');
  await expect(row).toContainText('Channel: general');
  await expect(row).toContainText(`Secret Preview: ${made.signingSecret.slice(0, 4)}…`);
  await expect(row).toContainText('Outbound: Enabled');
  await expect(row).toContainText('Never sent');
  await expect(row).not.toContainText(made.signingSecret);

  await row.getByRole('button', { name: 'Edit' }).click();
  await row.getByLabel('Mode').selectOption('simple');
  await row.getByRole('button', { name: 'Save' }).click();
  await expect(row).toContainText('🔓 Simple');
  const [patch] = await realm.requests({ method: 'PATCH', path: `/api/admin/webhooks/${made.webhook.id}` });
  expect(patch.body).toEqual({ name: 'Bridge', authMode: 'simple', inboundEnabled: true, outboundEnabled: false, callbackUrl: null, ipLockEnabled: true, actionFlags: { allowMessageCreate: true } });
  await expect(row).toContainText('IP lock: Waiting for first caller');

  await row.getByRole('button', { name: 'Secret' }).click();
  const notice = dialog.getByTestId('webhook-secret-notice');
  await expect(notice).toContainText('Simple webhook URL refreshed');
  const secret = (await notice.locator('code').last().textContent()) ?? '';
  expect(secret.length).toBeGreaterThan(20);
  await expect(row).not.toContainText(secret);
  const stored = await page.evaluate(() => JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]));
  expect(stored).not.toContain(secret);
  expect(consoleLines.filter((l) => l.includes(secret))).toEqual([]);
  await notice.getByRole('button', { name: 'Close' }).click();
  expect(await page.content()).not.toContain(secret);

  await row.getByRole('button', { name: 'Delete' }).click();
  await expect(dialog.getByText('No webhooks created yet')).toBeVisible();
});

test('webhook manager: a simple channel webhook is created inbound with its IP lock; its URL token shows once, never in the list', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'owner');
  await page.evaluate(() =>
    window.__vantoriaTest!.mount('webhook-manager', { scopeType: 'channel', scopeId: 'general', title: 'Channel Webhooks', description: 'Use a channel webhook when an external service should post into this single channel and receive outbound callbacks for messages created here.' }),
  );
  const manager = page.getByTestId('webhook-manager');
  await expect(manager.getByText('No simple webhooks configured yet.')).toBeVisible();
  await expect(manager.getByRole('checkbox', { name: 'Enable inbound requests' })).toBeDisabled();
  await manager.getByRole('button', { name: 'Create Webhook' }).click();
  await expect(manager.getByText('Webhook name required')).toBeVisible();
  await manager.getByPlaceholder('Support Plugin').fill('  Plugin  ');
  await manager.getByRole('button', { name: 'Create Webhook' }).click();

  const notice = manager.getByTestId('webhook-secret-notice');
  await expect(notice).toContainText('Save this simple webhook URL now');
  const [post] = await realm.requests({ method: 'POST', path: '/api/channels/general/webhooks' });
  expect(post.body).toEqual({ name: 'Plugin', authMode: 'simple', inboundEnabled: true, outboundEnabled: false, callbackUrl: null, ipLockEnabled: true, actionFlags: { allowMessageCreate: true } });
  const token = (await notice.locator('code').last().textContent()) ?? '';
  const row = manager.getByTestId('managed-webhook-Plugin');
  await expect(row).toContainText('Inbound On');
  await expect(row).toContainText('IP lock: Waiting for first caller');
  await expect(row).not.toContainText(token);
  await manager.getByRole('tab', { name: '🔒 Secured Webhooks' }).click();
  await expect(manager.getByText('No secured webhooks configured yet.')).toBeVisible();
});

// ---------------------------------------------------------------- expressions

test('expressions: a single file needs a name; of three files two refused, both errors joined', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Expressions' }).click();
  await expect(dialog.getByRole('heading', { name: 'Emotes 1/100' })).toBeVisible();
  await dialog.getByRole('button', { name: 'Upload' }).click();
  await expect(dialog.getByText('Select one or more files to upload')).toBeVisible();

  const png = { mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') };
  const files = dialog.locator('input[type="file"]');
  await files.setInputFiles([{ name: 'one.png', ...png }]);
  await dialog.getByRole('button', { name: 'Upload' }).click();
  await expect(dialog.getByText('Expression name is required for single-file upload')).toBeVisible();
  expect(await realm.requests({ method: 'POST', path: '/api/expressions/emotes' })).toEqual([]);

  await files.setInputFiles([{ name: 'good.png', ...png }, { name: 'bad1.png', ...png }, { name: 'bad2.png', ...png }]);
  await expect(dialog.getByLabel('Name for good.png')).toHaveValue('good');
  await dialog.getByRole('button', { name: 'Upload' }).click();
  await expect(dialog.getByText('bad1.png: Unsupported image | bad2.png: Unsupported image')).toBeVisible();
  await expect(dialog.getByTestId('expression-good')).toBeVisible();
  await expect(dialog.getByRole('heading', { name: 'Emotes 2/100' })).toBeVisible();
  expect(await realm.requests({ method: 'POST', path: '/api/expressions/emotes' })).toHaveLength(3);
});

// ---------------------------------------------------------------- theater cookies

test.describe('without the page API', () => {
  test.use({ pageApi: false });

  test('theater cookies in a browser: the one-click text, an empty import refused, import and revoke', async ({ page, service }) => {
    const realm = service.realms[0];
    page.on('dialog', (d) => void d.accept());
    const dialog = await openSettings(page, realm);
    await dialog.getByRole('tab', { name: 'Theater YT Cookies' }).click();
    await expect(dialog.getByText('One-click authorization is available only in the Vantoria desktop app. Use the manual import section below when you are in a browser.')).toBeVisible();
    await dialog.getByRole('button', { name: 'Import Cookie File' }).click();
    await expect(dialog.getByText('Paste a Netscape cookies.txt export first.')).toBeVisible();

    const file = ['# Netscape HTTP Cookie File', '.youtube.com\tTRUE\t/\tTRUE\t0\tA\t1', '.youtube.com\tTRUE\t/\tTRUE\t0\tB\t2'].join('\n');
    await dialog.getByLabel('Cookie file').fill(file);
    await dialog.getByRole('button', { name: 'Import Cookie File' }).click();
    await expect(dialog.getByText('Imported 2 YouTube cookies to the server.')).toBeVisible();
    const [put] = await realm.requests({ method: 'PUT', path: '/api/admin/theater-youtube-cookies' });
    expect(put.body).toEqual({ cookieText: file, source: 'manual_import' });
    await expect(dialog.getByTestId('cookie-status')).toContainText('2 cookies stored (manual_import)');

    await dialog.getByRole('button', { name: 'Revoke Server Cookies' }).click();
    await expect(dialog.getByText('Removed the server-side YouTube cookie file.')).toBeVisible();
    await expect(dialog.getByTestId('cookie-status')).toContainText('No YouTube cookie file on this server.');
  });
});

test('theater cookies in the program: the sign-in wait gives up after 5 minutes; a reported sign-in syncs once; "Clear Desktop Session"', async ({ page, service, native }) => {
  const realm = service.realms[0];
  await page.clock.install();
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Theater YT Cookies' }).click();
  const session = dialog.getByTestId('desktop-cookie-session');
  await expect(session).toContainText('Not signed in to YouTube in the desktop app.');
  await expect(dialog.getByText('One-click authorization is available only', { exact: false })).toHaveCount(0);

  // this program never reports a sign-in: the wait ends after 300 s with a text
  await session.getByRole('button', { name: 'Sync from Desktop App' }).click();
  const sync = page.getByTestId('cookie-sync-dialog');
  await sync.getByRole('button', { name: 'Open auth window' }).click();
  await expect(sync).toContainText('Waiting for the desktop YouTube sign-in to finish. Leave the Vantoria auth window open until it reaches YouTube.');
  expect(native.callsOf('theater_youtube_cookie_open')).toHaveLength(1);
  const polls = () => native.callsOf('theater_youtube_cookie_status').length;
  const before = polls();
  await page.clock.runFor(3000);
  await expect.poll(polls).toBeGreaterThanOrEqual(before + 2);
  await page.clock.runFor(300_000);
  await expect(sync).toContainText('The YouTube sign-in did not finish within 5 minutes. Use the manual import section below instead.');
  await expect(sync).toHaveAttribute('data-step', 'intro');
  const stopped = polls();
  await page.clock.runFor(15_000);
  expect(polls()).toBe(stopped);
  expect(native.callsOf('theater_youtube_cookie_export')).toHaveLength(0);

  // a sign-in reported by the program: one export, its file sent to the realm, the dialog closes
  const file = ['# Netscape HTTP Cookie File', '.youtube.com\tTRUE\t/\tTRUE\t0\tSID\tx'].join('\n');
  native.script('theater_youtube_cookie_status', { value: { loggedIn: true, cookieCount: 1 } });
  native.script('theater_youtube_cookie_export', { value: { ok: true, cookieText: file, cookieCount: 1 } });
  await sync.getByRole('button', { name: 'Open auth window' }).click();
  await page.clock.runFor(1500);
  await expect(sync).toContainText('Synced 1 YouTube cookies from the desktop session.');
  await page.clock.runFor(4500);
  expect(native.callsOf('theater_youtube_cookie_export')).toHaveLength(1);
  expect((await realm.requests({ method: 'PUT', path: '/api/admin/theater-youtube-cookies' })).map((r) => r.body)).toEqual([{ cookieText: file, source: 'desktop_session' }]);
  await expect(sync).toHaveCount(0);
  await expect(dialog.getByTestId('cookie-status')).toContainText('1 cookies stored (desktop_session)');

  await session.getByRole('button', { name: 'Clear Desktop Session' }).click();
  await expect(dialog.getByText('Cleared the Vantoria desktop YouTube authorization session.')).toBeVisible();
  expect(native.callsOf('theater_youtube_cookie_clear')).toHaveLength(1);
  native.script('theater_youtube_cookie_clear', { value: { ok: false, message: 'Session busy' } });
  await session.getByRole('button', { name: 'Clear Desktop Session' }).click();
  await expect(dialog.getByText('Session busy')).toBeVisible();
});

// ---------------------------------------------------------------- icon and banner

/** A PNG of the given size drawn by the page. */
async function pngOf(page: Page, width: number, height: number): Promise<Buffer> {
  const url = await page.evaluate(
    ([w, h]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#3366ff';
      g.fillRect(0, 0, w, h);
      return canvas.toDataURL('image/png');
    },
    [width, height] as const,
  );
  return Buffer.from(url.split(',')[1], 'base64');
}

test('icon and banner: a chosen image is cropped to 512 × 512 or 1600 × 600 PNG and uploaded at once; a GIF passes uncropped; remove', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openSettings(page, realm);
  const uploads = () => realm.control<Record<string, { filename: string; type: string; width: number | null; height: number | null }>>('GET', 'uploads');

  await dialog.getByLabel('Server Icon file').setInputFiles({ name: 'logo.jpeg', mimeType: 'image/png', buffer: await pngOf(page, 300, 200) });
  let crop = page.getByRole('dialog', { name: 'Crop Server Icon' });
  await expect(crop.getByRole('button', { name: 'Apply Crop' })).toBeEnabled();
  await crop.getByLabel('Zoom').fill('2');
  await crop.getByRole('button', { name: 'Apply Crop' }).click();
  await expect(crop).toHaveCount(0);
  await expect.poll(async () => (await uploads())['/api/admin/server-icon']).toEqual({ filename: 'logo-cropped.png', type: 'image/png', width: 512, height: 512 });
  await expect(dialog.getByTestId('realm-icon').getByRole('img', { name: 'Server Icon' })).toHaveAttribute('src', `${realm.url}/data/ugc/server/RealmIcon.png`);

  await dialog.getByLabel('Server Banner file').setInputFiles({ name: 'wide.png', mimeType: 'image/png', buffer: await pngOf(page, 1000, 300) });
  crop = page.getByRole('dialog', { name: 'Crop Server Banner' });
  await expect(crop.getByRole('button', { name: 'Apply Crop' })).toBeEnabled();
  await crop.getByRole('button', { name: 'Apply Crop' }).click();
  await expect.poll(async () => (await uploads())['/api/admin/server-banner']).toEqual({ filename: 'wide-cropped.png', type: 'image/png', width: 1600, height: 600 });

  // an animated image keeps its animation: no crop dialog, the file as it is
  const gif = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');
  await dialog.getByLabel('Server Icon file').setInputFiles({ name: 'spin.gif', mimeType: 'image/gif', buffer: gif });
  await expect.poll(async () => (await uploads())['/api/admin/server-icon']?.filename).toBe('spin.gif');
  await expect(page.getByRole('dialog', { name: 'Crop Server Icon' })).toHaveCount(0);

  // a cancelled crop uploads nothing
  const before = (await realm.requests({ method: 'POST', path: '/api/admin/server-banner' })).length;
  await dialog.getByLabel('Server Banner file').setInputFiles({ name: 'b.png', mimeType: 'image/png', buffer: await pngOf(page, 80, 30) });
  await page.getByRole('dialog', { name: 'Crop Server Banner' }).getByRole('button', { name: 'Cancel' }).click();
  expect(await realm.requests({ method: 'POST', path: '/api/admin/server-banner' })).toHaveLength(before);

  await dialog.getByTestId('realm-banner').getByRole('button', { name: 'Remove' }).click();
  await expect(dialog.getByTestId('realm-banner').getByRole('button', { name: 'Remove' })).toHaveCount(0);
  expect(await realm.requests({ method: 'DELETE', path: '/api/admin/server-banner' })).toHaveLength(1);
  // the saved record carries the images as they are now
  await dialog.getByRole('button', { name: 'Save Changes' }).click();
  await expect(dialog.getByText('Settings saved successfully!')).toBeVisible();
  const [put] = await realm.requests({ method: 'PUT', path: '/api/admin/settings' });
  expect(put.body).toMatchObject({ serverIcon: '/data/ugc/server/RealmIcon.gif', serverBanner: null });
});

test('roles: the appearance dialog writes style and both colours into the edit copy; an icon uploads and is removed at once', async ({ page, service }) => {
  const realm = service.realms[0];
  const dialog = await openRoles(page, realm);
  const row = dialog.getByTestId('role-row-3');
  await row.getByRole('button', { name: 'Edit' }).click();
  await row.getByRole('button', { name: 'Role Appearance' }).click();
  const look = page.getByRole('dialog', { name: 'Role Appearance' });
  await expect(look.getByText('Role Color')).toBeVisible();
  await look.getByRole('radio', { name: 'Glow' }).click();
  await expect(look.getByText('Glow Color')).toBeVisible();
  await look.getByRole('radio', { name: 'Gradient' }).click();
  await expect(look.getByText('Color 1')).toBeVisible();
  await look.getByLabel('Color 2').fill('#00ff00');
  await expect(look.getByTestId('role-appearance-preview')).toHaveText('Helper');
  await look.getByRole('button', { name: 'Apply' }).click();
  await expect(look).toHaveCount(0);
  await expect(dialog.getByText('Current Changes are NOT saved!')).toBeVisible();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toHaveCount(0);
  const [put] = await rolePuts(realm, 3);
  expect(put.body).toMatchObject({ color: '#ff0000', style_type: 'gradient', style_colors: '["#ff0000","#00ff00"]' });

  // the icon acts at once, outside the edit copy: no unsaved bar
  await row.getByLabel('Role icon file').setInputFiles({ name: 'star.png', mimeType: 'image/png', buffer: await pngOf(page, 32, 32) });
  await expect(row.getByTestId('role-icon').first()).toHaveAttribute('src', new RegExp(`^${realm.url}/data/ugc/roles/role-3-`));
  await expect(dialog.getByText('Current Changes are NOT saved!')).toHaveCount(0);
  await row.getByRole('button', { name: 'Remove Icon' }).click();
  await expect(row.getByTestId('role-icon')).toHaveCount(0);
  expect(await realm.requests({ method: 'DELETE', path: '/api/admin/roles/3/icon' })).toHaveLength(1);
});

test('welcome: questions and rules reorder by drag (the question order is sent at once); answers take an emoji or emote, roles and channels; the preview opens over the settings', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'admin-roles', { roles: ROLES });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Welcome Board' }).click();
  await expect(dialog.getByTestId('welcome-question-0').getByLabel('Question')).toHaveValue('What brings you here?');

  // the second question goes first, by keyboard
  await dragWithMouse(page, dialog.getByTestId('welcome-question-1').getByRole('button', { name: 'Drag to reorder (2)' }), dialog.getByTestId('welcome-question-0'), { x: 20, y: 5 });
  await expect(dialog.getByTestId('welcome-question-0').getByLabel('Question')).toHaveValue('Favourite time of day?');
  await expect.poll(async () => (await realm.requests({ method: 'PUT', path: '/api/admin/welcome/questions/reorder' })).map((r) => r.body)).toEqual([{ ids: ['q2', 'q1'] }]);

  // an answer: an emote, then a standard emoji; a role to grant and a channel to reveal
  const answer = dialog.getByTestId('welcome-answer-a1');
  await answer.getByRole('button', { name: 'Answer emoji' }).click();
  const picker = answer.getByTestId('answer-emoji-picker');
  await picker.getByRole('button', { name: ':wave:' }).click();
  await expect(picker).toHaveCount(0);
  await answer.getByRole('button', { name: 'Answer emoji' }).click();
  await answer.getByTestId('answer-emoji-picker').getByRole('button', { name: '😀' }).first().click();
  await answer.getByText('Grant Roles (0)').click();
  await answer.getByRole('checkbox', { name: 'Mods' }).check();
  await expect(answer.getByRole('checkbox', { name: '@everyone' })).toHaveCount(0);
  await answer.getByText('Reveal Channels (0)').click();
  await expect(answer.getByRole('checkbox', { name: 'rules' })).toHaveCount(0);
  await answer.getByRole('checkbox', { name: 'general' }).check();
  await expect.poll(async () => (await realm.requests({ method: 'PUT', path: '/api/admin/welcome/answers/a1' })).map((r) => r.body)).toEqual([
    { emoji: ':wave:' },
    { emoji: '😀' },
    { role_ids: ['2'] },
    { channel_ids: ['general'] },
  ]);

  // rules: the second above the first, saved with "Save Rules"
  const rules = dialog.getByRole('textbox', { name: /^Rule \d$/ });
  const firstTwo = (await rules.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).slice(0, 2);
  await pickUpWithKeyboard(page, dialog.getByTestId('welcome-rules').getByRole('button', { name: 'Drag to reorder (2)' }));
  await page.keyboard.press('ArrowUp');
  // the step lands on the next frame; then the drop
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.keyboard.press('Space');
  await expect(dialog.getByLabel('Rule 1')).toHaveValue(firstTwo[1]);
  await dialog.getByRole('button', { name: 'Save Rules' }).click();
  await expect.poll(async () => ((await realm.requests({ method: 'PUT', path: '/api/admin/welcome/rules' }))[0]?.body as { rules: Array<{ content: string }> } | undefined)?.rules.slice(0, 2).map((r) => r.content)).toEqual([firstTwo[1], firstTwo[0]]);

  await dialog.getByRole('button', { name: 'Preview Welcome Board' }).click();
  const preview = page.getByTestId('welcome-preview');
  await expect(preview).toContainText('Preview the onboarding flow exactly as users will see it.');
  await preview.getByRole('button', { name: 'Continue' }).click();
  // the board as just ordered
  await expect(preview.getByRole('heading', { name: 'Favourite time of day?' })).toBeVisible();
  await preview.getByRole('button', { name: 'Close Preview' }).click();
  await expect(preview).toHaveCount(0);
  await expect(dialog).toBeVisible();
});

test('bots: "Edit" uploads the avatar at once, then "Save" sends the profile and then the scopes, "Use commands" kept', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'admin-bots', { bots: [{ id: 't1', username: 'tok', displayName: 'Tok', bio: 'old', requestedScopes: ['interactions', 'profile'] }] });
  const dialog = await openSettings(page, realm);
  await dialog.getByRole('tab', { name: 'Bots' }).click();
  const tok = dialog.getByTestId('bot-tok');
  await tok.getByRole('button', { name: 'Edit' }).click();
  const form = tok.getByTestId('bot-edit');
  await form.getByLabel('Bot avatar').setInputFiles({ name: 'face.png', mimeType: 'image/png', buffer: await pngOf(page, 16, 16) });
  await expect.poll(async () => (await realm.requests({ method: 'POST', path: '/api/bots/t1/avatar' })).length).toBe(1);
  await expect(form.getByRole('checkbox', { name: /Use commands/ })).toBeDisabled();
  await expect(form.getByRole('checkbox', { name: /Use commands/ })).toBeChecked();
  await form.getByLabel('Display name').fill('Tock');
  await form.getByLabel('Bio').fill('Keeps time');
  await form.getByRole('checkbox', { name: /Read your profile/ }).uncheck();
  await form.getByRole('checkbox', { name: /Mention you/ }).check();
  await form.getByRole('button', { name: 'Save' }).click();
  await expect(form).toHaveCount(0);
  await expect(tok).toContainText('Tock');
  await expect(tok).toContainText('Requested consent: Use commands, Mention you');
  const patches = (await realm.requests({ method: 'PATCH' })).filter((r) => r.path.startsWith('/api/bots/t1')).map((r) => [r.path, r.body]);
  expect(patches).toEqual([
    ['/api/bots/t1/profile', { displayName: 'Tock', bio: 'Keeps time' }],
    ['/api/bots/t1', { requestedScopes: ['interactions', 'mentions'] }],
  ]);
});
