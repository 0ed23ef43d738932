import { createDecipheriv, createCipheriv, createHash, randomBytes } from 'node:crypto';
import type { BrowserContext, Page } from '@playwright/test';
import { dragWithMouse } from './drag';
import { expect, test } from './fixtures';
import type { Service } from './service';
import { openCentralOnRealm } from './layoutSession';

// The realm registry in the browser: adding a realm, the encrypted list on
// the central server, a second device, lists that cannot be read, restarts,
// kicks, changed identities and invites.

const ALICE = { id: 'c-1001', username: 'alice', syncKey: 'b6c1d0e5f4a3928170ffeeddccbbaa99887766554433221100a1b2c3d4e5f607' };
const FAILED_REQUEST = /Failed to load resource: the server responded with a status of (4\d\d|5\d\d)/;

const keyOf = (syncKey: string) => createHash('sha256').update(syncKey, 'utf8').digest();

function openList(list: { payload: string; iv: string }, syncKey: string): unknown {
  const body = Buffer.from(list.payload, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', keyOf(syncKey), Buffer.from(list.iv, 'base64'));
  decipher.setAuthTag(body.subarray(body.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]).toString('utf8'));
}

function sealList(record: unknown, syncKey: string): { payload: string; iv: string } {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', keyOf(syncKey), iv);
  const body = Buffer.concat([cipher.update(JSON.stringify(record), 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return { payload: body.toString('base64'), iv: iv.toString('base64') };
}

/** Signs `context` in as alice once (a stored central session, as after a sign-in). */
async function signIn(context: BrowserContext, service: Service, extra: Record<string, string> = {}): Promise<string> {
  const token = await service.central.token({ username: 'alice' });
  await context.addInitScript(
    ({ token, user, syncKey, extra }) => {
      if (sessionStorage.getItem('e2e-seeded')) return;
      sessionStorage.setItem('e2e-seeded', '1');
      localStorage.setItem('vantoria_session', JSON.stringify({ token, user, syncKey }));
      for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
    },
    { token, user: { id: ALICE.id, username: ALICE.username, accountType: 'central' }, syncKey: ALICE.syncKey, extra },
  );
  return token;
}

const rail = (page: Page) => page.getByTestId('realm-rail');
const realmButton = (page: Page, name: string) => rail(page).getByRole('button', { name, exact: true });

async function addRealm(page: Page, url: string) {
  await rail(page).getByRole('button', { name: 'Add a Server' }).click();
  await page.getByLabel('Server URL').fill(url);
  await page.getByRole('button', { name: 'Join Server' }).click();
  await expect(page.getByRole('dialog', { name: 'Add Server' })).toHaveCount(0);
}

const syncUploads = async (service: Service) => service.central.requests({ method: 'POST', path: '/api/servers/sync' });

/** A realm membership made outside the page, as an earlier session of this user made it. */
async function realmToken(service: Service, centralToken: string, realm = 0): Promise<string> {
  const r = await fetch(`${service.realms[realm].url}/api/auth/central`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ token: centralToken }),
  });
  return ((await r.json()) as { token: string }).token;
}

