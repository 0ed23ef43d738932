// The composer's editable field inside the program: real key presses through
// the web view reach the realm as one message, and the row shows it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launchWithService, waitFor, openAsLocal } from './harness.mjs';

test('typed text and a picked emote reach the channel through the composer field; Backspace removes an emote whole', async (t) => {
  const { service, app } = await launchWithService(t);
  const realm = service.urls.realms[0];

  await openAsLocal(app, realm, 'bob');

  const field = await waitFor(() => app.find("//*[@contenteditable='true' and @aria-label='Send a message...']"), { what: 'composer field' });
  // The splash may still cover the page for a moment: focus once it is gone.
  await waitFor(async () => {
    await app.click(field);
    return true;
  }, { what: 'clickable field' });
  await app.type(field, 'hello from the desktop');
  await waitFor(() => app.exec(`return document.activeElement?.textContent === 'hello from the desktop'`), { what: 'typed text' });
  await app.type(field, '\uE007'); // Enter

  const row = "//*[@data-testid='message-content' and contains(normalize-space(.), 'hello from the desktop')]";
  await waitFor(() => app.find(row), { what: 'sent message row' });
  assert.equal(await app.exec(`return document.activeElement?.textContent ?? null`), '', 'the field is cleared after sending');

  const count = `return [...document.querySelectorAll('[data-testid="message-content"]')].filter((e) => e.textContent.includes('hello from the desktop')).length`;
  assert.equal(await app.exec(count), 1);

  // An emote picked from the completion list sits in the field as an image;
  // Backspace right after it takes the whole image away.
  const images = `return document.activeElement?.querySelectorAll('img[data-token]').length ?? -1`;
  const pickEmote = async () => {
    await app.type(field, ':wav');
    await waitFor(() => app.find("//*[contains(normalize-space(.), ':wave:')]"), { what: 'emote completion' });
    await app.type(field, '\uE004'); // Tab picks
    await waitFor(async () => (await app.exec(images)) === 1, { what: 'emote image in the field' });
  };
  await pickEmote();
  await app.type(field, '\uE003\uE003'); // Backspace: the space, then the image
  await waitFor(async () => (await app.exec(images)) === 0, { what: 'emote removed' });
  await pickEmote();
  await app.type(field, 'waves\uE007');
  await waitFor(() => app.find("//*[@data-testid='message-content' and contains(., 'waves')]//img"), { what: 'emote in the sent message' });
});
