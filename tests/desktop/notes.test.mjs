// Personal notes inside the program: a PIN note written there is opened by
// the test from the record the service keeps (Node's own PBKDF2 and AES-GCM),
// and a PIN note written by the same client in Chromium (web/dist, served
// here) opens there. The program and web/dist must be built with the test
// service's central address.
import assert from 'node:assert/strict';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { startService } from '../service/server.mjs';
import { startServer } from '../../web/e2e/serve-dist.mjs';
import { CENTRAL_PORT, ROOT, launch, makeHome, waitFor, clickWhenFree } from './harness.mjs';

const PIN = 'kv-4821';

const typeWhenFree = (app, xpath, text) =>
  waitFor(async () => {
    try {
      await app.type(await app.find(xpath), text);
      return true;
    } catch {
      return false;
    }
  }, { what: xpath });
const valueOf = (app, xpath) =>
  app.exec(`const el = document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue; return el ? el.value : null;`);

const pinKey = (salt) => pbkdf2Sync(PIN, Buffer.from(salt, 'base64'), 100_000, 32, 'sha256');

function openSealed(key, encryptedContent) {
  const { content, iv } = JSON.parse(encryptedContent);
  const data = Buffer.from(content, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(iv, 'base64'));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8'));
}

/** Writes a PIN-locked note as alice with the client running in Chromium. */
async function writeInChromium(service, central, { title, body }) {
  const { chromium } = await import(join(ROOT, 'web/node_modules/playwright-core/index.mjs'));
  const site = await startServer({ root: join(ROOT, 'web/dist') });
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium' });
  try {
    const page = await browser.newPage({ baseURL: site.url });
    const token = await central.token({ username: 'alice' });
    const alice = (await central.control('GET', 'data')).users.find((u) => u.username === 'alice');
    await page.addInitScript((value) => {
      if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
    }, JSON.stringify({ token, user: { id: alice.id, username: 'alice', accountType: 'central' }, syncKey: alice.syncKey }));
    await page.goto('/');
    await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'My Notes' }).click();
    await page.getByRole('button', { name: 'New Note' }).click();
    await page.getByRole('textbox', { name: 'Title' }).fill(title);
    await page.getByRole('textbox', { name: 'Note' }).fill(body);
    await waitFor(async () => (await central.control('GET', 'data')).personalNotes.some((n) => n.title === title), { what: 'the Chromium note saved' });
    await page.getByRole('button', { name: 'Note Lock Settings' }).click();
    await page.getByText('PIN Lock').click();
    await page.getByLabel('New PIN').fill(PIN);
    await page.getByLabel('Confirm PIN').fill(PIN);
    await page.getByRole('button', { name: 'Save' }).click();
    await waitFor(async () => (await central.control('GET', 'data')).personalNotes.some((n) => n.title === title && n.lockType === 'pin'), { what: 'the Chromium note locked' });
  } finally {
    await browser.close();
    await new Promise((done) => site.server.close(done));
  }
}

test('PIN notes: one written in the program opens with Node\'s crypto, one written in Chromium opens in the program', async (t) => {
  const service = await startService({ centralPort: CENTRAL_PORT, realmPorts: [] });
  const central = new ServiceClient(service.urls.central);
  const home = makeHome();
  let app = null;
  t.after(async () => {
    await app?.close();
    await service.close();
    home.cleanup();
  });
  const notes = async () => (await central.control('GET', 'data')).personalNotes;

  // written and locked with the PIN by the client in Chromium
  await writeInChromium(service, central, { title: 'From outside', body: 'sealed by chromium' });

  app = await launch({ env: home.env });
  await clickWhenFree(app, "//button[starts-with(normalize-space(.), 'Login / Register')]");
  await typeWhenFree(app, "//input[@id=//label[normalize-space(.)='Username']/@for]", 'alice');
  await typeWhenFree(app, "//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]", '123456');
  await clickWhenFree(app, "//button[normalize-space(.)='Log In']");
  await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[normalize-space(.)='My Notes']");

  // the Chromium note opens with its PIN
  await clickWhenFree(app, "//button[@data-testid='note-row' and contains(., 'From outside')]");
  await clickWhenFree(app, "//button[normalize-space(.)='Unlock Note']");
  await typeWhenFree(app, "//input[@id='pin']", PIN);
  await clickWhenFree(app, "//button[@type='submit' and normalize-space(.)='Unlock']");
  await waitFor(async () => (await valueOf(app, "//textarea[@aria-label='Note']")) === 'sealed by chromium', { what: 'the Chromium note opened' });

  // a new note, locked with the PIN in the program
  await clickWhenFree(app, "//button[normalize-space(.)='New Note']");
  await typeWhenFree(app, "//input[@aria-label='Title']", 'From the program');
  await typeWhenFree(app, "//textarea[@aria-label='Note']", 'written in webkit');
  await waitFor(async () => (await notes()).some((n) => n.title === 'From the program'), { what: 'the new note saved' });
  await clickWhenFree(app, "//button[@aria-label='Note Lock Settings']");
  await clickWhenFree(app, "//label[.//span[normalize-space(.)='PIN Lock']]");
  await typeWhenFree(app, "//input[@id='new-pin']", PIN);
  await typeWhenFree(app, "//input[@id='confirm-pin']", PIN);
  await clickWhenFree(app, "//button[normalize-space(.)='Save']");
  const stored = await waitFor(async () => (await notes()).find((n) => n.title === 'From the program' && n.lockType === 'pin'), { what: 'the PIN lock stored' });
  assert.deepEqual(openSealed(pinKey(stored.lockSalt), stored.encryptedContent), { title: 'From the program', body: 'written in webkit', version: 1 });
});