test('adding a realm approves it, opens it, and uploads one encrypted list that a second device reads', async ({ page, service, browser }) => {
  const realm = service.realms[0].url;
  await page.clock.install();
  await signIn(page.context(), service);
  await page.goto('/');
  await expect(rail(page)).toBeVisible();
  // The list is read once the central connection is up; it is empty.
  await expect.poll(async () => (await service.central.requests({ method: 'GET', path: '/api/servers' })).length).toBeGreaterThan(0);

  await addRealm(page, realm.replace('http://', ''));
  await expect(realmButton(page, 'Test Realm')).toHaveAttribute('aria-current', 'true');

  const realmCalls = (await service.realms[0].requests())
    .map((r) => `${r.method} ${r.path}`)
    .filter((c) => !c.includes('/api/profile/me') && !c.includes('/api/auth/me'));
  expect(realmCalls.slice(0, 5)).toEqual([
    'GET /api/server',
    'POST /api/auth/central',
    'GET /api/server/identity',
    'POST /api/server/identity/attestation',
    'POST /api/server/notification-grants',
  ]);
  expect(await service.central.requests({ method: 'POST', path: '/api/notifications/realm-grants' })).toHaveLength(1);

  await expect.poll(async () => (await syncUploads(service)).length, { timeout: 6_000 }).toBe(1);
  // past the upload's 2 s debounce: the one change went out once
  await page.clock.runFor(2_500);
  const uploads = await syncUploads(service);
  expect(uploads).toHaveLength(1);
  const record = openList(uploads[0].body as { payload: string; iv: string }, ALICE.syncKey) as {
    servers: Array<Record<string, unknown>>;
    layout: unknown;
    folders: unknown;
  };
  expect(record.servers).toHaveLength(1);
  expect(record.servers[0]).toMatchObject({ url: realm, name: 'Test Realm', realmTrust: { state: 'trusted' } });
  expect(typeof record.servers[0].token).toBe('string');
  expect(record.layout).toEqual([{ type: 'server', url: realm }]);
  expect(record.folders).toEqual([]);

  // Adding it again only opens it.
  await rail(page).getByRole('button', { name: 'Home' }).click();
  const before = (await service.realms[0].requests({ method: 'POST', path: '/api/auth/central' })).length;
  await addRealm(page, realm);
  await expect(realmButton(page, 'Test Realm')).toHaveAttribute('aria-current', 'true');
  expect(await service.realms[0].requests({ method: 'POST', path: '/api/auth/central' })).toHaveLength(before);

  // Another device of the same account.
  const other = await browser.newContext();
  try {
    await signIn(other, service);
    const second = await other.newPage();
    await second.goto('/');
    await expect(realmButton(second, 'Test Realm')).toBeVisible();
    expect(await service.realms[0].requests({ method: 'POST', path: '/api/auth/central' })).toHaveLength(before + 1);
  } finally {
    await other.close();
  }
});

test.describe('a synced list that cannot be read', () => {
  test.use({ allowedConsoleErrors: [[FAILED_REQUEST], { scope: 'test' }] });

  for (const failure of ['fails to load', 'was sealed with another key'] as const) {
    test(`leaves the local realms in place and uploads nothing when it ${failure}`, async ({ page, service }) => {
      const realm = service.realms[0].url;
      const central = await service.central.token({ username: 'alice' });
      const entry = { url: realm, name: 'Test Realm', token: await realmToken(service, central), info: { name: 'Test Realm' } };
      if (failure === 'fails to load') {
        await service.central.fault({ method: 'GET', path: '/api/servers', status: 500, body: { error: 'down' } });
      } else {
        await fetch(`${service.central.url}/api/servers/sync`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', authorization: `Bearer ${central}` },
          body: JSON.stringify(sealList({ servers: [], layout: [], folders: [] }, 'another key')),
        });
      }
      const uploadsBefore = (await syncUploads(service)).length;
      await page.clock.install();
      await signIn(page.context(), service, { vantoria_servers: JSON.stringify([entry]) });
      await page.goto('/');
      await expect(realmButton(page, 'Test Realm')).toBeVisible();
      await expect.poll(async () => (await service.central.requests({ method: 'GET', path: '/api/servers' })).length).toBeGreaterThan(0);

      // A change of the list stays on this device.
      await realmButton(page, 'Test Realm').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Mute Server' }).or(page.getByRole('button', { name: 'Mute Server' })).click();
      // past the upload's 2 s debounce
      await page.clock.runFor(3_000);
      expect(await syncUploads(service)).toHaveLength(uploadsBefore);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_servers') ?? '[]'));
      expect(stored.map((e: { url: string }) => e.url)).toEqual([realm]);
      await expect(realmButton(page, 'Test Realm')).toBeVisible();
    });
  }
});

