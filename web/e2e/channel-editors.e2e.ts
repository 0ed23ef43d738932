import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
import type { ServiceServer } from './service';

// The channel and category editors against the test realm: loading with the
// roles fallback, a full Apply in its order, the private switch, theater
// settings with a failed Apply that succeeds the second time, the unsaved
// bar with its shake, rules and voice channels, and the category editor.

test.use({ allowedConsoleErrors: [[/Failed to load resource: the server responded with a status of (404|500)/], { scope: 'test' }] });

const ROLES = [
  { id: 'r-all', name: '@everyone', color: null, permissions: 2 ** 32 - 1, position: 0, is_default: 1 },
  { id: 'r-admin', name: 'Admins', color: null, permissions: 2 ** 43, position: 1, is_default: 0 },
  { id: 'r-low', name: 'Almost', color: null, permissions: 2 ** 32 - 1, position: 2, is_default: 0 },
];
const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0, category_id: 'cat1' },
  { id: 'rules', name: 'rules', type: 'rules', position: 1 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 2 },
  { id: 'cinema', name: 'cinema', type: 'theater', position: 3 },
];
const MANAGE_CHANNELS = 2 ** 40;

async function openRealm(page: Page, realm: ServiceServer, extra: Record<string, unknown> = {}) {
  await realm.seed({ roles: ROLES, channels: CHANNELS, categories: [{ id: 'cat1', name: 'Talk', position: 0 }], ...extra });
  await openAsLocal(page, realm, 'owner');
}

async function editChannel(page: Page, id: string, item = 'Edit Channel') {
  await page.getByTestId(`channel-row-${id}`).click({ button: 'right' });
  await page.getByRole('menuitem', { name: item }).click();
  return page.getByRole('dialog');
}

const bodies = async (realm: ServiceServer, method: string, path: string) => (await realm.requests({ method, path })).map((r) => r.body);

test('the editor falls back to the plain role list, shows its title and a full Apply sends every step in order', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm);
  await realm.fault({ method: 'GET', path: '/api/roles', query: { all: '1' }, status: 404, body: { error: 'Not found' }, times: 1 });
  await realm.fault({ method: 'GET', path: '/api/channels/general/settings', delayMs: 800, times: 1 });
  const dialog = await editChannel(page, 'general');
  await expect(dialog.getByText('Preparing channel editor…')).toBeVisible();
  await expect(dialog.getByRole('heading', { name: 'Editing #general' })).toBeVisible();
  await expect(dialog.getByRole('textbox', { name: 'Channel Name', exact: true })).toHaveValue('general');
  await expect(dialog.getByText('Category Linked: Talk')).toBeVisible();
  const roles = await realm.requests({ method: 'GET', path: '/api/roles' });
  const all = roles.find((r) => r.query.all === '1')!;
  expect(all.status).toBe(404);
  expect(roles.some((r) => r.seq > all.seq && r.query.all === undefined && r.status === 200)).toBe(true);

  // the name inserter puts an emoji at the caret
  const name = dialog.getByRole('textbox', { name: 'Channel Name', exact: true });
  await name.click();
  await name.press('Home');
  await dialog.getByRole('button', { name: 'Insert channel-name expression' }).click();
  await dialog.getByRole('button', { name: '🔥' }).click();
  await expect(name).toHaveValue('🔥general');
  // the realm's emotes as :name:, at the caret left after the emoji
  await dialog.getByRole('button', { name: ':wave:' }).click();
  await expect(name).toHaveValue('🔥:wave:general');

  await dialog.getByLabel('Slowmode').fill('30000');
  await dialog.getByRole('switch', { name: 'Mark as NSFW (age-restricted)' }).check();
  await expect(dialog.getByTestId('draft-summary')).toHaveText('Current Draft: Talk • Slowmode 30000s • 24 Hours • Slugified name • NSFW');
  await expect(dialog.getByText('Current Changes are NOT saved!')).toBeVisible();

  // a member gets "Manage Channels" (bit 40)
  await dialog.getByRole('tab', { name: 'Permissions' }).click();
  await expect(dialog.getByTestId('sync-banner')).toContainText('Permissions synced with category: "Talk"');
  await dialog.getByLabel('Target type').selectOption('user');
  await dialog.getByLabel('Add A Role / Member').fill('bob');
  await dialog.getByRole('option', { name: 'bob', exact: true }).click();
  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await expect(dialog.getByTestId('permission-panel').getByRole('heading', { name: 'bob' })).toBeVisible();
  const manage = dialog.getByTestId('perm-MANAGE_CHANNELS');
  await manage.click();
  await expect(manage).toHaveAttribute('data-state', 'allow');
  await expect(dialog.getByTestId('sync-banner')).toContainText('Permissions not synced with category: "Talk"');

  const before = (await realm.requests({ method: 'GET', path: '/api/channels' })).length;
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);

  const log = (await realm.requests()).filter((r) => r.method !== 'GET' || r.path === '/api/channels');
  const steps = log.filter((r) => r.path.startsWith('/api/channels')).map((r) => `${r.method} ${r.path}`);
  expect(steps.slice(-4)).toEqual(['PATCH /api/channels/general', 'PATCH /api/channels/general/settings', 'PUT /api/channels/general/permissions', 'GET /api/channels']);
  expect((await realm.requests({ method: 'GET', path: '/api/channels' })).length).toBeGreaterThan(before);
  expect(await bodies(realm, 'PATCH', '/api/channels/general')).toEqual([
    { name: '🔥:wave:general', description: '', type: 'text', categoryId: 'cat1', allowDisplayName: false, nsfw: true },
  ]);
  expect(await bodies(realm, 'PATCH', '/api/channels/general/settings')).toEqual([
    { slowmode: 21600, userLimit: 0, bitrate: 64000, videoQualityMode: '720p', defaultFramerate: 60, threadAutoArchive: 1440, threadCreationCooldown: 0 },
  ]);
  expect(await bodies(realm, 'PUT', '/api/channels/general/permissions')).toEqual([{ overwrites: [{ targetType: 'user', targetId: 2, allow: MANAGE_CHANNELS, deny: 0 }] }]);
});

