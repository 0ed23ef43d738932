// A direct conversation inside the program: a message from the service's
// user appears, one typed in the program is read by the service's device, and
// after a restart the conversation opens from the local database alone. The
// program must be built with the test service's central address.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { ServiceDevice } from '../service/dmDevice.mjs';
import { startService } from '../service/server.mjs';
import { CENTRAL_PORT, launch, makeHome, waitFor, clickWhenFree } from './harness.mjs';

const bodyHas = (app, text) => app.exec(`return document.body.innerText.includes(${JSON.stringify(text)})`);

async function openConversation(app) {
  await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[starts-with(normalize-space(.), 'Direct Chats')]");
  await clickWhenFree(app, "//button[@data-testid='dm-row' and contains(., 'bob')]");
}

test('a conversation with the service user: receive, send, and reopen from the database after a restart', async (t) => {
  const service = await startService({ centralPort: CENTRAL_PORT, realmPorts: [] });
  const central = new ServiceClient(service.urls.central);
  const home = makeHome();
  let app = null;
  t.after(async () => {
    await app?.close();
    await service.close();
    home.cleanup();
  });
  await central.seed({ users: [{ username: 'bob' }] });
  const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const bobId = (await central.control('GET', 'data')).users.find((u) => u.username === 'bob').id;
  const aliceId = (await central.control('GET', 'data')).users.find((u) => u.username === 'alice').id;
  const bob = new ServiceDevice(service.urls.central, await central.token({ username: 'bob' }));
  await bob.register();

  app = await launch({ env: home.env });
  await clickWhenFree(app, "//button[starts-with(normalize-space(.), 'Login / Register')]");
  await app.type(await waitFor(() => app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), { what: 'username field' }), 'alice');
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]"), '123456');
  await app.click(await app.find("//button[normalize-space(.)='Log In']"));
  await waitFor(async () => (await central.requests({ method: 'POST', path: '/api/devices/register' })).some((r) => r.body.platform === 'desktop'), { what: 'device registration' });

  // Bob writes first, encrypted for the program's device
  const payload = await bob.encrypt(conversationId, 'hello from the service');
  const sent = await bob.call('POST', `/api/dms/${aliceId}/send`, { encryptedPayload: payload, notificationPreviewEnvelopes: [], nsfwTags: [], voiceExpiresAt: null, scheduledAt: null });
  assert.equal(sent.status, 200);
  await openConversation(app);
  await waitFor(() => bodyHas(app, 'hello from the service'), { what: 'the service message' });

  const field = await waitFor(() => app.find("//*[@data-testid='dm-conversation']//*[@contenteditable='true']"), { what: 'composer field' });
  await app.type(field, 'hello from the program\uE007');
  const mine = await waitFor(async () => {
    const state = await central.control('POST', 'dm-state', { conversationId });
    return state.messages.find((m) => m.senderId === aliceId) ?? null;
  }, { what: 'the sent message at the service' });
  assert.deepEqual(await bob.decrypt(conversationId, mine.encryptedPayload), { format: 2, text: 'hello from the program' });

  // both copies are in the database (written in the background) before the program ends
  const stored = () =>
    app.execAsync(
      `const done = arguments[arguments.length - 1];
       const open = indexedDB.open(${JSON.stringify(`vantoria-dms-${aliceId}`)});
       // not made yet: this look must not make it (an empty first version would stand in the program's way)
       open.onupgradeneeded = () => open.transaction.abort();
       open.onerror = () => done(0);
       open.onsuccess = () => {
         const db = open.result;
         if (!db.objectStoreNames.contains('messages')) { db.close(); done(0); return; }
         const c = db.transaction('messages').objectStore('messages').count();
         c.onsuccess = () => { db.close(); done(c.result); };
         c.onerror = () => { db.close(); done(0); };
       };`,
    );
  await waitFor(async () => (await stored()) === 2, { timeout: 30_000, what: 'two stored messages' });

  // restart with the server refusing the conversation list and the history
  await app.close();
  app = null;
  await central.fault({ method: 'GET', path: '/api/dms/conversations', status: 503, body: { error: 'down' } });
  await central.fault({ method: 'GET', path: `/api/dms/${bobId}/messages`, status: 503, body: { error: 'down' } });
  app = await launch({ env: home.env });
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="signed-in-user"]')?.textContent ?? null`), { what: 'main layout' });
  await openConversation(app);
  await waitFor(async () => (await bodyHas(app, 'hello from the service')) && (await bodyHas(app, 'hello from the program')), { what: 'history from the database' });
});