test('a realm restart shows the restart bar and reconnects after 10 s', async ({ page, service }) => {
  test.setTimeout(45_000);
  await signIn(page.context(), service);
  await page.goto('/');
  await addRealm(page, service.realms[0].url);
  await expect.poll(async () => (await service.realms[0].socketEvents('client:foreground')).length).toBeGreaterThan(0);
  const joinsBefore = (await service.realms[0].socketEvents('voice:rooms:get')).length;

  await service.realms[0].restart(0);
  await expect(page.getByText(/^Realm is restarting\.\.\. Reconnecting in \d+s$/)).toBeVisible();
  await expect(page.getByText('Realm is restarting... Reconnecting in 10s')).toHaveCount(0, { timeout: 3_000 });
  await expect(page.getByText(/Realm is restarting/)).toHaveCount(0, { timeout: 15_000 });
  await expect.poll(async () => (await service.realms[0].socketEvents('voice:rooms:get')).length).toBeGreaterThan(joinsBefore);
});

test.describe('kicks', () => {
  for (const removeServer of [true, false]) {
    test(`"server:kicked" with removeServer ${removeServer}`, async ({ page, service }) => {
      await signIn(page.context(), service);
      await page.goto('/');
      await addRealm(page, service.realms[0].url);
      await expect.poll(async () => (await service.realms[0].socketEvents('client:foreground')).length).toBeGreaterThan(0);
      // the open channel has loaded before the member is removed (later requests would be refused)
      await expect(page.getByTestId('channel-empty')).toBeVisible();
      await expect.poll(async () => (await service.realms[0].requests({ method: 'GET', path: '/api/channels/general/settings' })).length).toBeGreaterThan(0);
      const data = await service.realms[0].control<{ members: Array<{ id: number; username: string }> }>('GET', 'data');
      const userId = data.members.find((m) => m.username === 'alice')!.id;

      const alert = page.waitForEvent('dialog');
      await service.realms[0].control('POST', 'kick', removeServer ? { userId, removeServer, message: '  Bye now ' } : { userId, removeServer });
      const dialog = await alert;
      expect(dialog.message()).toBe(removeServer ? 'Bye now' : 'You were kicked from this server.');
      await dialog.dismiss();

      if (removeServer) {
        await expect(realmButton(page, 'Test Realm')).toHaveCount(0);
        expect(await page.evaluate(() => localStorage.getItem('vantoria_servers'))).toBe('[]');
      } else {
        await expect(realmButton(page, 'Test Realm')).toHaveCount(0);
        await rail(page).getByRole('button', { name: 'View Offline Servers' }).click();
        const offline = page.getByTestId('offline-servers');
        await expect(offline).toContainText('Test Realm');
        await expect(offline).toContainText(/Disconnected|Reconnecting\.\.\./);
      }
    });
  }
});

