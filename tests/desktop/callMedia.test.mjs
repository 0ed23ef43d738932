// Calls inside the program with real media: the program signed in as Alice (a
// central account) on a real audio server; Bob (and in a group call Carol)
// members whose signalling is a socket of the central server and whose media
// is a bare room page in Chromium. Each side's tone is measured at the other
// side by pitch; the controls and the call's end change what is measured.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { clickWhenFree, waitFor } from './harness.mjs';
import { click, mediaProgram, OTHER_PEER_TONE, peerHears, PEER_TONE, PROGRAM_TONE, signIn, speakersHear } from './media.mjs';
import { chromiumPeer, connectSocket, request } from './peer.mjs';

const directCall = (part) => `[data-testid="direct-call"] ${part}`;
const callStatus = (app) => app.exec(`return document.querySelector('[data-testid="call-status"]')?.innerText ?? ''`);

/**
 * The program signed in as Alice, with a direct conversation with Bob; Bob and Carol (both online) are central users
 * too. Bob's member is there (see `member`).
 */
async function callers(t) {
  const program = await mediaProgram(t);
  const { service, app } = program;
  const central = new ServiceClient(service.urls.central);
  await central.seed({ users: ['Bob', 'Carol'].map((name) => ({ username: name.toLowerCase(), profile: { displayName: name, status: 'online' } })) });
  const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const users = (await central.control('GET', 'data')).users;
  const alice = users.find((u) => u.username === 'alice');
  await signIn(app, { token: await central.token({ username: 'alice' }), user: { id: alice.id, username: 'alice', accountType: 'central' }, syncKey: alice.syncKey });
  await waitFor(async () => (await central.socketEvents('dm:register')).some((e) => e.userId === alice.id), {
    timeout: 30_000,
    what: 'the program on the central socket',
  });
  const room = { ...program, central, conversationId, users, alice };
  return { ...room, bob: await member(t, room, 'bob', PEER_TONE) };
}

/** A central user's member: the user's socket on the central server and a Chromium member playing `tone`. */
async function member(t, { service, central, users }, username, tone) {
  const user = users.find((u) => u.username === username);
  const socket = await connectSocket(t, service.urls.central, await central.token({ username }));
  const peer = await chromiumPeer(t, { tone });
  /** Joins the call's room with a token of the member's socket. */
  const joinCall = async (callId) => peer.join(await request(socket, 'media:v1:token', { callId }));
  return { user, socket, peer, joinCall };
}

/** The member hears the program's tone in the program's track (`heard`) or nothing of it. */
const hearsProgram = ({ peer }, alice, heard, what) => peerHears(peer, heard, what, { tone: PROGRAM_TONE, from: alice.id });

/** The program plays Bob, Bob hears the program, both by pitch; the program records the audio server's microphone. */
async function bothHear(room, call) {
  await speakersHear(room, true, `the program to play Bob (${call})`);
  await hearsProgram(room.bob, room.alice, true, `Bob to hear the program (${call})`);
  assert.deepEqual(await room.bob.peer.remoteIdentities(), [room.alice.id]);
  assert.deepEqual((await room.audio.recordingStreams(room.programPids())).map((s) => s.device), ['microphone']);
}

test('Bob calls and the program accepts: each hears the other, mute silences the program, "End Call" ends the media on both sides', async (t) => {
  const room = await callers(t);
  const { app, bob, alice, audio, programPids, conversationId } = room;
  const initiated = once(bob.socket, 'call:initiated');
  bob.socket.emit('call:initiate', { conversationId, mediaType: 'audio', privacyMode: false });
  const [{ callId }] = await initiated;
  const accepted = once(bob.socket, 'call:accepted');
  await clickWhenFree(app, "//button[@data-testid='incoming-call-card']");
  await clickWhenFree(app, "//*[@data-testid='incoming-call-bar']//button[normalize-space(.)='Accept']");
  assert.deepEqual((await accepted)[0], { callId });
  await bob.joinCall(callId);

  await bothHear(room, 'accepted');
  await waitFor(async () => /LiveKit Connected[^]*Media Path LiveKit SFU \/ connected[^]*DM Call \/ Bob/.test(await callStatus(app)), {
    what: 'the call status connected',
  }).catch(async (error) => {
    error.message += `; the status: ${await callStatus(app)}`;
    throw error;
  });

  await click(app, directCall('button[aria-label="Mute microphone"]'));
  await hearsProgram(bob, alice, false, 'silence at Bob while the program is muted');
  await click(app, directCall('button[aria-label="Unmute microphone"]'));
  await hearsProgram(bob, alice, true, 'the program again after unmuting');

  const ended = once(bob.socket, 'call:ended');
  await click(app, directCall('button[aria-label="End Call"]'));
  const [end] = await ended;
  assert.deepEqual([end.callId, end.reason], [callId, 'ended']);
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await waitFor(async () => (await bob.peer.remoteIdentities()).length === 0, { what: 'Bob alone in the room' });
  await hearsProgram(bob, alice, false, 'silence at Bob after the call');
  await speakersHear(room, false, 'nothing of Bob played after the call');
});

