import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { ALICE, openAsLocal, openCentralOnRealm, openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// The settings dialog's Main Profile tab against the test service: loading,
// the activity editor (and what the realm in view hears of it), the display
// name, the status buttons and a picture through the crop dialog.

const panel = (page: Page) => page.getByTestId('settings-tab-profile');

async function centralProfile(service: Service): Promise<Record<string, unknown>> {
  const token = await service.central.token({ username: ALICE.username });
  return (await (await fetch(`${service.central.url}/api/profile/me`, { headers: { authorization: `Bearer ${token}` } })).json()) as Record<string, unknown>;
}

async function openProfileTab(page: Page) {
  await openModal(page, 'profileSettings', { initialTab: 'profile' });
  await expect(panel(page).getByTestId('profile-username')).toHaveText(ALICE.username);
}

async function saveActivity(page: Page, type: string, text?: string) {
  const p = panel(page);
  await p.getByLabel('Activity type').selectOption({ label: type });
  if (text !== undefined) await p.getByLabel('Activity text').fill(text);
  await p.getByRole('button', { name: 'Save Activity' }).click();
}

const bodies = async (service: Service, method: string, path: string) => (await service.central.requests({ method, path })).map((r) => r.body ?? null);

test.describe('main profile', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  test('a failed load shows the reply\'s error, else the fallback text', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    for (const [body, shown] of [
      [{ error: 'nope' }, 'nope'],
      [{}, 'Failed to load profile'],
    ] as const) {
      await service.central.fault({ method: 'GET', path: '/api/profile/me', status: 500, body, times: 1 });
      await openModal(page, 'profileSettings', { initialTab: 'profile' });
      await expect(panel(page).getByRole('alert')).toHaveText(shown);
      await page.keyboard.press('Escape');
    }
  });

  test('the activity and the custom status replace each other, on central and on the realm in view', async ({ page, service }) => {
    const realm = service.realms[0];
    await openCentralOnRealm(page, service);
    await openProfileTab(page);

    await saveActivity(page, 'Custom', 'brb');
    await expect.poll(async () => (await centralProfile(service)).customStatusText).toBe('brb');
    await saveActivity(page, 'Playing', '  chess  ');
    await expect.poll(async () => (await centralProfile(service)).customStatusText ?? null).toBeNull();
    const puts = await bodies(service, 'PUT', '/api/profile/me/activity');
    expect(puts).toHaveLength(1);
    expect(puts[0]).toMatchObject({ activityType: 'Playing', activityText: 'chess' });
    expect(Number.isInteger((puts[0] as { activityStartedAt: number }).activityStartedAt)).toBe(true);
    expect((puts[0] as { activityStartedAt: number }).activityStartedAt).toBeLessThan(Date.now() / 1000 + 1);
    const manual = await page.evaluate((id) => JSON.parse(localStorage.getItem(`vantoria:manual-activity:${id}`) ?? 'null') as unknown, ALICE.id);
    expect(manual).toMatchObject({ activityType: 'Playing', activityText: 'chess', source: 'explicit' });
    // the realm in view hears the same activity and loses the custom status
    await expect.poll(async () => (await realm.requests({ method: 'PUT', path: '/api/profile/me/activity' })).at(-1)?.body).toMatchObject({ activityType: 'Playing', activityText: 'chess' });
    await expect.poll(async () => (await realm.requests({ method: 'DELETE', path: '/api/profile/me/custom-status' })).length).toBeGreaterThan(0);

    // reopening shows what was saved last
    await page.keyboard.press('Escape');
    await openProfileTab(page);
    await expect(panel(page).getByLabel('Activity type')).toHaveValue('Playing');
    await expect(panel(page).getByLabel('Activity text')).toHaveValue('chess');

    // and back to a custom status: the activity goes
    await saveActivity(page, 'Custom', 'away for lunch');
    await expect.poll(async () => (await centralProfile(service)).activityType ?? null).toBeNull();
    expect((await centralProfile(service)).customStatusText).toBe('away for lunch');
    await expect.poll(async () => (await realm.requests({ method: 'DELETE', path: '/api/profile/me/activity' })).length).toBeGreaterThan(0);
    await page.keyboard.press('Escape');
    await openProfileTab(page);
    await expect(panel(page).getByLabel('Activity type')).toHaveValue('Custom');
    await expect(panel(page).getByLabel('Activity text')).toHaveValue('away for lunch');
  });

  test('"None" refused twice shows the failure and changes nothing; accepted, it clears both', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openProfileTab(page);
    await saveActivity(page, 'Watching', 'films');
    await expect.poll(async () => (await centralProfile(service)).activityText).toBe('films');
    const manual = () => page.evaluate((id) => localStorage.getItem(`vantoria:manual-activity:${id}`), ALICE.id);
    // the page has taken the reply in too (the server has the activity before the page hears back)
    await expect.poll(manual).not.toBeNull();
    await expect(panel(page).getByRole('button', { name: 'Save Activity' })).toBeEnabled();

    await service.central.fault({ method: 'DELETE', path: '/api/profile/me/activity', status: 500, body: {}, times: 1 });
    await service.central.fault({ method: 'DELETE', path: '/api/profile/me/custom-status', status: 500, body: {}, times: 1 });
    await saveActivity(page, 'None');
    await expect(panel(page).getByTestId('profile-error-activity')).toHaveText('Failed to save activity');
    expect((await centralProfile(service)).activityText).toBe('films');
    const session = () => page.evaluate(() => (JSON.parse(localStorage.getItem('vantoria_session') ?? '{}') as { user?: { activityText?: unknown } }).user?.activityText);
    expect(await session()).toBe('films');
    expect(await manual()).not.toBeNull();

    await panel(page).getByRole('button', { name: 'Save Activity' }).click();
    await expect(panel(page).getByTestId('profile-error-activity')).toHaveCount(0);
    await expect.poll(async () => (await centralProfile(service)).activityText ?? null).toBeNull();
    await expect.poll(session).toBeNull();
    expect(await manual()).toBeNull();
    await expect(panel(page).getByText('Choose None and save to clear your manual activity.')).toBeVisible();
  });

  test('the display name stops at 32 characters; cleared, the username shows', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openProfileTab(page);
    const field = panel(page).getByLabel('Display Name');
    await field.fill('');
    await field.pressSequentially('x'.repeat(33));
    await expect(field).toHaveValue('x'.repeat(32));
    await expect(panel(page).getByTestId('display-name-count')).toHaveText('32/32');
    await panel(page).getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(async () => (await centralProfile(service)).displayName).toBe('x'.repeat(32));
    await expect(panel(page).getByTestId('profile-shown-name')).toHaveText('x'.repeat(32));

    await field.fill('   ');
    await panel(page).getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(async () => (await service.central.requests({ method: 'DELETE', path: '/api/profile/me/display-name' })).length).toBe(1);
    await expect(panel(page).getByTestId('profile-shown-name')).toHaveText(ALICE.username);
    expect((await centralProfile(service)).displayName ?? null).toBeNull();
  });

  test('the status buttons send their status; "Offline" is invisible', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openProfileTab(page);
    for (const [button, status] of [
      ['Away', 'away'],
      ['Offline', 'invisible'],
      ['Online', 'online'],
    ] as const) {
      await panel(page).getByRole('button', { name: button, exact: true }).click();
      await expect.poll(async () => (await bodies(service, 'PUT', '/api/profile/me/status')).at(-1), button).toEqual({ status });
      await expect(panel(page).getByRole('button', { name: button, exact: true })).toHaveAttribute('aria-pressed', 'true');
    }
  });

  test('a chosen avatar goes through the crop dialog and is uploaded as a 512 × 512 picture', async ({ page, service }) => {
    await openSignedInCentral(page, service);
    await openProfileTab(page);
    const png = await (await fetch(`${service.central.url}/__images/avatar.png`)).arrayBuffer();
    await panel(page).getByTestId('profile-avatar-file').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: Buffer.from(png) });
    const crop = page.getByRole('dialog', { name: 'Crop Avatar' });
    await expect(crop).toBeVisible();
    await crop.getByRole('button', { name: 'Apply Crop' }).click();
    await expect(crop).toBeHidden();
    const uploads = ((await service.central.control('GET', 'people')) as { uploads: unknown[] }).uploads;
    expect(uploads).toEqual([{ kind: 'avatar', filename: 'me-cropped.png', type: 'image/png', size: expect.any(Number), png: { width: 512, height: 512 } }]);
    await expect.poll(async () => (await centralProfile(service)).avatar).toMatch(/^\/__images\/avatar\.png\?v=/);
    await expect(panel(page).getByRole('button', { name: 'Remove Avatar' })).toBeVisible();
    const session = await page.evaluate(() => (JSON.parse(localStorage.getItem('vantoria_session') ?? '{}') as { user?: { avatar?: unknown } }).user?.avatar);
    expect(session).toMatch(/^\/__images\/avatar\.png\?v=/);
  });
});

