// Realm settings inside the program: a saved name, a role toggle above bit 31
// sent as the exact number, and an invite link copied on the web domain (the
// program's own page address is no address anyone else can open).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, openAsLocal } from './harness.mjs';

const byText = (tag, text) => `//*[@role='dialog']//${tag}[normalize-space(.)='${text}']`;

test('Realm Settings in the program: a name saved, "Manage Bots" (bit 48) sent exactly, an invite copied as https', async (t) => {
  const { service, app } = await launchWithService(t);
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.control('POST', 'admin-roles', {
    roles: [
      { id: 1, name: '@everyone', color: null, permissions: 1, position: 0, is_default: 1 },
      { id: 3, name: 'Helper', color: null, permissions: 5, position: 3, is_default: 0 },
    ],
  });
  await realm.control('POST', 'admin-invites', { rows: [{ code: 'desk1', channel_name: null, creator_username: 'owner', current_uses: 0, max_uses: 0, expires_at: null }] });

  await openAsLocal(app, realmUrl, 'owner');
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="splash"]') === null && document.querySelector('[title="Realm Settings"]') !== null`), { what: 'realm name button' });
  await app.click(await app.find("//*[@title='Realm Settings']"));

  // overview: a new name, saved as part of the whole record
  const name = await waitFor(() => app.find("//*[@data-testid='admin-overview']//label[span[normalize-space(.)='Server Name']]/input"), { what: 'name field' });
  await app.request('POST', `/element/${name}/clear`, {});
  await app.type(name, 'Desk Realm');
  await app.click(await app.find(byText('button', 'Save Changes')));
  await waitFor(() => app.find("//*[normalize-space(.)='Settings saved successfully!']"), { what: 'saved note' });
  const [put] = await realm.requests({ method: 'PUT', path: '/api/admin/settings' });
  assert.equal(put.body.name, 'Desk Realm');
  // the whole record goes out, not only the changed field
  assert.deepEqual(Object.keys(put.body).sort().slice(0, 4), ['avatarMaxMb', 'description', 'maxAnimatedEmotes', 'maxAnimatedStickers']);

  // roles: bit 48 on a role worth 5
  await app.click(await app.find("//*[@role='tab' and normalize-space(.)='Roles']"));
  await app.click(await waitFor(() => app.find("//*[@data-testid='role-row-3']//button[normalize-space(.)='Edit']"), { what: 'role row' }));
  const manageBots = await waitFor(() => app.find("//*[@data-testid='role-row-3']//label[.//span[normalize-space(.)='Manage Bots']]/input"), { what: 'Manage Bots row' });
  await app.click(manageBots);
  await app.click(await waitFor(() => app.find(byText('button', 'Apply')), { what: 'unsaved bar' }));
  const rolePuts = await waitFor(async () => {
    const list = await realm.requests({ method: 'PUT', path: '/api/admin/roles/3' });
    return list.length ? list : null;
  }, { what: 'role PUT' });
  assert.equal(rolePuts[0].body.permissions, 2 ** 48 + 5);

  // invites: the copied link, as the page hands it to the clipboard
  await app.exec(`
    window.__copied = [];
    const write = navigator.clipboard?.writeText?.bind(navigator.clipboard);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: (text) => { window.__copied.push(text); return write ? write(text).catch(() => {}) : Promise.resolve(); } } });
    return true;`);
  await app.click(await app.find("//*[@role='tab' and normalize-space(.)='Invites']"));
  await app.click(await waitFor(() => app.find("//*[@data-testid='invite-desk1']//button[normalize-space(.)='Copy']"), { what: 'invite row' }));
  const copied = await waitFor(async () => {
    const list = await app.exec(`return window.__copied;`);
    return list.length ? list : null;
  }, { what: 'copied link' });
  assert.match(copied[0], /^https:\/\/[^/]+\/invite\/desk1$/);
});