test('private on and off again: the PUT carries the view rights, then none', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm, { channelOverwrites: { general: [{ target_type: 'role', target_id: 'r-low', allow: 4, deny: 0 }] } });
  let dialog = await editChannel(page, 'general');
  await dialog.getByRole('tab', { name: 'Permissions' }).click();
  const privateSwitch = dialog.getByRole('switch', { name: 'Private Channel' });
  await privateSwitch.check();
  // the default role is blocked; administrator roles and the owner keep access; the low-bits role is no administrator
  const roles = dialog.getByRole('region', { name: 'Roles' });
  await expect(dialog.getByTestId('access-role:r-all')).toContainText('Blocked');
  await expect(dialog.getByTestId('access-role:r-admin')).toContainText('Administrator');
  await expect(dialog.getByTestId('access-role:r-low')).toContainText('Role');
  await expect(roles).toBeVisible();
  // the refusals
  await dialog.getByRole('button', { name: 'Remove access to channel: @everyone' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Default role cannot be removed.');
  await dialog.getByRole('button', { name: 'Remove access to channel: Admins' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Admins role cannot be removed because it has Co-Owner Permissions Enabled.');
  await dialog.getByRole('button', { name: 'Remove access to channel: owner' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Server owner cannot be removed.');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect((await bodies(realm, 'PUT', '/api/channels/general/permissions'))[0]).toEqual({
    overwrites: [
      { targetType: 'role', targetId: 'r-admin', allow: 1, deny: 0 },
      { targetType: 'role', targetId: 'r-all', allow: 0, deny: 1 },
      { targetType: 'role', targetId: 'r-low', allow: 4, deny: 0 },
      { targetType: 'user', targetId: 1, allow: 1, deny: 0 },
    ],
  });

  // every opening loads afresh: the switch shows what the realm now holds
  dialog = await editChannel(page, 'general');
  await dialog.getByRole('tab', { name: 'Permissions' }).click();
  await expect(privateSwitch).toBeChecked();
  await privateSwitch.uncheck();
  // "X" on a plain role keeps it, blocked
  await dialog.getByRole('button', { name: 'Remove access to channel: Almost' }).click();
  await expect(dialog.getByTestId('access-role:r-low')).toContainText('Blocked');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect((await bodies(realm, 'PUT', '/api/channels/general/permissions'))[1]).toEqual({ overwrites: [{ targetType: 'role', targetId: 'r-low', allow: 4, deny: 1 }] });
});

test('theater settings: switches as 1 or 0, domains added and deleted; after a failed PUT the next Apply posts no domain again', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm, { theater: { cinema: { settings: { theater_max_duration_seconds: 14400, theater_open_queuing: 0, theater_auto_advance: 1 }, domains: ['old.com'] } } });
  const dialog = await editChannel(page, 'cinema');
  await expect(dialog.getByRole('heading', { name: 'Editing #cinema' })).toBeVisible();
  await dialog.getByLabel('Max Video Duration').selectOption({ label: '10 minutes' });
  await dialog.getByRole('switch', { name: 'Open Video Queuing' }).check();
  await dialog.getByRole('switch', { name: 'Auto-Advance Queue' }).uncheck();
  await dialog.getByLabel('Domain', { exact: true }).fill(' Example.COM ');
  await dialog.getByLabel('Domain', { exact: true }).press('Enter');
  await dialog.getByLabel('Domain', { exact: true }).fill('example.com');
  await dialog.getByRole('button', { name: 'Add', exact: true }).click();
  await dialog.getByRole('button', { name: 'Remove old.com' }).click();
  await expect(dialog.getByTestId('domain-list')).toHaveText('example.comX');
  // and an overwrite, so the failed step still differs afterwards
  await dialog.getByRole('tab', { name: 'Permissions' }).click();
  await dialog.getByTestId('perm-SEND_MESSAGES').click();

  await realm.fault({ method: 'PUT', path: '/api/channels/cinema/permissions', status: 500, body: { error: 'boom' }, times: 1 });
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Failed to update channel');
  // the draft stays
  await expect(dialog.getByTestId('perm-SEND_MESSAGES')).toHaveAttribute('data-state', 'allow');
  await dialog.getByRole('tab', { name: 'Basic Settings' }).click();
  await expect(dialog.getByTestId('domain-list')).toHaveText('example.comX');
  await expect(dialog.getByRole('switch', { name: 'Open Video Queuing' })).toBeChecked();

  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  const patches = await bodies(realm, 'PATCH', '/api/theater/cinema/settings');
  expect(patches.at(-1)).toEqual({
    theater_max_duration_seconds: 600,
    theater_open_queuing: 1,
    theater_auto_advance: 0,
    theater_reactions_enabled: 0,
    theater_skip_voting_enabled: 0,
    theater_queue_voting_enabled: 0,
  });
  expect(await bodies(realm, 'POST', '/api/theater/cinema/domains')).toEqual([{ domain: 'example.com' }]);
  const deletes = await realm.requests({ method: 'DELETE', path: '/api/theater/cinema/domains/old.com' });
  expect(deletes.map((r) => r.status)).toEqual([200]);
  const puts = await realm.requests({ method: 'PUT', path: '/api/channels/cinema/permissions' });
  expect(puts.map((r) => r.status)).toEqual([500, 200]);
  expect(puts[1].body).toEqual({ overwrites: [{ targetType: 'role', targetId: 'r-all', allow: 4, deny: 0 }] });
});