test.describe('the copy on the other realms', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  test('status, activity and custom status saved in view of realm A reach realm B with its own token; a refusal there changes nothing here', async ({ page, service }) => {
    const [realmA, realmB] = service.realms;
    await openCentralOnRealm(page, service, { alsoMemberOf: 1 });
    await openProfileTab(page);
    const onB = async (method: string, path: string) => (await realmB.requests({ method, path })).map((r) => r.body ?? null);

    await saveActivity(page, 'Playing', ' chess ');
    await expect.poll(() => onB('PUT', '/api/profile/me/activity')).toEqual([{ activityType: 'Playing', activityText: 'chess', activityStartedAt: expect.any(Number) }]);
    await expect.poll(async () => (await onB('DELETE', '/api/profile/me/custom-status')).length).toBe(1);
    const centralStart = (await bodies(service, 'PUT', '/api/profile/me/activity')).at(-1) as { activityStartedAt: number };
    expect((await onB('PUT', '/api/profile/me/activity'))[0]).toMatchObject({ activityStartedAt: centralStart.activityStartedAt });

    await saveActivity(page, 'Custom', 'brb');
    await expect.poll(() => onB('PUT', '/api/profile/me/custom-status')).toEqual([{ customStatusText: 'brb' }]);
    await expect.poll(async () => (await onB('DELETE', '/api/profile/me/activity')).length).toBe(1);

    await panel(page).getByRole('button', { name: 'Away', exact: true }).click();
    await expect.poll(() => onB('PUT', '/api/profile/me/status')).toContainEqual({ status: 'away' });

    // each request carries B's own token for alice; the realm in view still hears through the presence publishing
    const central = await service.central.token({ username: ALICE.username });
    const { token } = (await (await fetch(`${realmB.url}/api/auth/central`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ token: central }) })).json()) as { token: string };
    const who = await (await fetch(`${realmB.url}/api/profile/me`, { headers: { authorization: `Bearer ${token}` } })).json();
    for (const r of (await realmB.requests()).filter((q) => q.path.startsWith('/api/profile/me/'))) {
      const seen = await (await fetch(`${realmB.url}/api/profile/me`, { headers: { authorization: r.headers.authorization ?? '' } })).json();
      expect(seen, `${r.method} ${r.path}`).toEqual(who);
    }
    await expect.poll(async () => (await realmA.requests({ method: 'PUT', path: '/api/profile/me/status' })).at(-1)?.body).toEqual({ status: 'away' });

    // B refuses: the save here still stands and shows no failure
    await realmB.fault({ method: 'PUT', path: '/api/profile/me/status', status: 500, body: { error: 'down' }, times: 1 });
    await panel(page).getByRole('button', { name: 'Offline', exact: true }).click();
    await expect.poll(async () => (await bodies(service, 'PUT', '/api/profile/me/status')).at(-1)).toEqual({ status: 'invisible' });
    await expect.poll(async () => (await realmB.requests({ method: 'PUT', path: '/api/profile/me/status' })).length).toBe(2);
    await expect(panel(page).getByRole('button', { name: 'Offline', exact: true })).toHaveAttribute('aria-pressed', 'true');
    await expect(panel(page).getByRole('alert')).toHaveCount(0);
  });
});

