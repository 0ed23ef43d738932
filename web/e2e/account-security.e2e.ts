import type { BrowserContext, CDPSession, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { ALICE, openModal } from './layoutSession';
import type { Service } from './service';

// The account-security tab in a plain browser (no page API): backup codes,
// the authenticator change, passkeys and security keys registered in the page
// with Chromium's virtual authenticator, their removal, and the hosted
// registration page the desktop app opens.

test.use({ pageApi: false });

const DEVICE_ID = '0d7c5a52-8f3e-4b1a-9d6c-2e1f0a3b4c5d';

/** Starts the page signed in centrally as a user of the service (a stored session), at `origin` when given. */
async function openAs(page: Page, service: Service, user: { id: string; username: string }, origin = '') {
  const token = await service.central.token({ username: user.username });
  await page.addInitScript(
    ([session, deviceId]) => {
      if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', session);
      if (!localStorage.getItem('vantoria.device-id')) localStorage.setItem('vantoria.device-id', deviceId);
    },
    [JSON.stringify({ token, user: { id: user.id, username: user.username, accountType: 'central' }, syncKey: null }), DEVICE_ID] as const,
  );
  await page.goto(`${origin}/`);
  await page.getByTestId('main-layout').waitFor();
}

async function openTab(page: Page) {
  await openModal(page, 'profileSettings', { initialTab: 'account-security' });
  await expect(page.getByTestId('account-security')).toBeVisible();
}

/** Answers the open code prompt; checks its question first. */
async function answerPrompt(page: Page, question: string, code: string) {
  const prompt = page.getByTestId('device-code-prompt');
  await expect(prompt).toContainText(question);
  await prompt.getByRole('textbox', { name: 'Code' }).fill(code);
  await prompt.getByRole('button', { name: 'Continue' }).click();
}

const today = (page: Page) => page.evaluate(() => new Date().toLocaleDateString());
const localhost = (baseURL: string | undefined) => `http://localhost:${new URL(baseURL!).port}`;

async function signInByCode(service: Service, totpCode: string, username = 'alice') {
  const r = await fetch(`${service.central.url}/api/login`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ username, totpCode }) });
  return r.status;
}

interface VirtualAuthenticator {
  cdp: CDPSession;
  authenticatorId: string;
}

async function virtualAuthenticator(page: Page, options: Record<string, unknown> = {}): Promise<VirtualAuthenticator> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true, ...options },
  });
  return { cdp, authenticatorId };
}

const CONSOLE_HTTP_FAILURES = [/Failed to load resource: the server responded with a status of (400|401|409|500)/];

