import { networkInterfaces } from 'node:os';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from '@playwright/test';
import { expect, test as base } from './fixtures';
import { LOCAL_USERS, openAsLocal, type LocalUser } from './layoutSession';
import { NativeStub } from './native-stub';
import { installPageApi } from './page-api';
import { startService, type Service, type ServiceServer } from './service';

// The voice channel's stage, bar and status panel with real media: clients
// join from the stage, see each other's tiles and speaking rings, adjust a
// listen volume, mute, deafen, hold push-to-talk and disconnect; a bare media
// client shares a canvas, which a member watches on the stage and in the
// pop-out; a refused play waits for the next press; the own share held as a
// capture only. Run only inside a private network namespace with loopback alone:
//   unshare -n bash -c 'ip link set lo up; cd web && VANTORIA_E2E_MEDIA=1 npx playwright test -c e2e/playwright.config.ts e2e/voice-stage.media.e2e.ts'

const test = base.extend<object, { workerService: Service }>({
  workerService: [
    async ({}, use, workerInfo) => {
      const names = Object.keys(networkInterfaces());
      if (names.some((n) => n !== 'lo')) throw new Error(`media tests run only in a namespace with loopback alone (found ${names.join(', ')})`);
      const service = await startService({ realms: 1, mediaPort: 18_380 + workerInfo.workerIndex * 10 });
      await use(service);
      await service.stop();
    },
    { scope: 'worker' },
  ],
});

test.describe.configure({ timeout: 90_000 });

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
];

const clientErrors: string[] = [];
test.beforeEach(() => {
  clientErrors.length = 0;
});

async function openClient(context: BrowserContext, realm: ServiceServer, username: LocalUser, storage: Record<string, string> = {}): Promise<Page> {
  const page = await context.newPage();
  page.on('pageerror', (e) => clientErrors.push(`${username} pageerror: ${e.message}`));
  await openAsLocal(page, realm, username, storage);
  const id = LOCAL_USERS[username].id;
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === id)).toBe(true);
  return page;
}

/** Opens the lounge's stage from the sidebar and presses "Join Voice". */
async function joinFromStage(page: Page) {
  await page.getByTestId('channel-row-lounge').getByRole('button', { name: /Lounge/ }).first().click();
  const stage = page.getByTestId('voice-stage');
  await stage.getByRole('button', { name: 'Join Voice' }).click();
  await expect(stage).toHaveAttribute('data-joined', '1', { timeout: 20_000 });
  return stage;
}

const tile = (page: Page, userId: number) => page.getByTestId('voice-stage').locator(`[data-testid="voice-tile"][data-user-id="${userId}"]`);
const bar = (page: Page) => page.getByTestId('voice-floating-bar');

async function secondClient(browser: Browser, baseURL: string | undefined): Promise<BrowserContext> {
  const second = await browser.newContext({ baseURL });
  await installPageApi(second, new NativeStub());
  return second;
}