test('unsaved changes: the bar, a shake instead of closing, and Discard', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm);
  const dialog = await editChannel(page, 'general');
  await dialog.getByLabel('Description (optional)').fill('about things');
  await expect(dialog.getByText('Current Changes are NOT saved!')).toBeVisible();
  // the window redraws around the open editor: the draft stays, nothing is loaded again
  const loads = await realm.requests({ method: 'GET', path: '/api/channels/general/permissions' });
  await page.setViewportSize({ width: 1200, height: 760 });
  await expect.poll(() => page.evaluate(() => new Promise((r) => setTimeout(() => r(window.innerWidth), 200)))).toBe(1200);
  await expect(dialog.getByLabel('Description (optional)')).toHaveValue('about things');
  expect(await realm.requests({ method: 'GET', path: '/api/channels/general/permissions' })).toHaveLength(loads.length);
  await page.evaluate(() => {
    const el = document.querySelector('[role="dialog"]')!;
    const seen = ((window as unknown as { __shook: boolean }).__shook = false);
    void seen;
    new MutationObserver(() => {
      if ((el as HTMLElement).dataset.shaking === 'true') (window as unknown as { __shook: boolean }).__shook = true;
    }).observe(el, { attributes: true });
  });
  await page.keyboard.press('Escape');
  await expect.poll(() => page.evaluate(() => (window as unknown as { __shook: boolean }).__shook)).toBe(true);
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Discard' }).click();
  await expect(dialog.getByText('Current Changes are NOT saved!')).toHaveCount(0);
  await expect(dialog.getByLabel('Description (optional)')).toHaveValue('');
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await realm.requests({ method: 'PATCH', path: '/api/channels/general' })).toEqual([]);
});