test('the program calls and Bob accepts: each hears the other; Bob ends the call and the program lets go of the microphone', async (t) => {
  const room = await callers(t);
  const { app, bob, audio, programPids } = room;
  await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[contains(., 'Direct Chats')]");
  await clickWhenFree(app, "//*[@data-testid='dm-row' and contains(., 'Bob')]");
  const incoming = once(bob.socket, 'call:incoming');
  await click(app, '[data-testid="dm-conversation"] button[aria-label="Start audio call"]');
  await clickWhenFree(app, "//button[.//span[normalize-space(.)='P2P Mode']]");
  const [{ callId }] = await incoming;
  bob.socket.emit('call:answer', { callId, accept: true });
  await bob.joinCall(callId);
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="direct-call"]')?.dataset.status === 'active'`), { what: 'the call active' });

  await bothHear(room, 'called');

  bob.socket.emit('call:end', { callId, reason: 'ended' });
  await waitFor(() => app.exec(`return document.querySelector('[data-testid="direct-call"]') === null`), { what: 'the call view gone' });
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await speakersHear(room, false, 'nothing of Bob played after the call');
});

test('a group call started by Bob with Carol in it, joined in the program from "Ongoing Voice Calls": the program plays both, both hear it; leaving lets go of the microphone', async (t) => {
  const room = await callers(t);
  const { app, central, bob, alice, audio, programPids } = room;
  const carol = await member(t, room, 'carol', OTHER_PEER_TONE);
  const { id: groupChatId } = await central.control('POST', 'group-chat', { name: 'Weekend', usernames: ['alice', 'bob', 'carol'] });
  const initiated = once(bob.socket, 'gc:call:initiated');
  bob.socket.emit('gc:call:initiate', { groupChatId, mediaType: 'audio' });
  const [{ callId }] = await initiated;
  await bob.joinCall(callId);
  carol.socket.emit('gc:call:join', { callId });
  await carol.joinCall(callId);

  const joined = once(bob.socket, 'gc:call:participant-joined');
  await clickWhenFree(app, "//*[@data-testid='ongoing-voice-calls']//button[normalize-space(.)='Join']");
  assert.equal((await joined)[0].userId, alice.id);
  await speakersHear(room, true, 'the program to play Bob and Carol', { tone: [PEER_TONE, OTHER_PEER_TONE] });
  for (const [who, m] of Object.entries({ Bob: bob, Carol: carol })) await hearsProgram(m, alice, true, `${who} to hear the program`);
  assert.deepEqual((await audio.recordingStreams(programPids())).map((s) => s.device), ['microphone']);

  const left = once(bob.socket, 'gc:call:participant-left');
  await clickWhenFree(app, "//*[@data-testid='user-profile-bar']//*[@data-testid='call-docked-bar']//button[normalize-space(.)='Leave call']");
  assert.equal((await left)[0].userId, alice.id);
  await waitFor(async () => (await audio.recordingStreams(programPids())).length === 0, { what: 'no recording stream of the program' });
  await waitFor(async () => !(await bob.peer.remoteIdentities()).includes(alice.id), { what: 'the program out of the room' });
  await speakersHear(room, false, 'nothing of the call played after leaving', { tone: [PEER_TONE, OTHER_PEER_TONE] });
});