test.describe('backup codes', () => {
  test.use({ allowedConsoleErrors: CONSOLE_HTTP_FAILURES });

  test('generate, copy, sign in once with a code, reveal it used, regenerate voiding the old ones', async ({ page, context, service }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await service.central.seed({ users: [{ username: 'carol', id: 'c-2002' }] });
    await page.clock.install();
    await openAs(page, service, { id: 'c-2002', username: 'carol' });
    await openTab(page);
    const section = page.getByTestId('backup-codes-section');
    await expect(section.getByTestId('backup-codes-status')).toHaveText('No backup codes generated yet.');

    // a wrong code shows the reply's error; a reply without one the fallback
    await section.getByRole('button', { name: 'Generate Backup Codes' }).click();
    await answerPrompt(page, 'Enter your 2FA code to generate backup codes:', '000000');
    await expect(section.getByRole('alert')).toHaveText('Invalid 2FA code');
    await service.central.fault({ method: 'POST', path: '/api/security/backup-codes/generate', status: 500, body: {}, times: 1 });
    await section.getByRole('button', { name: 'Generate Backup Codes' }).click();
    await answerPrompt(page, 'Enter your 2FA code to generate backup codes:', '123456');
    await expect(section.getByRole('alert')).toHaveText('Failed. Try again.');

    await section.getByRole('button', { name: 'Generate Backup Codes' }).click();
    await answerPrompt(page, 'Enter your 2FA code to generate backup codes:', '123456');
    await expect(section.getByTestId('backup-codes').locator('li')).toHaveCount(10);
    await expect(section.getByTestId('backup-codes-status')).toHaveText(`10 of 10 codes remaining · Generated ${await today(page)}`);
    await expect(section.getByRole('alert')).toHaveCount(0);
    const codes = await section.getByTestId('backup-codes').locator('li').allInnerTexts();
    for (const code of codes) expect(code).toMatch(/^[0-9a-f]{64}$/);

    await section.getByRole('button', { name: 'Copy all codes' }).click();
    await expect(section.getByRole('button', { name: 'Copied!' })).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(codes.join('\n'));
    await page.clock.runFor(1900);
    await expect(section.getByRole('button', { name: 'Copied!' })).toBeVisible();
    await page.clock.runFor(200);
    await expect(section.getByRole('button', { name: 'Copy all codes' })).toBeVisible();

    // the codes were never written to the page's storage
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    for (const code of codes) expect(stored).not.toContain(code);

    expect(await signInByCode(service, codes[2], 'carol')).toBe(200);
    expect(await signInByCode(service, codes[2], 'carol')).toBe(401);

    // closing the tab forgets the codes; revealing shows the used one marked
    await page.keyboard.press('Escape');
    await openTab(page);
    await expect(section.getByTestId('backup-codes')).toHaveCount(0);
    await section.getByRole('button', { name: 'Reveal Codes' }).click();
    await answerPrompt(page, 'Enter your 2FA code to reveal your backup codes:', '123456');
    await expect(section.getByTestId('backup-codes').locator('li')).toHaveCount(10);
    await expect(section.getByTestId('backup-codes').locator('li[data-used="true"]')).toHaveCount(1);
    await expect(section.getByTestId('backup-codes').locator('li[data-used="true"]')).toContainText(codes[2]);

    await section.getByRole('button', { name: 'Regenerate Codes' }).click();
    await answerPrompt(page, 'Enter your 2FA code to regenerate codes (this will invalidate existing codes):', '123456');
    await expect(section.getByTestId('backup-codes-status')).toHaveText(`10 of 10 codes remaining · Generated ${await today(page)}`);
    await expect(section.getByTestId('backup-codes').locator('li').first()).not.toHaveText(codes[0]);
    expect(await signInByCode(service, codes[5], 'carol')).toBe(401);
  });

  test('a backup code signs in through the form once, then is refused', async ({ page, browser, service }) => {
    await openAs(page, service, ALICE);
    await openTab(page);
    const section = page.getByTestId('backup-codes-section');
    await section.getByRole('button', { name: 'Regenerate Codes' }).click();
    await answerPrompt(page, 'Enter your 2FA code to regenerate codes (this will invalidate existing codes):', '123456');
    await expect(section.getByTestId('backup-codes').locator('li')).toHaveCount(10);
    const code = (await section.getByTestId('backup-codes').locator('li').first().innerText()).trim();

    const signIn = async (context: BrowserContext) => {
      const fresh = await context.newPage();
      await fresh.goto('/');
      await fresh.getByRole('button', { name: /^Login \/ Register/ }).click();
      await fresh.getByLabel('Username').fill('alice');
      await fresh.getByLabel('Authenticator Code').fill(code);
      await fresh.getByRole('button', { name: 'Log In' }).click();
      return fresh;
    };
    const first = await browser.newContext();
    await expect((await signIn(first)).getByTestId('main-layout')).toBeVisible();
    await first.close();
    const second = await browser.newContext();
    await expect((await signIn(second)).getByText('Invalid username or 2FA code')).toBeVisible();
    await second.close();
  });
});

test.describe('the authenticator change', () => {
  test.use({ allowedConsoleErrors: CONSOLE_HTTP_FAILURES });

  test('current code, the new secret, the new code; then sign-in takes the new code and refuses the old', async ({ page, service }) => {
    await openAs(page, service, ALICE);
    await openTab(page);
    const section = page.getByTestId('change-2fa-section');
    await expect(section).toContainText('Replace your authenticator app secret. You must verify your current code first, then scan the new QR code.');

    await section.getByRole('button', { name: 'Change 2FA Key' }).click();
    await answerPrompt(page, 'Enter your current 2FA code to begin:', '999999');
    await expect(section.getByRole('alert')).toHaveText('Invalid 2FA code');

    await section.getByRole('button', { name: 'Change 2FA Key' }).click();
    await answerPrompt(page, 'Enter your current 2FA code to begin:', '123456');
    const secret = page.getByTestId('new-2fa-secret');
    await expect(secret).toContainText('Scan this QR code with your authenticator app, then enter the new code to confirm.');
    await expect(secret.getByRole('img')).toBeVisible();
    await expect(secret).toContainText(/Manual key: [0-9A-F]{20}/);
    await answerPrompt(page, 'Enter the new code from your authenticator app:', '246810');
    await expect(section.getByRole('status')).toHaveText('2FA key changed successfully.');
    expect(await signInByCode(service, '246810')).toBe(200);
    expect(await signInByCode(service, '123456')).toBe(401);
  });
});

