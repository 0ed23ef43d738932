import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { ALICE, openCentralOnRealm, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// Calls against the test service's call broker, without a media server (the
// call's media answers unavailable): the ring's switch, the time-outs under
// the page clock, the ping fallback, the alerts, a refused call during a
// group call, the recovery, the group panel, push to talk in a call and the
// bars of a call out of view in the mobile layout.

test.use({ pageApi: false, allowedConsoleErrors: [/Failed to load resource/] });

interface User {
  id: string;
  username: string;
}

async function seedBob(service: Service): Promise<{ bob: User; conversationId: string }> {
  await service.central.seed({ users: [{ username: 'bob', profile: { displayName: 'Bob' } }] });
  const users = (await service.central.control<{ users: User[] }>('GET', 'data')).users;
  const { id } = await service.central.control<{ id: string }>('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  return { bob: users.find((u) => u.username === 'bob')!, conversationId: id };
}

const incoming = (bob: User, conversationId: string, callId = 'call-1') => ({ callId, conversationId, callerId: bob.id, callerName: 'Bob', callerAvatar: null, mediaType: 'audio', privacyMode: true });

/** Sends the event to Alice's socket once it is connected. */
async function emitToAlice(service: Service, event: string, payload: unknown) {
  await expect.poll(() => service.central.emit(event, payload, ALICE.id)).toBe(1);
}

const callEvents = async (service: Service, event: string) => (await service.central.socketEvents(event)).map((e) => e.payload);

async function acceptFromBob(page: Page, service: Service, bob: User, conversationId: string) {
  await emitToAlice(service, 'call:incoming', incoming(bob, conversationId));
  await page.getByTestId('incoming-call-card').click();
  await page.getByTestId('incoming-call-bar').getByRole('button', { name: 'Accept' }).click();
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
}

test('the ring obeys its switch: with "soundDMIncomingCall" off the card shows and nothing plays', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await page.addInitScript(() => {
    const raw = localStorage.getItem('vantoria.settings');
    localStorage.setItem('vantoria.settings', JSON.stringify({ ...(raw ? JSON.parse(raw) : {}), soundDMIncomingCall: false }));
  });
  await page.clock.install();
  await openSignedInCentral(page, service);
  await emitToAlice(service, 'call:incoming', incoming(bob, conversationId));
  const card = page.getByTestId('incoming-call-card');
  await expect(card).toHaveAttribute('title', 'Incoming call from Bob');
  await page.clock.runFor(10_000);
  await expect(card).toHaveAttribute('data-ring-plays', '0');
});

test('an unanswered call rings three times and is declined at 30 s', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await page.clock.install();
  await openSignedInCentral(page, service);
  await emitToAlice(service, 'call:incoming', incoming(bob, conversationId));
  const card = page.getByTestId('incoming-call-card');
  await expect(card).toContainText('Incoming direct call');
  await expect(card).toContainText('Calling...');
  await page.clock.runFor(29_000);
  await expect(card).toHaveAttribute('data-ring-plays', '3');
  expect(await callEvents(service, 'call:answer')).toEqual([]);
  await page.clock.runFor(1_000);
  await expect.poll(() => callEvents(service, 'call:answer')).toEqual([{ callId: 'call-1', accept: false }]);
  await expect(card).toHaveCount(0);
});

test('a call whose media is unavailable says so; the status panel falls back to /health when "call:ping" gives nothing', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await service.central.control('POST', 'calls', { ping: 'withheld' });
  await openSignedInCentral(page, service);
  await acceptFromBob(page, service, bob, conversationId);
  await expect(page.getByTestId('call-notice')).toHaveText('LiveKit media is unavailable for this call.');
  const status = page.getByTestId('call-status');
  await expect(status).toContainText('DM Call / Bob');
  await expect(status).toContainText('Media Path LiveKit SFU / disconnected');
  await expect(status).toContainText(/Server Ping \d+ ms/);
  await expect.poll(async () => (await service.central.requests({ path: '/health' })).length).toBeGreaterThan(0);
  expect((await service.central.requests({ path: '/health' }))[0].query.ts).toMatch(/^\d+$/);
  expect((await service.central.requests({ path: '/health' }))[0].headers.authorization).toBeUndefined();
  // the other side's state shows on its tile
  await emitToAlice(service, 'call:state:update', { callId: 'call-1', fromUserId: bob.id, state: { muted: true } });
  await expect(page.locator(`[data-testid="call-tile"][data-user-id="${bob.id}"]`).getByTestId('call-tile-status')).toHaveText('Muted');
  await expect(page.getByTitle('Remote muted')).toBeVisible();
});

