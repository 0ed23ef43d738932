import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';

// Sign-in through the start page against the test service, up to the main layout.

const FAILED_REQUEST = /Failed to load resource: the server responded with a status of 40[01]/;

async function openCentralForms(page: Page) {
  await page.goto('/');
  await page.getByRole('button', { name: /^Login \/ Register/ }).click();
}

async function centralSignIn(page: Page, username: string, code: string) {
  await openCentralForms(page);
  await page.getByLabel('Username').fill(username);
  await page.getByLabel('Authenticator Code').fill(code);
  await page.getByRole('button', { name: 'Log In', exact: true }).click();
}

test('central sign-in reaches the main layout and survives a reload', async ({ page, service }) => {
  await centralSignIn(page, 'alice', '123456');
  await expect(page.getByTestId('main-layout')).toBeVisible();
  await expect(page.getByTestId('signed-in-user')).toHaveText('alice');
  await expect(page.getByTestId('signed-in-kind')).toHaveText('central');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_session') ?? 'null'));
  expect(stored).toMatchObject({ user: { username: 'alice', accountType: 'central' } });
  expect(stored.serverUrl).toBeUndefined();

  await page.reload();
  await expect(page.getByTestId('main-layout')).toBeVisible();
  await expect(page.getByTestId('signed-in-user')).toHaveText('alice');
  // A central account polls the recommended version; the desktop client says so in its header.
  await expect.poll(async () => (await service.central.requests({ method: 'GET', path: '/api/version' })).length).toBeGreaterThan(0);
  const [version] = await service.central.requests({ method: 'GET', path: '/api/version' });
  expect(version.headers['x-vantoria-client']).toBe('desktop');
});

test('a newer recommended version shows the update banner', async ({ page, service }) => {
  await service.central.config({ appVersion: '1.9.0' });
  await centralSignIn(page, 'alice', '123456');
  await expect(page.getByTestId('update-banner')).toContainText(
    "Auth Server has Updated the Recommend Version to 1.9.0 build. You're still running 1.8.1 build.",
  );
  await page.getByRole('button', { name: 'Dismiss' }).click();
  await expect(page.getByTestId('update-banner')).toHaveCount(0);
});

test.describe('failures', () => {
  test.use({ allowedConsoleErrors: [[FAILED_REQUEST], { scope: 'test' }] });

  test('a wrong code shows "Invalid username or 2FA code" and stays on the form', async ({ page }) => {
    await centralSignIn(page, 'alice', '000000');
    await expect(page.getByText('Invalid username or 2FA code')).toBeVisible();
    await expect(page.getByTestId('main-layout')).toHaveCount(0);
  });

  test('an expired session that cannot be refreshed ends at the start page', async ({ page, service }) => {
    const token = await service.central.token({ username: 'alice', expiresIn: -60 });
    await service.central.fault({ method: 'POST', path: '/api/login/refresh', status: 401, body: { error: 'Invalid token' } });
    await page.addInitScript((t) => {
      if (sessionStorage.getItem('e2e-seeded')) return;
      sessionStorage.setItem('e2e-seeded', '1');
      localStorage.setItem('vantoria_session', JSON.stringify({ token: t, user: { id: '1', username: 'alice', accountType: 'central' } }));
    }, token);
    await page.goto('/');
    await expect(page.getByRole('heading', { name: 'Choose how you want to connect' })).toBeVisible();
    await expect(page.getByText('Your Vantoria session expired. Please log in again.')).toBeVisible();
    await expect(page.getByTestId('main-layout')).toHaveCount(0);
    expect(await page.evaluate(() => localStorage.getItem('vantoria_session'))).toBeNull();
  });
});

test('registration with the authenticator step ends at "Account created successfully!"', async ({ page }) => {
  await openCentralForms(page);
  await page.getByRole('tab', { name: 'Register' }).click();
  await page.getByLabel('Username').fill('carol_new');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Scan this QR code with your authenticator app')).toBeVisible();
  await page.getByLabel('Authenticator Code').fill('123456');
  await page.getByRole('button', { name: 'Confirm' }).click();
  await expect(page.getByText('Account created successfully!')).toBeVisible();
});

test('a local account of a realm signs in and reaches the main layout on that realm', async ({ page, service }) => {
  const realm = service.realms[0].url;
  await page.goto('/');
  await page.getByRole('button', { name: /^Connect to Server/ }).click();
  await page.getByLabel('Server URL').fill(realm);
  await page.getByRole('button', { name: 'Connect' }).click();
  await expect(page.getByRole('heading', { name: 'Test Realm' })).toBeVisible();
  await page.getByLabel('Username').fill('bob');
  await page.getByLabel('Password', { exact: true }).fill('bob-pass1');
  await page.getByRole('button', { name: 'Log In', exact: true }).click();
  await expect(page.getByTestId('main-layout')).toBeVisible();
  await expect(page.getByTestId('signed-in-user')).toHaveText('bob');
  await expect(page.getByTestId('signed-in-kind')).toHaveText(`local ${realm}`);

  await page.reload();
  await expect(page.getByTestId('signed-in-user')).toHaveText('bob');
});