test('a local account\'s profile is saved on its realm, and central hears nothing', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob');
  await openModal(page, 'profileSettings', { initialTab: 'profile' });
  await expect(panel(page).getByTestId('profile-username')).toHaveText('bob');
  await saveActivity(page, 'Listening to', ' jazz ');
  await expect.poll(async () => (await realm.requests({ method: 'DELETE', path: '/api/profile/me/custom-status' })).length).toBe(1);
  expect((await realm.requests({ method: 'PUT', path: '/api/profile/me/activity' })).map((r) => r.body)).toEqual([
    { activityType: 'Listening', activityText: 'jazz', activityStartedAt: expect.any(Number) },
  ]);
  await panel(page).getByLabel('Display Name').fill('Bobby');
  await panel(page).getByRole('button', { name: 'Save', exact: true }).click();
  await expect(panel(page).getByTestId('profile-shown-name')).toHaveText('Bobby');
  expect((await realm.requests({ method: 'PUT', path: '/api/profile/me/display-name' })).map((r) => r.body)).toEqual([{ displayName: 'Bobby' }]);

  await page.keyboard.press('Escape');
  await openModal(page, 'profileSettings', { initialTab: 'profile' });
  await expect(panel(page).getByLabel('Activity type')).toHaveValue('Listening');
  await expect(panel(page).getByLabel('Activity text')).toHaveValue('jazz');
  await expect(panel(page).getByLabel('Display Name')).toHaveValue('Bobby');
  expect((await service.central.requests()).filter((r) => r.path.startsWith('/api/profile/'))).toEqual([]);
});