test('a call out of view: the profile bar carries the docked bar with its status, mute and deafen ring the avatar, "Return to call" brings the call back, "Leave call" ends it', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await openSignedInCentral(page, service);
  await acceptFromBob(page, service, bob, conversationId);
  const profile = page.getByTestId('slot-user-panel').getByTestId('user-profile-bar');
  const docked = profile.getByTestId('call-docked-bar');
  const avatar = profile.getByTestId('own-avatar');
  // on screen the call has its own controls
  await expect(docked).toHaveCount(0);
  await expect(avatar).toHaveAttribute('data-ring', 'on');

  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
  await expect(page.getByTestId('direct-call')).toHaveCount(0);
  await expect(docked).toHaveAttribute('data-kind', 'call');
  await expect(docked.getByTestId('call-status')).toContainText('DM Call / Bob');
  // the bar sits above the user's row inside the profile bar, not over the page
  const [barBox, userBox] = await Promise.all([docked.boundingBox(), profile.getByTestId('signed-in-user').boundingBox()]);
  expect(barBox!.y + barBox!.height).toBeLessThanOrEqual(userBox!.y);
  expect(await docked.evaluate((el) => getComputedStyle(el).position)).toBe('static');

  for (const [button, ring, after] of [
    ['Mute', 'muted', 'Unmute'],
    ['Deafen', 'deafened', 'Undeafen'],
  ] as const) {
    await docked.getByRole('button', { name: button, exact: true }).click();
    await expect(docked.getByRole('button', { name: after, exact: true })).toBeVisible();
    await expect(avatar).toHaveAttribute('data-ring', ring);
  }
  await docked.getByRole('button', { name: 'Undeafen', exact: true }).click();
  await docked.getByRole('button', { name: 'Unmute', exact: true }).click();
  await expect(avatar).toHaveAttribute('data-ring', 'on');

  await docked.getByRole('button', { name: 'Return to call' }).click();
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
  await expect(docked).toHaveCount(0);

  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
  await docked.getByRole('button', { name: 'Leave call' }).click();
  await expect.poll(() => callEvents(service, 'call:end')).toEqual([{ callId: 'call-1', reason: 'ended' }]);
  await expect(docked).toHaveCount(0);
  await expect(avatar).toHaveAttribute('data-ring', 'none');
});

test('the other side leaving offers a rejoin whose countdown reaches 0; "Rejoin" asks the server', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await page.clock.install();
  await openSignedInCentral(page, service);
  await acceptFromBob(page, service, bob, conversationId);
  await emitToAlice(service, 'call:participant-left', { callId: 'call-1', userId: bob.id });
  const offer = page.getByTestId('rejoin-offer');
  await expect(offer).toContainText('Rejoin call with Bob?');
  await expect(offer.getByTestId('rejoin-countdown')).toHaveText('300');
  await page.clock.runFor(150_000);
  await expect(offer.getByTestId('rejoin-countdown')).toHaveText('150');
  await page.clock.runFor(150_000);
  await expect(offer).toHaveCount(0);

  // another call whose other side leaves: "Rejoin" asks for it (the service no longer knows it: the offer goes)
  await emitToAlice(service, 'call:incoming', incoming(bob, conversationId, 'call-2'));
  await page.getByTestId('incoming-call-bar').getByRole('button', { name: 'Accept' }).click();
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
  await emitToAlice(service, 'call:participant-left', { callId: 'call-2', userId: bob.id });
  await offer.getByRole('button', { name: 'Rejoin' }).click();
  await expect.poll(() => callEvents(service, 'call:rejoin')).toEqual([{ callId: 'call-2' }]);
  await expect(offer).toHaveCount(0);
});

