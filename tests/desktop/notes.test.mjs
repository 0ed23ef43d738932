// Personal notes inside the program: a PIN note written there is opened by
// the test from the record the service keeps (Node's own PBKDF2 and AES-GCM),
// and a PIN note sealed the same way outside opens there. The program must be
// built with the test service's central address.
import assert from 'node:assert/strict';
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { startService } from '../service/server.mjs';
import { CENTRAL_PORT, launch, makeHome, waitFor } from './harness.mjs';

const PIN = 'kv-4821';

const clickWhenFree = (app, xpath) =>
  waitFor(async () => {
    try {
      await app.click(await app.find(xpath));
      return true;
    } catch {
      return false;
    }
  }, { what: xpath });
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

function seal(key, plaintext) {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const data = Buffer.concat([cipher.update(JSON.stringify(plaintext), 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({ content: data.toString('base64'), iv: iv.toString('base64') });
}

test('PIN notes: one written in the program opens outside it, one sealed outside opens in it', async (t) => {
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

  // a note sealed by Node with the PIN, as another device would store it
  const salt = randomBytes(16).toString('base64');
  const token = await central.token({ username: 'alice' });
  const made = await fetch(`${service.urls.central}/api/personal-notes`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'From outside', encryptedContent: seal(pinKey(salt), { title: 'From outside', body: 'sealed by node', version: 1 }), lockType: 'pin', lockSalt: salt }),
  });
  assert.equal(made.status, 201);

  app = await launch({ env: home.env });
  await clickWhenFree(app, "//button[starts-with(normalize-space(.), 'Login / Register')]");
  await typeWhenFree(app, "//input[@id=//label[normalize-space(.)='Username']/@for]", 'alice');
  await typeWhenFree(app, "//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]", '123456');
  await clickWhenFree(app, "//button[normalize-space(.)='Log In']");
  await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[normalize-space(.)='My Notes']");

  // the outside note opens with its PIN
  await clickWhenFree(app, "//button[@data-testid='note-row' and contains(., 'From outside')]");
  await clickWhenFree(app, "//button[normalize-space(.)='Unlock Note']");
  await typeWhenFree(app, "//input[@id='pin']", PIN);
  await clickWhenFree(app, "//button[@type='submit' and normalize-space(.)='Unlock']");
  await waitFor(async () => (await valueOf(app, "//textarea[@aria-label='Note']")) === 'sealed by node', { what: 'the outside note opened' });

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