test('a rules channel only renames; a voice channel has no "#" and its voice defaults', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm);
  let dialog = await editChannel(page, 'rules', 'Rename Channel');
  await expect(dialog.getByText('Realm Rules is a system channel. Only its display name can be changed.')).toBeVisible();
  await expect(dialog.getByText('Realm Rules is managed by the Welcome Board. Rename is the only editable setting.')).toBeVisible();
  await expect(dialog.getByRole('tab')).toHaveCount(0);
  await dialog.getByRole('textbox', { name: 'Channel Name', exact: true }).fill('House Rules');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await bodies(realm, 'PATCH', '/api/channels/rules')).toEqual([{ name: 'House Rules', allowDisplayName: true }]);
  expect(await realm.requests({ method: 'PUT', path: '/api/channels/rules/permissions' })).toEqual([]);

  dialog = await editChannel(page, 'lounge');
  await expect(dialog.getByRole('heading', { name: 'Editing Lounge' })).toBeVisible();
  await expect(dialog.getByText('Voice Defaults', { exact: true })).toBeVisible();
  await expect(dialog.getByText('Unlimited')).toBeVisible();
  await expect(dialog.getByLabel('Thread Auto-Archive')).toHaveCount(0);
  await dialog.getByLabel('User Join Limit').fill('5');
  await expect(dialog.getByText('5 users')).toBeVisible();
  await dialog.getByLabel('Bitrate').selectOption({ label: '96 kbps' });
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await bodies(realm, 'PATCH', '/api/channels/lounge/settings')).toEqual([
    { slowmode: 0, userLimit: 5, bitrate: 96000, videoQualityMode: '720p', defaultFramerate: 60, threadAutoArchive: 1440, threadCreationCooldown: 0 },
  ]);
});

test('the category editor: name, defaults, "X" deleting an overwrite and the refusals, Apply', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm, { categoryOverwrites: { cat1: [{ target_type: 'role', target_id: 'r-low', allow: 2 ** 48, deny: 0 }] } });
  await page.getByTestId('channel-group-cat1').getByRole('heading').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Edit Category' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Editing Talk' })).toBeVisible();
  await dialog.getByLabel('Category Name').fill('Chat');
  // the window redraws around the open editor: the draft stays, nothing is loaded again
  const loads = await realm.requests({ method: 'GET', path: '/api/categories/cat1/permissions' });
  await page.setViewportSize({ width: 1200, height: 760 });
  await expect.poll(() => page.evaluate(() => new Promise((r) => setTimeout(() => r(window.innerWidth), 200)))).toBe(1200);
  await expect(dialog.getByLabel('Category Name')).toHaveValue('Chat');
  expect(await realm.requests({ method: 'GET', path: '/api/categories/cat1/permissions' })).toHaveLength(loads.length);
  await dialog.getByRole('tab', { name: 'Permissions' }).click();
  await expect(dialog.getByTestId('category-banner')).toContainText('Category permission defaults are configured');
  await dialog.getByRole('button', { name: 'Remove access to category: @everyone' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Default role cannot be removed.');
  // bit 48 of the role shows as allowed, then the role goes entirely
  await dialog.getByTestId('access-role:r-low').getByRole('button', { name: 'Almost Role' }).click();
  await expect(dialog.getByTestId('perm-MANAGE_BOTS')).toHaveAttribute('data-state', 'allow');
  await dialog.getByRole('button', { name: 'Remove access to category: Almost' }).click();
  await expect(dialog.getByTestId('access-role:r-low')).toHaveCount(0);
  await expect(dialog.getByTestId('category-banner')).toContainText('No category permission defaults configured');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await bodies(realm, 'PATCH', '/api/categories/cat1')).toEqual([{ name: 'Chat' }]);
  expect(await bodies(realm, 'PUT', '/api/categories/cat1/permissions')).toEqual([{ overwrites: [] }]);
  await expect(page.getByTestId('channel-group-cat1')).toContainText('Chat');
});