test('a picture over 10MB is refused with its own text, in either language, and nothing is uploaded', async ({ page, service }) => {
  // three 10 MB files read by the page: well over the default time on a shared machine
  test.setTimeout(90_000);
  await openCentralOnRealm(page, service);
  // a GIF is passed through the crop dialog unchanged, so the file sent is the file chosen
  const big = { name: 'big.gif', mimeType: 'image/gif', buffer: Buffer.concat([Buffer.from('GIF89a'), Buffer.alloc(10 * 1024 * 1024 - 5)]) };
  for (const [tab, input, language, text] of [
    ['profile', 'profile-avatar-file', 'en', 'This picture is larger than 10MB. Choose a smaller file.'],
    ['profile', 'profile-banner-file', 'es', 'Esta imagen pesa más de 10MB. Elige un archivo más pequeño.'],
    ['server-profiles', 'server-avatar-file', 'en', 'This picture is larger than 10MB. Choose a smaller file.'],
  ] as const) {
    await openModal(page, 'profileSettings', { initialTab: 'language' });
    await page.getByTestId('settings-tab-language').getByText(language === 'es' ? 'Español' : 'English', { exact: true }).first().click();
    await page.keyboard.press('Escape');
    await openModal(page, 'profileSettings', { initialTab: tab });
    const p = page.getByTestId(`settings-tab-${tab}`);
    await p.getByTestId(input).setInputFiles(big);
    await expect(p.getByRole('alert'), input).toHaveText(text);
    await page.keyboard.press('Escape');
  }
  expect(((await service.central.control('GET', 'people')) as { uploads: unknown[] }).uploads).toEqual([]);
  expect((await service.central.requests({ method: 'POST' })).filter((r) => r.path.startsWith('/api/profile/me/'))).toEqual([]);
  expect((await service.realms[0].requests({ method: 'POST' })).filter((r) => r.path.startsWith('/api/profile/me/'))).toEqual([]);
});

test.describe('server profiles', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource/] });

  const serverPanel = (page: Page) => page.getByTestId('settings-tab-server-profiles');

  test('an unreadable realm picture shows the main one; a chosen one is cropped, sent to the realm and removed again', async ({ page, service }) => {
    const realm = service.realms[0];
    await openCentralOnRealm(page, service);
    // the member already has an avatar of its own on the realm
    const central = await service.central.token({ username: ALICE.username });
    const { token } = (await (await fetch(`${realm.url}/api/auth/central`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ token: central }) })).json()) as { token: string };
    const set = await fetch(`${realm.url}/api/profile/me/avatar-url`, { method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` }, body: JSON.stringify({ url: '/uploads/own.png' }) });
    expect(set.status).toBe(200);

    await realm.fault({ method: 'GET', path: '/api/profile/me', status: 500, body: {}, times: 1 });
    await openModal(page, 'profileSettings', { initialTab: 'server-profiles' });
    const p = serverPanel(page);
    await expect(p.getByRole('combobox')).toHaveValue(realm.url);
    await expect(p.getByTestId('server-avatar-state')).toHaveText('Using main account avatar');
    await expect(p.getByTestId('server-banner-state')).toHaveText('Using main central banner');
    await page.keyboard.press('Escape');
    await openModal(page, 'profileSettings', { initialTab: 'server-profiles' });
    await expect(p.getByTestId('server-avatar-state')).toHaveText('Custom server avatar set');

    await p.getByRole('button', { name: 'Remove Server Avatar' }).click();
    await expect(p.getByTestId('server-avatar-state')).toHaveText('Using main account avatar');
    expect(await realm.requests({ method: 'DELETE', path: '/api/profile/me/avatar' })).toHaveLength(1);

    const png = await (await fetch(`${service.central.url}/__images/avatar.png`)).arrayBuffer();
    await p.getByTestId('server-avatar-file').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: Buffer.from(png) });
    const crop = page.getByRole('dialog', { name: 'Crop Server Avatar' });
    await crop.getByRole('button', { name: 'Apply Crop' }).click();
    await expect(p.getByTestId('server-avatar-state')).toHaveText('Custom server avatar set');
    // the realm took it with the realm's own token; central heard nothing of it
    expect(await realm.requests({ method: 'POST', path: '/api/profile/me/avatar' })).toHaveLength(1);
    expect(await service.central.requests({ method: 'POST', path: '/api/profile/me/avatar' })).toEqual([]);
  });

  test('a refused server banner shows the failure and keeps the main banner', async ({ page, service }) => {
    const realm = service.realms[0];
    await openCentralOnRealm(page, service);
    await realm.fault({ method: 'POST', path: '/api/profile/me/banner', status: 500, body: {}, times: 1 });
    await openModal(page, 'profileSettings', { initialTab: 'server-profiles' });
    const p = serverPanel(page);
    const png = await (await fetch(`${service.central.url}/__images/banner.png`)).arrayBuffer();
    await p.getByTestId('server-banner-file').setInputFiles({ name: 'wide.png', mimeType: 'image/png', buffer: Buffer.from(png) });
    await page.getByRole('dialog', { name: 'Crop Server Banner' }).getByRole('button', { name: 'Apply Crop' }).click();
    await expect(p.getByRole('alert')).toHaveText('Failed to upload server banner');
    await expect(p.getByTestId('server-banner-state')).toHaveText('Using main central banner');
  });
});
