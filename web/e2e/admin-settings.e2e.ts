import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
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
test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 500/] });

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
