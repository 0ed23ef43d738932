// The account-security tab inside the program: its page's scheme can run no
// WebAuthn, so registering a key is refused at once without a call; backup
// codes generate, reveal and copy as in a browser. The program must be built
// with the test service's central address (scripts/test builds with
// VANTORIA_AUTH_BASE=http://127.0.0.1:4100).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, reloadIntoMobileLayout, scrollAndClickWhenFree } from './harness.mjs';

const X11 = join(import.meta.dirname, 'x11.py');
const text = (app, xpath) => app.exec(`return document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.STRING_TYPE, null).stringValue`);
const button = (label) => `//button[normalize-space(.)='${label}']`;
const PROMPT = "//form[@data-testid='device-code-prompt']";

async function answerPrompt(app, question, code) {
  await waitFor(async () => (await text(app, `${PROMPT}//p`)) === question, { what: `prompt "${question}"` });
  await app.type(await app.find(`${PROMPT}//input`), code);
  await scrollAndClickWhenFree(app, `${PROMPT}${button('Continue')}`);
}

test('in the program a key cannot be registered (no call is made), while backup codes generate, reveal and copy', async (t) => {
  const { service, app } = await launchWithService(t, { realms: 0 });
  const central = new ServiceClient(service.urls.central);

  await scrollAndClickWhenFree(app, "//button[starts-with(normalize-space(.), 'Login / Register')]");
  await app.type(await waitFor(() => app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), { what: 'username field' }), 'alice');
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]"), '123456');
  await app.click(await app.find(button('Log In')));
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="signed-in-user"]')?.textContent ?? null`), { what: 'main layout' });

  // The settings' account-security tab, reached from the mobile layout's privacy summary.
  await reloadIntoMobileLayout(app);
  if (!(await app.exec(`return !!document.querySelector('[aria-label="Privacy Summary"]')`))) await scrollAndClickWhenFree(app, "//button[@aria-label='Back']");
  await scrollAndClickWhenFree(app, "//button[@aria-label='Privacy Summary']");
  await scrollAndClickWhenFree(app, button('Account security'));
  const keys = "//section[@data-testid='security-keys-section']";
  await waitFor(async () => (await text(app, keys)).includes('No security keys registered yet.'), { what: 'key list' });

  await scrollAndClickWhenFree(app, `${keys}${button('Register Security Key')}`);
  await waitFor(async () => (await text(app, `${keys}//p[@role='alert']`)) === 'Passkeys require HTTPS, or localhost during development.', {
    what: 'refusal',
  });
  const webauthnCalls = (await central.requests()).filter((r) => r.path.startsWith('/api/security/webauthn/') && r.path !== '/api/security/webauthn/credentials');
  assert.deepEqual(webauthnCalls, []);

  const codes = "//section[@data-testid='backup-codes-section']";
  const status = `${codes}//p[@data-testid='backup-codes-status']`;
  await waitFor(async () => /^1 of 1 codes remaining · Generated /.test(await text(app, status)), { what: 'seeded status' });
  await scrollAndClickWhenFree(app, `${codes}${button('Regenerate Codes')}`);
  await answerPrompt(app, 'Enter your 2FA code to regenerate codes (this will invalidate existing codes):', '123456');
  await waitFor(async () => /^10 of 10 codes remaining · Generated /.test(await text(app, status)), { what: '10 of 10' });
  const shown = await app.exec(`return [...document.querySelectorAll('[data-testid="backup-codes"] li')].map((li) => li.textContent.trim())`);
  assert.equal(shown.length, 10);
  const [generate] = await central.requests({ method: 'POST', path: '/api/security/backup-codes/generate' });
  assert.deepEqual(generate.body, { totpCode: '123456' });

  await scrollAndClickWhenFree(app, `${codes}${button('Copy all codes')}`);
  await waitFor(async () => (await app.exec(`return document.evaluate("${codes}${button('Copied!')}", document, null, XPathResult.BOOLEAN_TYPE, null).booleanValue`)), {
    what: 'Copied!',
  }).catch(async (e) => {
    throw new Error(`${e.message}; section says: ${await text(app, codes)}`);
  });
  // the system clipboard, as another program reads it
  assert.equal(execFileSync('python3', [X11, 'clipboard'], { encoding: 'utf8' }), shown.join('\n'));

  await scrollAndClickWhenFree(app, `${codes}${button('Reveal Codes')}`);
  await answerPrompt(app, 'Enter your 2FA code to reveal your backup codes:', '123456');
  await waitFor(async () => (await central.requests({ method: 'POST', path: '/api/security/backup-codes/reveal' })).length === 1, { what: 'reveal' });
  const revealed = await waitFor(
    async () => {
      const list = await app.exec(`return [...document.querySelectorAll('[data-testid="backup-codes"] li')].map((li) => [li.textContent.trim(), li.dataset.used ?? null])`);
      return list.length === 10 ? list : null;
    },
    { what: 'revealed codes' },
  );
  assert.deepEqual(revealed, shown.map((c) => [c, null]));
});