test('two members join from the stage, see each other speak, set a listen volume, mute, deafen and disconnect', async ({ browser, context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const second = await secondClient(browser, baseURL);
  try {
    const bob = await openClient(context, realm, 'bob');
    const owner = await openClient(second, realm, 'owner');

    await bob.getByTestId('channel-row-lounge').getByRole('button', { name: /Lounge/ }).first().click();
    await expect(bob.getByText('Waiting for someone to join voice...')).toBeVisible();
    await joinFromStage(bob);
    await joinFromStage(owner);

    // each sees both tiles; bob hears the owner's fake microphone and rings the owner's tile
    for (const page of [bob, owner]) {
      await expect(page.getByTestId('voice-stage').getByTestId('voice-tile')).toHaveCount(2);
    }
    await expect(tile(bob, 1)).toHaveAttribute('data-badge', 'Connected', { timeout: 15_000 });
    await expect(tile(bob, 1).getByTestId('voice-tile-ring')).toHaveAttribute('data-ring', 'success', { timeout: 20_000 });
    // the own detector marks the user's own tile too
    await expect(tile(bob, 2)).toHaveAttribute('data-speaking', 'true', { timeout: 20_000 });

    // the status panel: the realm answers "voice:ping"
    const panel = bob.getByTestId('voice-status-panel');
    // it sits in the profile bar, above the user
    await expect(bob.getByTestId('user-profile-bar').getByTestId('voice-status-panel')).toBeVisible();
    await expect(panel.getByTestId('voice-status-header')).toHaveText(/^Voice Connected - Server Ping \d+ ms$/, { timeout: 10_000 });
    await expect(panel.getByTestId('voice-status-header')).toHaveAttribute('data-quality', 'good');
    await expect(panel.getByText('E2EE - Unsupported in this browser')).toBeVisible();
    await expect(panel.getByText(/^Lounge \/ /)).toBeVisible();
    await panel.getByTestId('voice-status-header').click();
    await expect(panel.getByText(/^Server Last Ping: \d+ ms$/)).toBeVisible();
    await expect(panel.getByText(/^Bytes Sent: \d+\.\d (B|KB|MB)$/).first()).toBeVisible({ timeout: 5_000 });

    // right-click the owner's tile: the listen-volume box; 150 → "150%", stored for the owner
    await expect(tile(bob, 1)).toHaveAttribute('title', 'Right-click to adjust volume');
    await expect(tile(bob, 2)).not.toHaveAttribute('title', /.+/);
    await tile(bob, 1).click({ button: 'right' });
    const box = bob.getByTestId('listen-volume-popover');
    await expect(box.getByText('Adjust listen volume for this user.')).toBeVisible();
    await box.getByRole('slider', { name: 'Volume for owner' }).fill('150');
    await expect(box.getByText('150%')).toBeVisible();
    expect(await bob.evaluate(() => window.__vantoriaVoiceTest!.state().peerVolumeByUser)).toMatchObject({ '1': 150 });
    await bob.keyboard.press('Escape');
    await expect(box).toHaveCount(0);
    // opened at the right and bottom edges, the box stays 264 px and 140 px inside them
    const edge = await bob.evaluate(() => ({ w: window.innerWidth, h: window.innerHeight }));
    await tile(bob, 1).evaluate((el, at) => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: at.x, clientY: at.y })), { x: edge.w - 4, y: edge.h - 4 });
    const rect = await box.evaluate((el) => el.getBoundingClientRect().toJSON() as DOMRect);
    expect([rect.left, rect.top]).toEqual([edge.w - 264, edge.h - 140]);
    await bob.mouse.click(5, 5);
    await expect(box).toHaveCount(0);

    // the bar's mute and deafen: the realm hears of them, the owner's stage shows them
    await bar(bob).getByRole('button', { name: 'Mute microphone' }).click();
    await expect.poll(async () => (await realm.socketEvents('voice:state')).map((e) => e.payload)).toContainEqual({ channelId: 'lounge', muted: true, deafened: false });
    await expect(tile(owner, 2)).toHaveAttribute('data-badge', 'Muted');
    await expect(tile(bob, 2).getByTestId('voice-tile-ring')).toHaveAttribute('data-ring', 'danger');
    await bar(bob).getByRole('button', { name: 'Deafen audio' }).click();
    await expect(tile(owner, 2)).toHaveAttribute('data-badge', 'Deafened');
    await expect(tile(bob, 2).getByTestId('voice-tile-ring')).toHaveAttribute('data-ring', 'warning');
    await bar(bob).getByRole('button', { name: 'Undeafen audio' }).click();
    await bar(bob).getByRole('button', { name: 'Unmute microphone' }).click();
    await expect(tile(owner, 2)).toHaveAttribute('data-badge', 'Connected');

    // the debug parts of the bar
    const parts = await bar(bob).locator('[data-debug-name]').evaluateAll((els) => els.map((e) => e.getAttribute('data-debug-name')));
    expect(parts).toEqual([
      'Voice Floating Bar: Channel Controls',
      'Voice Floating Bar: Channel Icon',
      'Voice Floating Bar: Channel Name',
      'Voice Floating Bar: Mute Toggle',
      'Voice Floating Bar: Deafen Toggle',
      'Voice Floating Bar: Camera Toggle',
      'Voice Floating Bar: Voice Settings',
      'Voice Floating Bar: Utility Controls',
      'Voice Floating Bar: Screen Share',
      'Voice Floating Bar: Member List Toggle',
      'Voice Floating Bar: Voice Chat Toggle',
      'Voice Floating Bar: Hide',
      'Voice Floating Bar: Leave',
    ]);

    // the voice chat with its debug line
    await bar(bob).getByRole('button', { name: 'Show voice chat' }).click();
    await expect(bob.getByTestId('voice-debug-line')).toContainText('Voice Debug - socket connected - server ');
    await expect(bob.getByTestId('voice-debug-line')).toContainText(' - active lounge - pending none - users 2 - peers 0 - mic enabled - last ');
    await expect(bob.getByTestId('voice-debug-line')).toContainText('peer-states: livekit active');

    // "Disconnect": the realm hears the leave, the bar goes, the owner's stage shows one tile
    await bar(bob).getByRole('button', { name: 'Disconnect' }).click();
    await expect(bar(bob)).toHaveCount(0);
    await expect(bob.getByTestId('voice-status-panel')).toHaveCount(0);
    await expect.poll(async () => (await realm.socketEvents('voice:leave')).filter((e) => e.userId === 2).length).toBe(1);
    await expect(owner.getByTestId('voice-stage').getByTestId('voice-tile')).toHaveCount(1);
    await expect(bob.getByTestId('voice-stage').getByRole('button', { name: 'Join Voice' })).toBeVisible();
    expect(clientErrors).toEqual([]);
  } finally {
    await second.close();
  }
});