test.describe('passkeys and security keys', () => {
  test.use({ allowedConsoleErrors: CONSOLE_HTTP_FAILURES });

  test('register "Laptop key" in the page; it is listed, and signs in a fresh context', async ({ page, browser, service, baseURL }) => {
    const authenticator = await virtualAuthenticator(page);
    await openAs(page, service, ALICE, localhost(baseURL));
    await openTab(page);
    const section = page.getByTestId('security-keys-section');
    await expect(section).toContainText('No security keys registered yet.');
    await section.getByPlaceholder('Label, e.g. YubiKey').fill('Laptop key');
    await service.central.fault({ method: 'GET', path: '/api/security/webauthn/register-options', delayMs: 1000, times: 1 });
    await section.getByRole('button', { name: 'Register Security Key' }).click();
    await expect(section.getByRole('button', { name: 'Waiting for key…' })).toBeDisabled();
    await expect(section.getByTestId('security-key-row')).toHaveCount(1);
    await expect(section.getByRole('button', { name: 'Register Security Key' })).toBeEnabled();
    await expect(section.getByTestId('security-key-row')).toContainText('Laptop key');
    await expect(section.getByTestId('security-key-row')).toContainText(`Added ${await today(page)}`);
    await expect(section.getByPlaceholder('Label, e.g. YubiKey')).toHaveValue('');

    const [options] = await service.central.requests({ method: 'GET', path: '/api/security/webauthn/register-options' });
    expect(options.query).toEqual({ deviceId: DEVICE_ID });
    const [verify] = await service.central.requests({ method: 'POST', path: '/api/security/webauthn/register-verify' });
    expect(verify.body).toEqual({ credential: expect.objectContaining({ id: expect.any(String), type: 'public-key' }), name: 'Laptop key', deviceId: DEVICE_ID });

    // the same credential in another browser signs in with a passkey
    const { credentials } = await authenticator.cdp.send('WebAuthn.getCredentials', { authenticatorId: authenticator.authenticatorId });
    expect(credentials).toHaveLength(1);
    const other = await browser.newContext();
    const fresh = await other.newPage();
    const elsewhere = await virtualAuthenticator(fresh);
    await elsewhere.cdp.send('WebAuthn.addCredential', { authenticatorId: elsewhere.authenticatorId, credential: credentials[0] });
    await fresh.goto(`${localhost(baseURL)}/`);
    await fresh.getByRole('button', { name: /^Login \/ Register/ }).click();
    await fresh.getByLabel('Username').fill('alice');
    await fresh.getByRole('button', { name: 'Use passkey / security key' }).click();
    await expect(fresh.getByTestId('main-layout')).toBeVisible();
    expect(await service.central.requests({ method: 'POST', path: '/api/security/webauthn/login-verify' })).toHaveLength(1);
    await other.close();
  });

  test('removing a key that protects this device asks; declining keeps it, accepting downgrades the device', async ({ page, service, baseURL }) => {
    await virtualAuthenticator(page);
    await openAs(page, service, ALICE, localhost(baseURL));
    await openTab(page);
    const section = page.getByTestId('security-keys-section');
    await section.getByRole('button', { name: 'Register Security Key' }).click();
    await expect(section.getByTestId('security-key-row')).toContainText('Security Key');

    // this device's upgrade runs on the new key, which then protects it
    const row = page.locator(`[data-testid="device-row"][data-device-id="${DEVICE_ID}"]`);
    await row.getByRole('button', { name: 'Upgrade' }).click();
    await expect(row.getByTestId('device-status')).toHaveText('Trusted · Passkey protected · push enabled');

    const deletes = () => service.central.requests({ method: 'DELETE' });
    await section.getByRole('button', { name: 'Remove key' }).click();
    const dialog = page.getByRole('dialog').filter({ hasText: 'This key protects' });
    await expect(dialog).toContainText('This key protects Chrome on web. Removing it will downgrade those devices to software-protected trust. Continue?');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
    expect(await deletes()).toHaveLength(1);
    await expect(section.getByTestId('security-key-row')).toHaveCount(1);

    await section.getByRole('button', { name: 'Remove key' }).click();
    await dialog.getByRole('button', { name: 'Remove key' }).click();
    await expect(section).toContainText('No security keys registered yet.');
    const all = await deletes();
    expect(all).toHaveLength(3);
    expect(all.map((r) => [r.query, r.body])).toEqual([
      [{}, { deviceId: DEVICE_ID }],
      [{}, { deviceId: DEVICE_ID }],
      [{ downgrade: '1' }, { deviceId: DEVICE_ID }],
    ]);
    await expect(row.getByTestId('device-status')).toHaveText('Trusted · Software protected · push enabled');
  });

  test('a page origin that is neither https nor localhost refuses at once and asks the server nothing', async ({ page, service }) => {
    await openAs(page, service, ALICE);
    await openTab(page);
    const section = page.getByTestId('security-keys-section');
    await section.getByRole('button', { name: 'Register Security Key' }).click();
    await expect(section.getByRole('alert')).toHaveText('Passkeys require HTTPS, or localhost during development.');
    const calls = (await service.central.requests()).filter((r) => r.path.startsWith('/api/security/webauthn/') && r.path !== '/api/security/webauthn/credentials');
    expect(calls).toEqual([]);
  });
});

