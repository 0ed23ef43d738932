// Calls inside the program with real media: the program signed in as Alice (a
// central account) on a real audio server, Bob a Chromium member whose
// signalling is a socket of the central server and whose media is a bare room
// page. Each side's tone is measured at the other side by pitch; the controls
// and the call's end change what is measured.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { clickWhenFree, waitFor } from './harness.mjs';
import { click, mediaProgram, peerHears, PEER_TONE, PROGRAM_TONE, signIn, speakersHear } from './media.mjs';
import { chromiumPeer, connectSocket, request } from './peer.mjs';

const directCall = (part) => `[data-testid="direct-call"] ${part}`;
const callStatus = (app) => app.exec(`return document.querySelector('[data-testid="call-status"]')?.innerText ?? ''`);
const hearsProgram = (peer, heard, what) => peerHears(peer, heard, what, { tone: PROGRAM_TONE });

/**
 * The program signed in as Alice with a direct conversation with Bob (online), and Bob: his central socket and his
 * Chromium member, whose microphone plays PEER_TONE.
 */
async function callers(t) {
  const program = await mediaProgram(t);
  const { service, app } = program;
  const central = new ServiceClient(service.urls.central);
  await central.seed({ users: [{ username: 'bob', profile: { displayName: 'Bob', status: 'online' } }] });
  const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const users = (await central.control('GET', 'data')).users;
  const [alice, bob] = ['alice', 'bob'].map((name) => users.find((u) => u.username === name));
  await signIn(app, { token: await central.token({ username: 'alice' }), user: { id: alice.id, username: 'alice', accountType: 'central' }, syncKey: alice.syncKey });
  await waitFor(async () => (await central.socketEvents('dm:register')).some((e) => e.userId === alice.id), {
    timeout: 30_000,
    what: 'the program on the central socket',
  });
  const socket = await connectSocket(t, service.urls.central, await central.token({ username: 'bob' }));
  const peer = await chromiumPeer(t, { tone: PEER_TONE });
  /** Bob's member joins the call's room with a token of the call's socket. */
  const joinCall = async (callId) => peer.join(await request(socket, 'media:v1:token', { callId }));
  return { ...program, central, conversationId, alice, bob, socket, peer, joinCall };
}

/** Both sides hear each other, by pitch, and the program records the audio server's microphone. */
async function bothHear({ speakers, app, audio, programPids, peer, alice }, call) {
  await speakersHear({ speakers, app, audio, programPids }, true, `the program to play Bob (${call})`);
  await hearsProgram(peer, true, `Bob to hear the program (${call})`);
  assert.deepEqual(await peer.remoteIdentities(), [alice.id]);
  assert.deepEqual((await audio.recordingStreams(programPids())).map((s) => s.device), ['microphone']);
}

test('Bob calls and the program accepts: each hears the other, mute silences the program, "End Call" ends the media on both sides', async (t) => {
  const room = await callers(t);
  const { app, socket, peer, audio, programPids, conversationId } = room;
  const initiated = once(socket, 'call:initiated');
  socket.emit('call:initiate', { conversationId, mediaType: 'audio', privacyMode: false });
  const [{ callId }] = await initiated;
  const accepted = once(socket, 'call:accepted');
  await clickWhenFree(app, "//button[@data-testid='incoming-call-card']");
  await clickWhenFree(app, "//*[@data-testid='incoming-call-bar']//button[normalize-space(.)='Accept']");
  assert.deepEqual((await accepted)[0], { callId });
  await room.joinCall(callId);

  await bothHear(room, 'accepted');
  await waitFor(async () => /LiveKit Connected/.test(await callStatus(app)) && /Media Path LiveKit SFU \/ connected/.test(await callStatus(app)), {
    what: 'the call status connected',
  });
  assert.match(await callStatus(app), /DM Call \/ Bob/);

  await click(app, directCall('button[aria-label="Mute microphone"]'));
  await hearsProgram(peer, false, 'silence at Bob while the program is muted');
  await click(app, directCall('button[aria-label="Unmute microphone"]'));
  await hearsProgram(peer, true, 'the program again after unmuting');

  const ended = once(socket, 'call:ended');
  await click(app, directCall('button[aria-label="End Call"]'));
  const [end] = await ended;
  assert.deepEqual([end.callId, end.reason], [callId, 'ended']);
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await waitFor(async () => (await peer.remoteIdentities()).length === 0, { what: 'Bob alone in the room' });
  await hearsProgram(peer, false, 'silence at Bob after the call');
  await speakersHear(room, false, 'nothing of Bob played after the call');
});

test('the program calls and Bob accepts: each hears the other; Bob ends the call and the program lets go of the microphone', async (t) => {
  const room = await callers(t);
  const { app, socket, audio, programPids } = room;
  await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[contains(., 'Direct Chats')]");
  await clickWhenFree(app, "//*[@data-testid='dm-row' and contains(., 'Bob')]");
  const incoming = once(socket, 'call:incoming');
  await click(app, '[data-testid="dm-conversation"] button[aria-label="Start audio call"]');
  await clickWhenFree(app, "//button[.//span[normalize-space(.)='P2P Mode']]");
  const [{ callId }] = await incoming;
  socket.emit('call:answer', { callId, accept: true });
  await room.joinCall(callId);
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="direct-call"]')?.dataset.status === 'active'`), { what: 'the call active' });

  await bothHear(room, 'called');

  socket.emit('call:end', { callId, reason: 'ended' });
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="direct-call"]') === null`), { what: 'the call view gone' });
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await speakersHear(room, false, 'nothing of Bob played after the call');
});

test('a group call started by Bob, joined in the program from "Ongoing Voice Calls": each hears the other; leaving lets go of the microphone', async (t) => {
  const room = await callers(t);
  const { app, central, socket, peer, audio, programPids } = room;
  const { id: groupChatId } = await central.control('POST', 'group-chat', { name: 'Weekend', usernames: ['alice', 'bob'] });
  const initiated = once(socket, 'gc:call:initiated');
  socket.emit('gc:call:initiate', { groupChatId, mediaType: 'audio' });
  const [{ callId }] = await initiated;
  await room.joinCall(callId);

  const joined = once(socket, 'gc:call:participant-joined');
  await clickWhenFree(app, "//*[@data-testid='ongoing-voice-calls']//button[normalize-space(.)='Join']");
  assert.equal((await joined)[0].userId, room.alice.id);
  await bothHear(room, 'group');

  const left = once(socket, 'gc:call:participant-left');
  await clickWhenFree(app, "//*[@data-testid='user-profile-bar']//*[@data-testid='call-docked-bar']//button[@aria-label='Leave call' or normalize-space(.)='Leave call']");
  assert.equal((await left)[0].userId, room.alice.id);
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await waitFor(async () => (await peer.remoteIdentities()).length === 0, { what: 'Bob alone in the room' });
});