test('push-to-talk: "PTT" transmits while held, and not while muted; an unanswered ping reads "-"', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: [...CHANNELS, { id: 'closed', name: 'Closed', type: 'voice', position: 2, effective_permissions: 0 }] });
  await realm.control('POST', 'voice', { ping: 'withheld' });
  const bob = await openClient(context, realm, 'bob', { 'vantoria.settings': JSON.stringify({ voiceInputMode: 'push_to_talk' }) });
  await joinFromStage(bob);
  const header = bob.getByTestId('voice-status-header');
  await expect(header).toHaveText('Voice Connected - Server Ping - ms');
  await expect(header).toHaveAttribute('data-quality', 'unknown');

  const ptt = bar(bob).getByRole('button', { name: 'PTT' });
  await expect(ptt).toHaveAttribute('title', 'Hold to talk');
  const pressed = () => bob.evaluate(() => window.__vantoriaVoiceTest!.state().pushToTalkPressed);
  await ptt.hover();
  await bob.mouse.down();
  await expect.poll(pressed).toBe(true);
  await bob.mouse.up();
  await expect.poll(pressed).toBe(false);

  await bar(bob).getByRole('button', { name: 'Mute microphone' }).click();
  await expect(ptt).toHaveAttribute('title', 'Unmute and undeafen to use push to talk.');
  await ptt.hover();
  await bob.mouse.down();
  expect(await pressed()).toBe(false);
  await bob.mouse.up();

  // the share button opens the picker (here its gate: the setup has not run)
  await bar(bob).getByRole('button', { name: 'Share screen' }).click();
  await expect(bob.getByRole('dialog', { name: 'Set up screen sharing first' })).toBeVisible();
  await bob.keyboard.press('Escape');

  // a voice channel without the right to connect: the button says so and does nothing
  await bob.getByTestId('channel-row-closed').getByRole('button', { name: /Closed/ }).first().click();
  const join = bob.getByTestId('voice-stage').getByRole('button', { name: 'Voice Disabled' });
  await expect(join).toBeDisabled();
  await expect(join).toHaveAttribute('title', 'Missing Permissions: Connect to Voice');
  expect(clientErrors).toEqual([]);
});

test('in voice the profile bar carries the docked bar: "Hold to Talk" transmits while held, it brings the hidden voice bar back, "Leave voice" leaves', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob', { 'vantoria.settings': JSON.stringify({ voiceInputMode: 'push_to_talk' }) });
  const docked = bob.getByTestId('user-profile-bar').getByTestId('call-docked-bar');
  await expect(docked).toHaveCount(0);
  await joinFromStage(bob);
  await expect(docked).toHaveAttribute('data-kind', 'voice');

  const hold = docked.getByRole('button', { name: 'Hold to Talk' });
  await expect(hold).toHaveAttribute('title', 'Hold to talk');
  const pressed = () => bob.evaluate(() => window.__vantoriaVoiceTest!.state().pushToTalkPressed);
  await hold.hover();
  await bob.mouse.down();
  await expect.poll(pressed).toBe(true);
  await expect(docked.getByRole('button', { name: 'Talking' })).toBeVisible();
  await bob.mouse.up();
  await expect.poll(pressed).toBe(false);
  await expect(hold).toBeVisible();

  // hidden from the floating bar, the voice bar comes back from the docked one
  await bar(bob).getByRole('button', { name: 'Hide voice bar' }).click();
  await expect(bar(bob)).toHaveCount(0);
  await docked.getByRole('button', { name: 'Call Docked Bar: Hide Voice Bar' }).click();
  await expect(bar(bob)).toBeVisible();

  const leaves = async () => (await realm.socketEvents('voice:leave')).filter((e) => e.userId === LOCAL_USERS.bob.id).length;
  const before = await leaves();
  await docked.getByRole('button', { name: 'Leave voice' }).click();
  await expect.poll(leaves).toBe(before + 1);
  await expect(docked).toHaveCount(0);
  await expect(bar(bob)).toHaveCount(0);
  expect(clientErrors).toEqual([]);
});