test.describe('hosted registration page', () => {
  async function startFlow(service: Service, name = 'Desk key') {
    const token = await service.central.token({ username: 'alice' });
    const r = await fetch(`${service.central.url}/api/security/webauthn/desktop/register/start`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify({ name, deviceId: DEVICE_ID }),
    });
    const start = (await r.json()) as { flowId: string; url: string };
    const status = async () => {
      const s = await fetch(`${service.central.url}/api/security/webauthn/desktop/register/${start.flowId}/status`, { headers: { authorization: `Bearer ${token}` } });
      return (await s.json()) as { status: string; error?: string };
    };
    const credentials = async () => {
      const c = await fetch(`${service.central.url}/api/security/webauthn/credentials`, { headers: { authorization: `Bearer ${token}` } });
      return ((await c.json()) as { credentials: { name: string }[] }).credentials.map((x) => x.name);
    };
    return { ...start, status, credentials };
  }

  test('a link without its secret says so', async ({ page }) => {
    await page.goto('/webauthn/register/f1');
    await expect(page.getByText('This passkey registration link is missing required information.')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Continue' })).toHaveCount(0);
  });

  test('success: the key is stored with the flow\'s name and the page says so', async ({ page, service, baseURL }) => {
    const flow = await startFlow(service);
    await virtualAuthenticator(page);
    await page.goto(`${localhost(baseURL)}${flow.url}`);
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByRole('heading', { name: 'Passkey Registered' })).toBeVisible();
    await expect(page.getByText('You can return to the Vantoria desktop app.')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Close' })).toBeVisible();
    expect(await flow.status()).toEqual({ status: 'complete' });
    expect(await flow.credentials()).toEqual(['Desk key']);
  });

  test('an authenticator that refuses: the cancel text, and the flow is failed', async ({ page, service, baseURL }) => {
    await service.central.config({ registrationUserVerification: 'required' });
    const flow = await startFlow(service);
    await virtualAuthenticator(page, { isUserVerified: false });
    await page.goto(`${localhost(baseURL)}${flow.url}`);
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByRole('alert')).toHaveText('Passkey registration was cancelled, timed out, or was not allowed by the authenticator.', { timeout: 15_000 });
    await expect.poll(async () => (await service.central.requests({ method: 'POST', path: '/api/security/webauthn/desktop/register-fail' })).length).toBe(1);
    expect((await flow.status()).status).toBe('failed');
    expect(await flow.credentials()).toEqual([]);
  });
});