test.describe('alerts', () => {
  for (const [event, payload, text] of [
    ['call:busy', { conversationId: 'x' }, 'The user is currently in another call.'],
    ['call:declined', { callId: 'c', reason: 'busy' }, 'Call declined: busy'],
  ] as const) {
    test(`"${event}" while calling: "${text}" and the call is gone`, async ({ page, service }) => {
      await seedBob(service);
      await openSignedInCentral(page, service);
      await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
      await page.getByTestId('dm-row').filter({ hasText: 'Bob' }).click();
      await page.getByRole('button', { name: 'Start audio call' }).click();
      await page.getByRole('button', { name: /Privacy Mode/ }).first().click();
      await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'ringing');
      const dialogs: string[] = [];
      page.on('dialog', (d) => {
        dialogs.push(d.message());
        void d.accept();
      });
      await emitToAlice(service, event, payload);
      await expect.poll(() => dialogs).toEqual([text]);
      await expect(page.getByTestId('direct-call')).toHaveCount(0);
    });
  }
});

test('recovery joins an active group call once across a connect and a quick reconnect; a direct call meanwhile is refused unseen; the panel puts "You" first', async ({ page, service }) => {
  await service.central.seed({ users: [{ username: 'bob', profile: { displayName: 'Bob' } }] });
  const { id: groupId } = await service.central.control<{ id: string }>('POST', 'group-chat', { name: 'Weekend', usernames: ['alice', 'bob'] });
  await service.central.control('POST', 'calls', { calls: [{ type: 'group', groupChatId: groupId, members: ['bob', 'alice'], callId: 'g-call', mediaType: 'audio' }] });
  await page.addInitScript(() => localStorage.setItem('vantoria.settings', JSON.stringify({ debugCallingStates: true })));
  await openSignedInCentral(page, service);
  await expect.poll(() => callEvents(service, 'gc:call:join')).toEqual([{ callId: 'g-call' }]);
  // the connection drops and comes back: the reconnect reloads the conversations and joins nothing again
  const loads = async () => (await service.central.requests({ path: '/api/dms/conversations' })).length;
  const before = await loads();
  await page.evaluate(() => window.__vantoriaCallTest!.dropConnection());
  await expect.poll(loads, { timeout: 20_000 }).toBeGreaterThan(before);
  expect(await callEvents(service, 'gc:call:join')).toEqual([{ callId: 'g-call' }]);

  // a direct call during the group call is answered "no" at once and never shown
  const users = (await service.central.control<{ users: User[] }>('GET', 'data')).users;
  const bob = users.find((u) => u.username === 'bob')!;
  await emitToAlice(service, 'call:incoming', incoming(bob, 'dm-x', 'call-9'));
  await expect.poll(() => callEvents(service, 'call:answer')).toEqual([{ callId: 'call-9', accept: false }]);
  await expect(page.getByTestId('incoming-call-card')).toHaveCount(0);

  // the group's panel
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
  await page.getByTestId('slot-home-sidebar').getByText('Weekend').first().click();
  await expect(page.getByTestId('group-call-header')).toHaveText(/^(LiveKit )?\S.* • \d+:\d{2} • audio call$/);
  await expect(page.getByTestId('group-call-tiles').getByTestId('call-tile-name').first()).toHaveText('You');
  await expect(page.getByTestId('group-call-panel').getByRole('button', { name: 'End Call' })).toBeVisible();
  await expect(page.getByTestId('ongoing-voice-calls')).toContainText('In Call');
  await expect(page.getByTestId('group-call-debug')).toContainText('Group Call Debug');
  await expect(page.getByTestId('group-call-debug')).toContainText('Group Call - g-call - audio');
  // the profile bar keeps the call's status panel beside the group's panel (the docked bar steps aside)
  const profile = page.getByTestId('user-profile-bar');
  await expect(profile.getByTestId('call-status')).toContainText('Group Call / Weekend');
  await expect(profile.getByTestId('call-docked-bar')).toHaveCount(0);
  await expect(page.getByTestId('call-status')).toHaveCount(1);
});