test('"Sync Now" copies the category overwrites into the draft; Apply saves them', async ({ page, service }) => {
  const realm = service.realms[0];
  const categoryList = [
    { target_type: 'role', target_id: 'r-all', allow: 0, deny: 2 ** 2 },
    { target_type: 'role', target_id: 'r-low', allow: 2 ** 42, deny: 0 },
  ];
  await openRealm(page, realm, {
    categoryOverwrites: { cat1: categoryList },
    channelOverwrites: { general: [{ target_type: 'user', target_id: 2, allow: 1, deny: 0 }] },
  });
  const dialog = await editChannel(page, 'general');
  await dialog.getByRole('tab', { name: 'Permissions' }).click();
  const banner = dialog.getByTestId('sync-banner');
  await expect(banner).toContainText('Permissions not synced with category: "Talk"');
  await expect(banner).toContainText('Copy category overwrites into this draft or keep the channel customized.');
  await banner.getByRole('button', { name: 'Sync Now' }).click();
  await expect(dialog.getByText('Category permissions copied into the draft. Apply to save them.')).toBeVisible();
  await expect(banner).toContainText('Permissions synced with category: "Talk"');
  // the member's own overwrite is gone from the lists, the role's is there
  await expect(dialog.getByTestId('access-user:2')).toHaveCount(0);
  await expect(dialog.getByTestId('access-role:r-low')).toBeVisible();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await bodies(realm, 'PUT', '/api/channels/general/permissions')).toEqual([
    {
      overwrites: [
        { targetType: 'role', targetId: 'r-all', allow: 0, deny: 4 },
        { targetType: 'role', targetId: 'r-low', allow: 2 ** 42, deny: 0 },
      ],
    },
  ]);
});

test('the editors host their webhooks: a secured category webhook with a blank callback, a channel webhook listed only under its own channel', async ({ page, service }) => {
  const realm = service.realms[0];
  await openRealm(page, realm);
  await page.getByTestId('channel-group-cat1').getByRole('heading').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Edit Category' }).click();
  let dialog = page.getByRole('dialog');
  await dialog.getByRole('tab', { name: 'Webhooks' }).click();
  const manager = dialog.getByTestId('webhook-manager');
  await expect(manager.getByRole('heading', { name: 'Category Webhooks' })).toBeVisible();
  await manager.getByRole('tab', { name: '🔒 Secured Webhooks' }).click();
  await manager.getByPlaceholder('Support Bridge').fill('Bridge');
  await manager.getByRole('checkbox', { name: 'Enable outbound callbacks' }).check();
  await manager.getByRole('button', { name: 'Create Webhook' }).click();
  await expect(manager.getByTestId('webhook-secret-notice')).toContainText('Save this secured webhook secret now');
  expect(await bodies(realm, 'POST', '/api/categories/cat1/webhooks')).toEqual([
    { name: 'Bridge', authMode: 'secured', inboundEnabled: true, outboundEnabled: true, callbackUrl: null, ipLockEnabled: false, actionFlags: { allowConversationUpsert: true } },
  ]);
  await expect(manager.getByTestId('managed-webhook-Bridge')).toContainText('Can create or reuse channels');
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);

  dialog = await editChannel(page, 'general');
  await dialog.getByRole('tab', { name: 'Webhooks' }).click();
  await expect(dialog.getByRole('heading', { name: 'Channel Webhooks' })).toBeVisible();
  await expect(dialog.getByText('No simple webhooks configured yet.')).toBeVisible();
  await dialog.getByRole('tab', { name: '🔒 Secured Webhooks' }).click();
  await expect(dialog.getByText('No secured webhooks configured yet.')).toBeVisible();
});