test('a realm with a new identity is held until it is re-approved', async ({ page, service }) => {
  await signIn(page.context(), service);
  await page.goto('/');
  await addRealm(page, service.realms[0].url);
  await expect.poll(async () => (await syncUploads(service)).length, { timeout: 6_000 }).toBe(1);

  await service.realms[0].seed({ rotateIdentity: true });
  await page.reload();
  await expect.poll(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_servers') ?? '[]')[0]?.realmTrust?.state))).toBe('changed');

  const prompt = page.getByRole('alertdialog', { name: 'This Realm has changed' });
  await expect(prompt).toContainText(
    'Test Realm is presenting a new identity. It may have been reset or replaced. Re-approve before using it again.',
  );
  await prompt.getByRole('button', { name: 'Not now' }).click();
  await expect(prompt).toHaveCount(0);
  await realmButton(page, 'Test Realm').click();
  await expect(prompt).toBeVisible();
  for (const name of ['Review & Re-approve', 'Remove Realm', 'Not now']) await expect(prompt.getByRole('button', { name })).toBeVisible();

  const grantsBefore = (await service.realms[0].requests({ method: 'POST', path: '/api/server/notification-grants' })).length;
  await prompt.getByRole('button', { name: 'Review & Re-approve' }).click();
  await expect(prompt).toHaveCount(0);
  await expect(realmButton(page, 'Test Realm')).toHaveAttribute('aria-current', 'true');
  expect(await service.realms[0].requests({ method: 'POST', path: '/api/server/notification-grants' })).toHaveLength(grantsBefore + 1);
});

test('an invite link joins the realm and walks its welcome board', async ({ page, service }) => {
  const realm = service.realms[0].url;
  await service.realms[0].seed({ info: { welcomeBoardEnabled: true } });
  await service.central.seed({ invites: [{ code: 'joinus', serverUrl: realm, serverName: 'Test Realm', memberCount: 2, usesRemaining: 5 }] });
  await signIn(page.context(), service);
  await page.goto('/invite/joinus');
  await expect(page.getByText('2 members')).toBeVisible();
  await expect(page.getByText('5 uses left')).toBeVisible();
  await page.getByRole('button', { name: 'Accept Invite' }).click();
  await expect(page.getByText('Invite Accepted!')).toBeVisible();
  await expect(page.getByText('Redirecting to Test Realm...')).toBeVisible();
  const [central] = await service.realms[0].requests({ method: 'POST', path: '/api/auth/central' });
  expect(central.body).toMatchObject({ inviteCode: 'joinus' });

  const board = page.getByTestId('onboarding');
  await expect(board.getByText('Arriving at Test Realm')).toBeVisible();
  await expect(page).toHaveURL(/\/app$/);
  await board.getByRole('button', { name: 'Continue' }).click();
  await expect(board.getByText('Question 1 of 2')).toBeVisible();
  await expect(board.getByRole('button', { name: 'Next' })).toBeDisabled();
  await expect(board.getByRole('button', { name: 'Skip' })).toHaveCount(0);
  await board.getByRole('button', { name: /Games/ }).click();
  await board.getByRole('button', { name: 'Next' }).click();
  await expect(board.getByText('Question 2 of 2')).toBeVisible();
  await board.getByRole('button', { name: 'Skip' }).click();
  await expect(board.getByText('Realm Rules')).toBeVisible();
  await expect(board.getByRole('button', { name: 'Enter the Realm' })).toBeDisabled();
  await board.getByLabel('I have read and agree to the rules').check();
  await board.getByRole('button', { name: 'Enter the Realm' }).click();
  await expect(board).toHaveCount(0);
  const [complete] = await service.realms[0].requests({ method: 'POST', path: '/api/welcome/complete' });
  expect(complete.body).toEqual({ answers: { q1: ['a1'] } });
});

test('an invite page without a session asks to log in first', async ({ page, service }) => {
  await service.central.seed({ invites: [{ code: 'abcd', serverUrl: service.realms[0].url, serverName: 'Test Realm' }] });
  await page.goto('/invite/abcd');
  await expect(page.getByText('You need to log in before joining this server.')).toBeVisible();
  await page.getByRole('button', { name: 'Login to Join' }).click();
  await expect(page).toHaveURL(/\/app\?invite=abcd$/);
});

test.describe('unavailable invites', () => {
  test.use({ allowedConsoleErrors: [[FAILED_REQUEST], { scope: 'test' }] });
  for (const [code, text] of [
    ['nope', 'Invalid invite code'],
    ['used', 'Invite expired or used up'],
    ['abc', 'Invalid invite code'],
  ] as const) {
    test(`"${code}" shows "${text}"`, async ({ page, service }) => {
      await service.central.seed({ invites: [{ code: 'used', serverUrl: 'x', serverName: 'x', gone: true }] });
      await page.goto(`/invite/${code}`);
      await expect(page.getByText('Invite unavailable')).toBeVisible();
      await expect(page.getByText(text)).toBeVisible();
      await page.getByRole('button', { name: 'Go Home' }).click();
      await expect(page).toHaveURL(/\/app$/);
    });
  }
});

test('dragging one realm onto another makes a folder; dropping its last realm on a gap removes it', async ({ page, service }) => {
  await signIn(page.context(), service);
  await page.goto('/');
  await addRealm(page, service.realms[0].url);
  await addRealm(page, service.realms[1].url);
  await expect(realmButton(page, 'Test Realm 2')).toBeVisible();

  await dragWithMouse(page, realmButton(page, 'Test Realm 2'), realmButton(page, 'Test Realm'));
  const folder = rail(page).getByTestId('rail-folder');
  await expect(folder).toHaveAttribute('aria-label', 'Folder 1');
  const folders = await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_server_folders') ?? '[]'));
  expect(folders).toMatchObject([{ name: 'Folder 1', serverUrls: [service.realms[0].url, service.realms[1].url], isOpen: false }]);
  await expect(realmButton(page, 'Test Realm')).toHaveCount(0);

  await folder.click();
  await expect(folder).toHaveAttribute('aria-expanded', 'true');
  await dragWithMouse(page, realmButton(page, 'Test Realm'), rail(page).getByTestId('rail-gap').last());
  await dragWithMouse(page, realmButton(page, 'Test Realm 2'), rail(page).getByTestId('rail-gap').last());
  await expect(rail(page).getByTestId('rail-folder')).toHaveCount(0);
  const layout = await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_server_layout') ?? '[]'));
  expect(layout).toEqual([
    { type: 'server', url: service.realms[0].url },
    { type: 'server', url: service.realms[1].url },
  ]);
});

test('folder settings: twenty swatches; a picked one colours the folder; an empty name cannot be applied', async ({ page, service }) => {
  await signIn(page.context(), service);
  await page.goto('/');
  await addRealm(page, service.realms[0].url);
  await addRealm(page, service.realms[1].url);
  await dragWithMouse(page, realmButton(page, 'Test Realm 2'), realmButton(page, 'Test Realm'));
  const folder = rail(page).getByTestId('rail-folder');
  await folder.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Folder Settings' }).or(page.getByRole('button', { name: 'Folder Settings' })).click();
  const dialog = page.getByRole('dialog', { name: 'Server Folder Settings' });
  await expect(dialog.getByRole('button', { name: /^#[0-9A-F]{6}$/ })).toHaveCount(20);

  const name = dialog.getByLabel('Folder Name');
  const apply = dialog.getByRole('button', { name: 'Apply' });
  await name.fill('  ');
  await expect(apply).toBeDisabled();
  await expect(apply).toHaveCSS('opacity', '0.5');
  await apply.click({ force: true });
  await expect(dialog).toBeVisible();

  await name.fill('Games');
  await dialog.getByRole('button', { name: '#E74C3C' }).click();
  await apply.click();
  await expect(dialog).toHaveCount(0);
  await expect(folder).toHaveAttribute('aria-label', 'Games');
  const folders = await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_server_folders') ?? '[]'));
  expect(folders).toMatchObject([{ name: 'Games', color: '#E74C3C' }]);
  await folder.click();
  await expect(folder.locator('svg')).toHaveAttribute('fill', '#E74C3C');
});

test('"Invite Friend" offers the realm\'s channels and creates the invite for the chosen one', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'basic', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
    ],
  });
  await openCentralOnRealm(page, service);
  await expect(page.getByTestId('channel-row-general')).toBeVisible();
  await realmButton(page, 'Realm A').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Invite Friend' }).or(page.getByRole('button', { name: 'Invite Friend' })).click();
  const dialog = page.getByRole('dialog', { name: 'Create Invite Link' });
  const channel = dialog.getByLabel('Invite to channel (optional)');
  await expect(channel.locator('option')).toHaveText(['Any channel', '# general', '# Lounge']);
  await channel.selectOption({ label: '# general' });
  await dialog.getByRole('button', { name: 'Create Invite Link' }).click();
  await expect(dialog.getByText('Invite link created!')).toBeVisible();
  expect((await realm.requests({ method: 'POST', path: '/api/invites' })).map((r) => r.body)).toEqual([{ channelId: 'general', maxUses: 0, expiresIn: null }]);
});