test('a group call: the starter is "HOST", a member is rung with the group card, joins from "Ongoing Voice Calls", and leaving ends it for the last one', async ({ page, browser, baseURL, service }) => {
  await service.central.seed({ users: [{ username: 'bob', profile: { displayName: 'Bob' } }] });
  const users = (await service.central.control<{ users: Array<User & { syncKey: string }> }>('GET', 'data')).users;
  const bob = users.find((u) => u.username === 'bob')!;
  await service.central.control('POST', 'group-chat', { name: 'Weekend', usernames: ['alice', 'bob'] });

  await openSignedInCentral(page, service);
  const bobContext = await browser.newContext({ baseURL });
  const bobPage = await bobContext.newPage();
  const token = await service.central.token({ username: 'bob' });
  await bobPage.addInitScript((value) => localStorage.setItem('vantoria_session', value), JSON.stringify({ token, user: { id: bob.id, username: 'bob', accountType: 'central' }, syncKey: bob.syncKey }));
  await bobPage.goto('/');
  await bobPage.getByTestId('main-layout').waitFor();
  await expect.poll(async () => (await service.central.socketEvents('dm:register')).some((e) => e.userId === bob.id)).toBe(true);

  // Alice starts an audio call in the group
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
  await page.getByTestId('slot-home-sidebar').getByText('Weekend').first().click();
  await page.getByTestId('group-view').getByRole('button', { name: 'Start audio call' }).click();
  await expect(page.getByTestId('group-call-panel')).toBeVisible();
  await expect(page.getByTestId('group-call-tiles').getByTestId('call-tile').first()).toContainText('HOST');

  // Bob is rung by the group card and sees the call under way
  const card = bobPage.getByTestId('incoming-call-card');
  await expect(card).toHaveAttribute('title', 'Incoming group call in Weekend');
  await expect(card).toContainText('alice is calling');
  const ongoing = bobPage.getByTestId('ongoing-voice-calls');
  await expect(ongoing).toContainText('Weekend');
  await ongoing.getByRole('button', { name: 'Join' }).click();
  await expect(card).toHaveCount(0);
  await expect(ongoing).toContainText('In Call');
  const tiles = page.getByTestId('group-call-tiles').getByTestId('call-tile-name');
  await expect(tiles).toHaveText(['You', 'Bob']);

  // Bob leaves, then Alice: the call ends
  await bobPage.getByTestId('user-profile-bar').getByTestId('call-docked-bar').getByRole('button', { name: 'Leave call' }).click();
  await expect(tiles).toHaveText(['You']);
  await page.getByTestId('group-call-panel').getByRole('button', { name: 'End Call' }).click();
  await expect(page.getByTestId('group-call-panel')).toHaveCount(0);
  await expect(ongoing).toHaveCount(0);
  await bobContext.close();
});

