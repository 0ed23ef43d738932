// Profiles inside the program: a GIF avatar drawn as a still through the
// engine's canvas from the service's picture, a picture cropped through the
// engine's canvas and uploaded, and a YouTube sign-in address handed to the
// system opener. The program must be built with the test service's central address.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, clickWhenFree } from './harness.mjs';


const ALICE = { id: 'c-1001', username: 'alice', syncKey: 'b6c1d0e5f4a3928170ffeeddccbbaa99887766554433221100a1b2c3d4e5f607' };

test('a GIF avatar with animated avatars off shows a PNG still of its first frame', async (t) => {
  const { service, app } = await launchWithService(t);
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  await realm.control('POST', 'people', { profiles: { bob: { avatar: '/__images/avatar.gif' } } });
  await realm.post({ content: 'hello from bob', username: 'bob' });
  const token = await realm.token({ username: 'owner' });
  const session = { token, serverUrl: realmUrl, user: { id: 1, username: 'owner', accountType: 'local', permissions: 0, role: 'owner', isOwner: true } };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `localStorage.setItem('vantoria_session', arguments[0]);
     const s = JSON.parse(localStorage.getItem('vantoria.settings') || '{}'); s.playGifAvatars = false;
     localStorage.setItem('vantoria.settings', JSON.stringify(s)); location.reload(); return true;`,
    JSON.stringify(session),
  );
  await clickWhenFree(app, "//button[@data-testid='message-author' and normalize-space(.)='bob']").catch(async (error) => {
    error.message += `; the page: ${await app.exec(`return document.body.innerText.slice(0, 600)`)}`;
    throw error;
  });
  const still = await waitFor(
    () =>
      app.run(`
        const img = document.querySelector('[data-testid="profile-viewer"] img[alt="bob"]');
        if (!img || !img.src.startsWith('data:image/png')) return null;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return { size: [img.naturalWidth, img.naturalHeight], pixel: Array.from(g.getImageData(2, 2, 1, 1).data) };`).then((r) => (r.ok ? r.v : null)),
    { what: 'the still avatar' },
  );
  assert.deepEqual(still, { size: [16, 16], pixel: [230, 20, 20, 255] });
});

test('own social profile: a PNG cropped through the engine canvas is uploaded at 512×512; the YouTube sign-in address goes to openExternal', async (t) => {
  const { service, app } = await launchWithService(t);
  const realmUrl = service.urls.realms[0];
  const realm = new ServiceClient(realmUrl);
  const central = new ServiceClient(service.urls.central);
  const centralToken = await central.token({ username: ALICE.username });
  const joined = await (await fetch(`${realmUrl}/api/auth/central`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ token: centralToken }) })).json();
  await realm.seed({ info: { name: 'Realm A' } });
  await realm.post({ content: 'my own words', username: 'alice' });
  const servers = [{ url: realmUrl, name: 'Realm A', token: joined.token, info: { name: 'Realm A' } }];
  // the client's own start writes its stores: the session goes in once the page has loaded, as a sign-in does
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(
    `localStorage.setItem('vantoria_session', arguments[0]); localStorage.setItem('vantoria_servers', arguments[1]); location.reload(); return true;`,
    JSON.stringify({ token: centralToken, user: { id: ALICE.id, username: ALICE.username, accountType: 'central' }, syncKey: ALICE.syncKey }),
    JSON.stringify(servers),
  );
  await clickWhenFree(app, "//*[@data-testid='realm-rail']//button[normalize-space(.)='Realm A' or @aria-label='Realm A']");
  await clickWhenFree(app, "//button[@data-testid='message-author' and normalize-space(.)='alice']");
  await clickWhenFree(app, "//button[normalize-space(.)='View Social Profile']");
  await clickWhenFree(app, "//button[normalize-space(.)='Edit Social Profile']");

  // a 300×200 PNG made by the engine, chosen in the avatar field
  const chosen = await app.run(`
    const canvas = document.createElement('canvas');
    canvas.width = 300; canvas.height = 200;
    const g = canvas.getContext('2d'); g.fillStyle = '#22aa77'; g.fillRect(0, 0, 300, 200);
    const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
    const input = document.querySelector('input[aria-label="Avatar file"]');
    const list = new DataTransfer(); list.items.add(new File([blob], 'desk.png', { type: 'image/png' }));
    input.files = list.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return true;`);
  assert.deepEqual(chosen, { ok: true, v: true });
  await clickWhenFree(app, "//button[normalize-space(.)='Apply Crop']");
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="social-message"]')?.textContent === 'Avatar updated.'`), { what: 'avatar updated' });
  const { uploads } = await central.control('GET', 'people');
  assert.deepEqual(uploads.map((u) => [u.kind, u.filename, u.type, u.png]), [['avatar', 'desk-cropped.png', 'image/png', { width: 512, height: 512 }]]);

  // the sign-in address leaves through the page API's system opener
  await app.exec(`
    window.__opened = [];
    window.electron.openExternal = (url) => { window.__opened.push(url); return Promise.resolve({ ok: true }); };
    return true;`);
  const field = await app.find("//label[span[normalize-space(.)='YouTube Channel URL']]/input");
  await app.type(field, 'https://www.youtube.com/@desk');
  await clickWhenFree(app, "//button[normalize-space(.)='Verify Link']");
  const opened = await waitFor(async () => {
    const list = await app.exec(`return window.__opened;`);
    return list.length ? list : null;
  }, { what: 'openExternal call' });
  assert.deepEqual(opened, [`${service.urls.central}/__verify/youtube`]);
  const [start] = await central.requests({ path: '/api/profile/social-links/youtube/verify/start' });
  assert.deepEqual(start.body, { url: 'https://www.youtube.com/@desk' });
});
