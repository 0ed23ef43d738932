// The theater inside the program with real media: the program joins a theater
// channel whose media room is on the real media server, beside a Chromium
// member (the realm's owner) in the same room. The status panel says the room is
// connected; the program's microphone, once turned on, reaches the member, and
// the member's reaches the program's speakers; leaving lets go of the microphone.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { mediaTokenFor } from '../media/harness.mjs';
import { clickWhenFree, openAsLocal, waitFor } from './harness.mjs';
import { mediaProgram, peerHears, PEER_TONE, PROGRAM_TONE, speakersHear } from './media.mjs';
import { chromiumPeer, connectSocket, request } from './peer.mjs';

const text = (app, testId) => app.exec(`return document.querySelector('[data-testid="${testId}"]')?.innerText ?? null`);

test('"Join Theater" with the media server: connected in the status panel, the microphone reaches a Chromium member once on, the member is heard, leaving lets go', async (t) => {
  const program = await mediaProgram(t);
  const { app, service, audio, programPids } = program;
  const realm = new ServiceClient(service.urls.realms[0]);
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'cinema', name: 'Cinema', type: 'theater', position: 1 },
    ],
  });
  // the owner in the theater: on the realm's socket, and in its media room with Chromium
  const owner = await connectSocket(t, realm.url, await realm.token({ username: 'owner' }));
  await request(owner, 'theater:join', { channelId: 'cinema' });
  owner.emit('theater:mic-state', { channelId: 'cinema', micEnabled: true });
  const peer = await chromiumPeer(t, { tone: PEER_TONE });
  await peer.join(await mediaTokenFor(realm.url, 'owner', 'cinema', 'theater'));

  await openAsLocal(app, realm.url, 'bob');
  await clickWhenFree(app, "//nav[@data-testid='channel-sidebar']//button[contains(., 'Cinema')]");
  await clickWhenFree(app, "//button[normalize-space(.)='Join Theater']");
  await waitFor(async () => /Theater LiveKit Connected/.test((await text(app, 'theater-status')) ?? ''), {
    timeout: 30_000,
    what: 'the status panel connected',
  }).catch(async (error) => {
    error.message += `; the theater's error: ${await text(app, 'theater-error')}`;
    throw error;
  });
  assert.equal(await text(app, 'theater-error'), null);
  assert.match(await text(app, 'theater-status'), /Media Path LiveKit SFU/);
  await waitFor(async () => JSON.stringify(await peer.remoteIdentities()) === '["2"]', { what: 'the program in the media room' });

  // the member is heard; the program's microphone starts off and, turned on, reaches the member
  await speakersHear(program, true, 'the program to play the member', { page: `document.querySelector('[data-testid="theater-channel"]')?.innerText` });
  await peerHears(peer, false, 'silence at the member while the microphone is off', { tone: PROGRAM_TONE, from: '2' });
  await clickWhenFree(app, "//*[@data-testid='theater-channel']//button[@title='Enable mic']");
  await peerHears(peer, true, 'the member to hear the program', { tone: PROGRAM_TONE, from: '2' });
  assert.deepEqual((await audio.recordingStreams(programPids())).map((s) => s.device), ['microphone']);

  await clickWhenFree(app, "//*[@data-testid='user-profile-bar']//*[@data-testid='call-docked-bar']//button[normalize-space(.)='Leave theater']");
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await waitFor(async () => (await peer.remoteIdentities()).length === 0, { what: 'the member alone in the room' });
  const events = (await realm.socketEvents()).filter((e) => e.userId === 2 && ['theater:join', 'theater:leave'].includes(e.event)).map((e) => e.event);
  assert.deepEqual(events, ['theater:join', 'theater:leave']);
});