test('push to talk in a call: the microphone goes out only while "PTT", the key or "Hold to Talk" is held, never while muted', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await page.addInitScript(() => {
    if (!localStorage.getItem('vantoria.settings')) localStorage.setItem('vantoria.settings', JSON.stringify({ voiceInputMode: 'push_to_talk' }));
  });
  await openSignedInCentral(page, service);
  await acceptFromBob(page, service, bob, conversationId);
  const mic = () =>
    page.evaluate(() => {
      const s = window.__vantoriaCallTest!.state();
      return { held: s.pushToTalkPressed, sending: s.localStream?.getAudioTracks().map((t) => t.enabled) ?? [] };
    });
  const silent = { held: false, sending: [false] };
  const talking = { held: true, sending: [true] };
  await expect.poll(mic).toEqual(silent);

  // the call's own control bar
  const ptt = page.getByTestId('direct-call').getByRole('button', { name: 'Push to talk' });
  await expect(ptt).toHaveText('PTT');
  await expect(ptt).toHaveAttribute('title', 'Hold to talk');
  await ptt.hover();
  await page.mouse.down();
  await expect.poll(mic).toEqual(talking);
  await page.mouse.up();
  await expect.poll(mic).toEqual(silent);

  // the push-to-talk key (by default the backquote)
  await page.keyboard.down('`');
  await expect.poll(mic).toEqual(talking);
  await page.keyboard.up('`');
  await expect.poll(mic).toEqual(silent);

  // out of view the profile bar's docked bar holds it
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Group Chats' }).click();
  const docked = page.getByTestId('user-profile-bar').getByTestId('call-docked-bar');
  const hold = docked.getByRole('button', { name: 'Hold to Talk' });
  await expect(hold).toHaveAttribute('title', 'Hold to talk');
  await hold.hover();
  await page.mouse.down();
  await expect(docked.getByRole('button', { name: 'Talking' })).toBeVisible();
  await expect.poll(mic).toEqual(talking);
  await page.mouse.up();
  await expect(hold).toBeVisible();
  await expect.poll(mic).toEqual(silent);

  // muted, neither the button nor the key opens the microphone
  await docked.getByRole('button', { name: 'Mute', exact: true }).click();
  await expect(hold).toHaveAttribute('title', 'Unmute and undeafen to use push to talk.');
  await expect(hold).toBeDisabled();
  await page.keyboard.down('`');
  await page.keyboard.up('`');
  expect(await mic()).toEqual(silent);
  expect((await callEvents(service, 'call:state:update')).map((p) => (p as { state: unknown }).state)).toContainEqual({ muted: true });
});

test('mobile layout: a call out of view keeps the compact call bar 20 px above the bottom, and the sliding channel list ends with the profile bar and its docked bar', async ({ page, service }) => {
  const { bob, conversationId } = await seedBob(service);
  await openCentralOnRealm(page, service);
  await page.setViewportSize({ width: 600, height: 800 });
  await expect(page.getByTestId('main-layout')).toHaveAttribute('data-view', 'mobile');
  await emitToAlice(service, 'call:incoming', incoming(bob, conversationId));
  await page.getByTestId('incoming-call-card').click();
  await page.getByTestId('incoming-call-bar').getByRole('button', { name: 'Accept' }).click();
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
  // on screen the call has no other bar
  await expect(page.getByTestId('direct-call-bar')).toHaveCount(0);

  // back to the realm
  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByTestId('mobile-nav').getByRole('button', { name: 'Servers' }).click();
  await page.getByTestId('mobile-nav').getByRole('button', { name: 'Realm A' }).click();
  await expect(page.getByTestId('mobile-title')).toHaveText('Realm A');
  await expect(page.getByTestId('direct-call')).toHaveCount(0);

  const compact = page.getByTestId('direct-call-bar');
  await expect(compact).toContainText('Return to call · Bob');
  const box = (await compact.boundingBox())!;
  expect(800 - (box.y + box.height)).toBe(20);

  const sidebar = page.getByTestId('slot-channel-sidebar');
  if (!(await sidebar.isVisible())) await page.getByRole('button', { name: 'Toggle channels' }).click();
  const profile = sidebar.getByTestId('user-profile-bar');
  await expect(profile.getByTestId('signed-in-user')).toBeVisible();
  const docked = profile.getByTestId('call-docked-bar');
  await expect(docked).toHaveAttribute('data-kind', 'call');
  await expect(docked.getByTestId('call-status')).toContainText('DM Call / Bob');
  await docked.getByRole('button', { name: 'Mute', exact: true }).click();
  await expect(profile.getByTestId('own-avatar')).toHaveAttribute('data-ring', 'muted');
  await expect(compact.getByRole('button', { name: 'Unmute' })).toBeVisible();

  await docked.getByRole('button', { name: 'Return to call' }).click();
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
  await expect(page.getByTestId('mobile-nav')).toHaveCount(0);
  await expect(compact).toHaveCount(0);
});