/** Frames the element presents over `ms`, counted by its frame callbacks, and its picture size. */
const framesOver = (video: ReturnType<Page['locator']>, ms: number) =>
  video.evaluate(
    (el, wait) =>
      new Promise<{ frames: number; width: number; height: number }>((done) => {
        const v = el as HTMLVideoElement;
        let frames = 0;
        const count = () => {
          frames += 1;
          v.requestVideoFrameCallback(count);
        };
        v.requestVideoFrameCallback(count);
        setTimeout(() => done({ frames, width: v.videoWidth, height: v.videoHeight }), wait);
      }),
    ms,
  );

test('a member\'s camera plays on the other member\'s tile, not frozen, while the hidden element stays', async ({ browser, context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const second = await secondClient(browser, baseURL);
  try {
    const bob = await openClient(context, realm, 'bob');
    const owner = await openClient(second, realm, 'owner');
    await joinFromStage(bob);
    await joinFromStage(owner);
    await expect(tile(bob, 1)).toHaveAttribute('data-badge', 'Connected', { timeout: 15_000 });

    await bar(owner).getByRole('button', { name: 'Turn camera on' }).click();
    const picker = owner.getByRole('dialog', { name: 'Choose Camera' });
    // the fake capture device
    await picker.getByRole('tabpanel').getByRole('button').first().click();
    await picker.getByRole('button', { name: 'Turn Camera On' }).click();
    await expect(bar(owner).getByRole('button', { name: 'Turn camera off' })).toBeVisible();
    await expect(tile(owner, 1).getByTestId('voice-tile-camera')).toBeVisible();

    // the owner's tile on Bob's stage plays the camera: frames keep coming
    const remote = tile(bob, 1).getByTestId('voice-tile-camera');
    await expect(remote).toBeVisible({ timeout: 15_000 });
    await expect.poll(async () => (await framesOver(remote, 1_000)).frames, { timeout: 15_000 }).toBeGreaterThanOrEqual(5);
    const measured = await framesOver(remote, 2_000);
    expect(measured.frames).toBeGreaterThanOrEqual(10);
    expect(measured.width).toBeGreaterThan(0);
    // the media session still keeps its hidden element for the track
    await expect(bob.locator('video[data-vantoria-media-core="livekit"][data-source="camera"]')).toHaveCount(1);
    await expect(bob.locator('video[data-vantoria-media-core="livekit"][data-source="camera"]')).toBeHidden();
    expect(clientErrors).toEqual([]);
  } finally {
    await second.close();
  }
});

/** A media client outside the app: joins the lounge's room as `carol` and publishes a canvas as a screen share. */
async function bareSharer(browser: Browser, realm: ServiceServer, withAudio = false): Promise<{ page: Page; context: BrowserContext }> {
  await realm.seed({ members: [{ username: 'carol', password: 'carol-pass' }] });
  const realmToken = await realm.token({ username: 'carol' });
  const reply = await fetch(`${realm.url}/api/media/token`, {
    method: 'POST',
    headers: { authorization: `Bearer ${realmToken}`, 'content-type': 'application/json' },
    body: JSON.stringify({ context: 'voice', channelId: 'lounge' }),
  });
  const grant = (await reply.json()) as { url: string; token: string; identity: string };
  expect([reply.status, grant.identity, grant.url]).toEqual([200, '3', expect.stringMatching(/^ws:\/\/127\.0\.0\.1:\d+$/)]);
  const context = await browser.newContext();
  await context.route('**/favicon.ico', (route) => route.fulfill({ status: 204 }));
  const page = await context.newPage();
  // a page of its own on loopback (a blank page may not reach loopback addresses)
  await page.goto(`${realm.url}/__test/voice`);
  await page.addScriptTag({ path: fileURLToPath(new URL('../node_modules/livekit-client/dist/livekit-client.umd.js', import.meta.url)) });
  await page.evaluate(async ({ url, token, withAudio }) => {
    const LK = (window as unknown as { LivekitClient: typeof import('livekit-client') }).LivekitClient;
    const w = window as unknown as { watchMessages: unknown[] };
    w.watchMessages = [];
    const room = new LK.Room();
    room.on(LK.RoomEvent.DataReceived, (payload, _participant, _kind, topic) => {
      if (topic === 'vantoria:screen-share-watch') w.watchMessages.push(JSON.parse(new TextDecoder().decode(payload)));
    });
    await room.connect(url, token);
    const canvas = document.createElement('canvas');
    canvas.width = 1280;
    canvas.height = 720;
    document.body.appendChild(canvas);
    const ctx = canvas.getContext('2d')!;
    let hue = 0;
    setInterval(() => {
      hue = (hue + 7) % 360;
      ctx.fillStyle = `hsl(${hue} 70% 50%)`;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }, 33);
    const track = canvas.captureStream(30).getVideoTracks()[0];
    await room.localParticipant.publishTrack(track, { source: LK.Track.Source.ScreenShare, name: 'vantoria:screen-share-video:720p30', simulcast: false });
    (window as unknown as { unpublish: () => Promise<unknown> }).unpublish = () => room.localParticipant.unpublishTrack(track, false);
    if (!withAudio) return;
    // the share's audio: a tone
    const audio = new AudioContext();
    const tone = audio.createOscillator();
    const out = audio.createMediaStreamDestination();
    tone.connect(out);
    tone.start();
    await room.localParticipant.publishTrack(out.stream.getAudioTracks()[0], { source: LK.Track.Source.ScreenShareAudio, name: 'vantoria:screen-share-audio:system' });
  }, { ...grant, withAudio });
  return { page, context };
}

const watchMessages = (page: Page) => page.evaluate(() => (window as unknown as { watchMessages: unknown[] }).watchMessages);

test('a shared canvas: "Watch Stream" signals watching, the viewer plays it with its quality choice, "Stop Watching" signals the end; elsewhere the pop-out plays it', async ({ browser, context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob');
  await joinFromStage(bob);
  const sharer = await bareSharer(browser, realm);
  try {
    const card = bob.getByTestId('watch-stream-card');
    await expect(card).toBeVisible({ timeout: 20_000 });
    await expect(card).toContainText("carol's Screen");
    await expect(card).toContainText('carol is sharing');
    await expect(card.getByText('Click to join this stream on stage.')).toBeVisible();
    await expect(bob.getByTestId('voice-in-call')).toContainText('1 online');
    expect(await watchMessages(sharer.page)).toEqual([]);

    await card.getByRole('button', { name: 'Watch Stream' }).click();
    await expect.poll(() => watchMessages(sharer.page)).toEqual([{ type: 'screen-share-watch', targetUserId: '3', watching: true }]);
    const viewer = bob.getByTestId('screen-share-viewer');
    await expect(viewer).toHaveAttribute('data-stream-id', '3');
    await expect.poll(() => viewer.locator('video').evaluate((v) => (v as HTMLVideoElement).videoWidth), { timeout: 20_000 }).toBeGreaterThan(0);
    await expect(bob.getByTestId('watch-stream-card')).toHaveCount(0);

    // the controls: badges and the quality choice from the track's target (720p30)
    await viewer.hover();
    await expect(viewer.getByTestId('screen-share-badges')).toContainText('Target 720p 30');
    await expect(viewer.getByTestId('screen-share-badges')).toContainText(/Received \d+p \d+/, { timeout: 10_000 });
    const quality = viewer.getByRole('combobox');
    expect(await quality.locator('option').allTextContents()).toEqual(['Auto (fit)', 'Source 720p30', '360p30', '180p24']);
    await quality.selectOption('low');
    await expect(viewer.getByTitle('Screen share quality: 180p24')).toBeVisible();
    expect(await bob.evaluate(() => JSON.parse(localStorage.getItem('vantoria.settings') ?? '{}').screenShareViewerQuality)).toBe('low');
    await expect(viewer.getByText('No audio')).toHaveAttribute('title', 'This stream has no shared audio track');

    await viewer.getByRole('button', { name: 'Stop Watching' }).click();
    await expect.poll(() => watchMessages(sharer.page)).toEqual([
      { type: 'screen-share-watch', targetUserId: '3', watching: true },
      { type: 'screen-share-watch', targetUserId: '3', watching: false },
    ]);
    await expect(bob.getByTestId('screen-share-viewer')).toHaveCount(0);

    // watching again, then looking at another channel: the pop-out plays the stream
    await bob.getByTestId('watch-stream-card').getByRole('button', { name: 'Watch Stream' }).click();
    await expect.poll(async () => (await watchMessages(sharer.page)).length).toBe(3);
    await bob.getByTestId('channel-row-general').getByRole('button', { name: /general/ }).first().click();
    const popout = bob.getByTestId('stream-popout');
    await expect(popout).toBeVisible();
    await expect(popout.getByTitle('Return to voice channel')).toHaveText("carol's Screen");
    await expect.poll(() => popout.locator('video').evaluate((v) => (v as HTMLVideoElement).videoWidth), { timeout: 20_000 }).toBeGreaterThan(0);
    await popout.getByTitle('Return to voice channel').click();
    await expect(popout).toHaveCount(0);
    await expect(bob.getByTestId('screen-share-viewer')).toHaveAttribute('data-stream-id', '3');

    // the share drops while watched: a card keeps the place until "Stop Watching"
    await sharer.page.evaluate(() => (window as unknown as { unpublish: () => Promise<unknown> }).unpublish());
    const reconnecting = bob.getByTestId('stream-reconnecting-card');
    await expect(reconnecting).toContainText("carol's screen is reconnecting...");
    await expect(reconnecting).toContainText('The stream briefly dropped while the share source changed. Keeping your slot active.');
    await expect(bob.getByTestId('screen-share-viewer')).toHaveCount(0);
    await reconnecting.getByRole('button', { name: 'Stop Watching' }).click();
    await expect(reconnecting).toHaveCount(0);
    await expect.poll(async () => (await watchMessages(sharer.page)).at(-1)).toEqual({ type: 'screen-share-watch', targetUserId: '3', watching: false });
    await expect(bob.getByText('Waiting for someone to join voice...')).toHaveCount(0);
    await expect(bob.getByTestId('voice-gallery').getByTestId('voice-tile')).toHaveCount(1);

    // leaving voice clears the stage: no stream stays watched
    await bar(bob).getByRole('button', { name: 'Disconnect' }).click();
    await expect(bob.getByTestId('screen-share-viewer')).toHaveCount(0);
    await expect(bob.getByTestId('voice-stage').getByRole('button', { name: 'Join Voice' })).toBeVisible();
    expect(clientErrors).toEqual([]);
  } finally {
    await sharer.context.close();
  }
});

test('an own share is on the stage and "Live" on the tile; a viewer watching two shares picks from "Current Streams" and shows "Watching"', async ({ browser, context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const second = await secondClient(browser, baseURL);
  const sharer = { context: null as BrowserContext | null };
  try {
    const wizardDone = { 'vantoria.settings': JSON.stringify({ screenshareWizardCompletedAt: 1 }) };
    const bob = await openClient(context, realm, 'bob', wizardDone);
    const owner = await openClient(second, realm, 'owner', wizardDone);
    await joinFromStage(bob);
    await joinFromStage(owner);

    // bob shares through the browser's prompt (Chromium's fake capture answers)
    await bob.evaluate(() => window.__vantoriaVoiceTest!.state().startShare({ kind: 'browser' }));
    await expect(bob.getByTestId('screen-share-viewer')).toHaveAttribute('data-stream-id', 'local-screen');
    await expect(tile(bob, 2)).toHaveAttribute('data-badge', 'Live');
    await expect(bob.getByTestId('voice-in-call')).toContainText('2 online');

    // the owner sees bob's share to watch, and a second share from a bare client
    const bare = await bareSharer(browser, realm, true);
    sharer.context = bare.context;
    const cards = owner.getByTestId('watch-stream-card');
    await expect(cards).toHaveCount(2, { timeout: 20_000 });
    await owner.locator('[data-testid="watch-stream-card"][data-stream-id="2"]').getByRole('button', { name: 'Watch Stream' }).click();
    await expect(tile(owner, 2)).toHaveAttribute('data-badge', 'Live');
    // the sharer lists the owner as a viewer: "Watching" on the owner's tile
    await expect(tile(bob, 1)).toHaveAttribute('data-badge', 'Watching', { timeout: 10_000 });
    await owner.locator('[data-testid="watch-stream-card"][data-stream-id="3"]').getByRole('button', { name: 'Watch Stream' }).click();

    const list = owner.getByTestId('voice-stream-list');
    await expect(list.getByText('Current Streams')).toBeVisible();
    await expect(owner.getByTestId('screen-share-viewer')).toHaveAttribute('data-stream-id', '3');
    // carol's share carries audio: on the stage at the stream's volume, with its controls
    const onStage = owner.getByTestId('screen-share-viewer');
    await expect(onStage.locator('audio')).toHaveJSProperty('volume', 1);
    await onStage.hover();
    await expect(onStage.getByText('System audio')).toBeVisible();
    await onStage.getByRole('button', { name: 'Mute stream audio' }).click();
    await expect(onStage.locator('audio')).toHaveJSProperty('muted', true);
    await onStage.getByRole('button', { name: 'Unmute stream audio' }).click();
    await expect(onStage.locator('audio')).toHaveJSProperty('muted', false);
    await list.getByRole('button', { name: /bob's Screen/ }).click();
    await expect(owner.getByTestId('screen-share-viewer')).toHaveAttribute('data-stream-id', '2');
    // off the stage, its audio plays on in the background at a quarter
    const secondary = owner.locator('audio[data-vantoria-screen-share-audio="secondary"]');
    await expect(secondary).toHaveAttribute('data-stream-id', '3');
    await expect(secondary).toHaveJSProperty('volume', 0.25);
    expect(await secondary.evaluate((el) => ((el as HTMLAudioElement).srcObject as MediaStream).getAudioTracks().length)).toBe(1);
    await expect(list.getByRole('button', { name: /bob's Screen/ })).toContainText('Selected');
    await list.getByRole('button', { name: 'Hide List' }).click();
    await expect(list.getByRole('button', { name: /Screen/ })).toHaveCount(0);
    await list.getByRole('button', { name: 'Show List' }).click();
    await expect(list.getByRole('button', { name: /Screen/ })).toHaveCount(2);

    // bob stops: the realm's live list changes, and watched shares it does not list are dropped
    // (bob's, and the bare client's, which never announced itself to the realm): its card is back
    await bob.evaluate(() => window.__vantoriaVoiceTest!.state().stopShare());
    await expect(owner.getByTestId('screen-share-viewer')).toHaveCount(0, { timeout: 15_000 });
    await expect(owner.getByTestId('watch-stream-card')).toHaveCount(1);
    await expect(owner.getByTestId('watch-stream-card')).toHaveAttribute('data-stream-id', '3');
    await expect(owner.getByTestId('stream-reconnecting-card')).toHaveCount(0);
    await expect(tile(bob, 2)).not.toHaveAttribute('data-badge', 'Live');
    expect(clientErrors).toEqual([]);
  } finally {
    await sharer.context?.close();
    await second.close();
  }
});

test('a share in H.265 that never decodes says it cannot be played, with a console diagnostic', async ({ browser, context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob');
  const diagnostics: string[] = [];
  bob.on('console', (m) => m.text().includes('screen-share codec diagnostic') && diagnostics.push(m.text()));
  await joinFromStage(bob);
  const sharer = await bareSharer(browser, realm);
  try {
    await expect(bob.getByTestId('watch-stream-card')).toBeVisible({ timeout: 20_000 });
    // the publication names H.265, and this page decodes no frame of it
    await bob.evaluate(async () => {
      const m = (await window.__vantoriaVoiceTest!.media()) as { remoteTracks: Record<string, { source: string; remotePublication?: { mimeType?: string } }> };
      for (const r of Object.values(m.remoteTracks)) if (r.source === 'screen_share' && r.remotePublication) r.remotePublication.mimeType = 'video/H265';
      HTMLVideoElement.prototype.getVideoPlaybackQuality = () => ({ totalVideoFrames: 0, droppedVideoFrames: 0, creationTime: 0, corruptedVideoFrames: 0 }) as VideoPlaybackQuality;
    });
    await bob.getByTestId('watch-stream-card').getByRole('button', { name: 'Watch Stream' }).click();
    const overlay = bob.getByTestId('screen-share-viewer').getByRole('alert');
    await expect(overlay).toContainText("Can't play this screen share", { timeout: 10_000 });
    await expect(overlay).toContainText('This screen share is encoded in H.265 (HEVC), which your browser can\'t decode.');
    expect(diagnostics).toHaveLength(1);
  } finally {
    await sharer.context.close();
  }
});

test('a play the browser refuses shows "Click to resume screen playback" until a press plays it', async ({ browser, context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  // the browser's autoplay refusal, on demand: play() rejects as it does before any interaction
  await context.addInitScript(() => {
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
      if ((window as unknown as { refusePlay?: boolean }).refusePlay) return Promise.reject(new DOMException("play() failed because the user didn't interact with the document first.", 'NotAllowedError'));
      return play.call(this);
    };
  });
  const bob = await openClient(context, realm, 'bob');
  await joinFromStage(bob);
  const sharer = await bareSharer(browser, realm, true);
  try {
    const card = bob.getByTestId('watch-stream-card');
    await expect(card).toBeVisible({ timeout: 20_000 });
    await bob.evaluate(() => ((window as unknown as { refusePlay: boolean }).refusePlay = true));
    await card.getByRole('button', { name: 'Watch Stream' }).click();
    const viewer = bob.getByTestId('screen-share-viewer');
    const note = viewer.getByText('Click to resume screen playback');
    await expect(note).toBeVisible();
    await expect(viewer.getByText('Browser autoplay blocked the stream until the next interaction.')).toBeVisible();
    // a press while still refused keeps the note
    await bob.keyboard.press('Shift');
    await expect(note).toBeVisible();

    await bob.evaluate(() => ((window as unknown as { refusePlay: boolean }).refusePlay = false));
    await viewer.click();
    await expect(note).toHaveCount(0);
    await expect.poll(() => viewer.locator('video').evaluate((v) => !(v as HTMLVideoElement).paused && (v as HTMLVideoElement).videoWidth > 0), { timeout: 20_000 }).toBe(true);
    await expect(viewer.locator('audio[data-vantoria-screen-share-audio="primary"]')).toHaveJSProperty('paused', false);
    expect(clientErrors).toEqual([]);
  } finally {
    await sharer.context.close();
  }
});

test('the own share held as a capture without its published track shows the local viewer: target and frames, then "Waiting for screen frames..."', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob', { 'vantoria.settings': JSON.stringify({ screenshareWizardCompletedAt: 1 }) });
  await joinFromStage(bob);
  await bob.evaluate(() => window.__vantoriaVoiceTest!.state().startShare({ kind: 'browser' }));
  const viewer = bob.getByTestId('screen-share-viewer');
  await expect(viewer).toHaveAttribute('data-stream-id', 'local-screen');
  // published: the viewer plays the media session's own track, with no target box of its own
  await expect.poll(() => viewer.locator('video').evaluate((v) => (v as HTMLVideoElement).videoWidth), { timeout: 20_000 }).toBeGreaterThan(0);
  await expect(viewer.getByTestId('local-share-target')).toHaveCount(0);

  // the media session no longer holds the share while the voice share keeps its capture
  await bob.evaluate(() => window.__vantoriaVoiceTest!.setMedia({ isScreenShareEnabled: false }));
  const target = viewer.getByTestId('local-share-target');
  await expect(target).toHaveText('TargetResolution 720pFPS 60');
  await expect.poll(() => viewer.locator('video').evaluate((v) => (v as HTMLVideoElement).videoWidth), { timeout: 20_000 }).toBeGreaterThan(0);
  await expect(viewer.getByText('Waiting for screen frames...')).toHaveCount(0);
  // the viewer's controls without the quality choice
  await viewer.hover();
  await expect(viewer.getByRole('button', { name: 'Enter Fullscreen' })).toBeVisible();
  await expect(viewer.getByRole('combobox')).toHaveCount(0);

  // the capture loses its picture (as while its source is switched): the place stays with a note
  await bob.evaluate(() => {
    const stream = window.__vantoriaVoiceTest!.state().screenStream!;
    for (const t of stream.getVideoTracks()) stream.removeTrack(t);
  });
  await expect(viewer.getByText('Waiting for screen frames...')).toBeVisible();
  await expect(viewer.getByText('The share source is updating. Your place in the stream stays reserved.')).toBeVisible();
  await expect(viewer).toHaveAttribute('data-stream-id', 'local-screen');

  await bob.evaluate(() => window.__vantoriaVoiceTest!.state().stopShare());
  await expect(viewer).toHaveCount(0);
  expect(clientErrors).toEqual([]);
});
