// The theater inside the program with no media server to reach: "Join Theater"
// reaches the realm and ends at once in the theater's own text, and the realm
// sees the join and then the leave.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, openAsLocal } from './harness.mjs';

test('"Join Theater" shows the theater view and ends quickly in the media failure; the realm sees join then leave', async (t) => {
  const { service, app } = await launchWithService(t);
  const realm = new ServiceClient(service.urls.realms[0]);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'cinema', name: 'Cinema', type: 'theater', position: 1 },
    ],
  });
  await openAsLocal(app, realm.url, 'bob');

  const row = await waitFor(() => app.find("//nav[@data-testid='channel-sidebar']//button[contains(., 'Cinema')]"), { timeout: 30_000, what: 'the theater row' });
  await waitFor(async () => {
    await app.click(row);
    return true;
  }, { what: 'clickable row' });
  await waitFor(() => app.find("//*[@data-testid='theater-channel']//*[contains(., 'Synchronized video watching with other members')]"), { what: 'the join card' });
  const join = await app.find("//button[normalize-space(.)='Join Theater']");
  const started = Date.now();
  await app.click(join);
  await waitFor(() => app.find("//*[@data-testid='theater-error' and normalize-space(.)='LiveKit media is unavailable for this theater.']"), { timeout: 15_000, what: 'the media failure' });
  assert.ok(Date.now() - started < 15_000);

  const events = (await realm.socketEvents()).filter((e) => e.userId === 2 && ['theater:join', 'theater:leave'].includes(e.event)).map((e) => [e.event, e.payload?.channelId]);
  assert.deepEqual(events, [
    ['theater:join', 'cinema'],
    ['theater:leave', 'cinema'],
  ]);
  // nobody is left in the realm's room
  assert.equal(await realm.control('GET', 'theater?channelId=cinema').then((r) => r?.members.length ?? 0), 0);
});
