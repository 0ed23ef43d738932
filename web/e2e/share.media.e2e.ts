import { networkInterfaces } from 'node:os';
import type { BrowserContext, Page } from '@playwright/test';
import { expect, test as base } from './fixtures';
import { LOCAL_USERS, openAsLocal, openModal, type LocalUser } from './layoutSession';
import { NativeStub } from './native-stub';
import { installPageApi } from './page-api';
import { startService, type Service, type ServiceServer } from './service';

// Screen share with real media: two clients in one voice channel of a realm
// whose media server runs on loopback; one shares what Chromium's fake display
// capture gives, the other receives it. Run only inside a private network
// namespace with loopback alone (as the voice media tests).

const test = base.extend<object, { workerService: Service }>({
  workerService: [
    async ({}, use, workerInfo) => {
      const names = Object.keys(networkInterfaces());
      if (names.some((n) => n !== 'lo')) throw new Error(`media tests run only in a namespace with loopback alone (found ${names.join(', ')})`);
      const service = await startService({ realms: 1, mediaPort: 17_980 + workerInfo.workerIndex * 10 });
      await use(service);
      await service.stop();
    },
    { scope: 'worker' },
  ],
});

test.describe.configure({ timeout: 60_000 });

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
];

async function openClient(context: BrowserContext, realm: ServiceServer, username: LocalUser, storage: Record<string, string> = {}): Promise<Page> {
  const page = await context.newPage();
  await openAsLocal(page, realm, username, { 'vantoria.settings': JSON.stringify({ screenshareWizardCompletedAt: 1 }), ...storage });
  await expect.poll(() => page.evaluate(() => typeof window.__vantoriaVoiceTest?.join)).toBe('function');
  const id = LOCAL_USERS[username].id;
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === id)).toBe(true);
  await page.evaluate(() => void window.__vantoriaVoiceTest!.join('lounge'));
  await expect.poll(() => page.evaluate(() => window.__vantoriaVoiceTest!.state().activeChannelId), { timeout: 20_000 }).toBe('lounge');
  return page;
}

// the picker's "Browser share picker" tile: the display-media prompt (Chromium's fake capture answers it)
const share = (page: Page) => page.evaluate(() => window.__vantoriaVoiceTest!.state().startShare({ kind: 'browser' }));
const shareState = (page: Page) =>
  page.evaluate(() => {
    const s = window.__vantoriaVoiceTest!.state();
    return { isSharing: s.isSharing, error: s.error, lastEvent: s.lastEvent };
  });
const liveStates = async (realm: ServiceServer, userId: number) =>
  (await realm.socketEvents('voice:live-state')).filter((e) => e.userId === userId).map((e) => (e.payload as { live: boolean }).live);

/** The remote screen-share video tracks a page receives: [sharer, track name]. */
const receivedShares = (page: Page) =>
  page.evaluate(async () => {
    const m = (await window.__vantoriaVoiceTest!.media()) as { remoteTracks: Record<string, { participantId: string; source: string; remotePublication?: { trackName: string } }> };
    return Object.values(m.remoteTracks)
      .filter((r) => r.source === 'screen_share')
      .map((r) => [r.participantId, r.remotePublication?.trackName ?? '']);
  });

/** The sender's encodings of the published share. */
const senderEncodings = (page: Page) =>
  page.evaluate(async () => {
    const m = (await window.__vantoriaVoiceTest!.media()) as {
      activeSession: { room: { localParticipant: { trackPublications: Map<string, { source: string; track?: { sender?: RTCRtpSender } }> } } } | null;
    };
    const pub = [...(m.activeSession?.room.localParticipant.trackPublications.values() ?? [])].find((p) => p.source === 'screen_share');
    return (pub?.track?.sender?.getParameters().encodings ?? []).map((e) => ({ rid: e.rid ?? null, active: e.active, maxBitrate: e.maxBitrate, maxFramerate: e.maxFramerate, scale: e.scaleResolutionDownBy ?? 1 }));
  });

test('a browser share reaches the other client with its target in the track name; the sender holds the encodings; live only once published', async ({ browser, context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const second = await browser.newContext({ baseURL });
  await installPageApi(second, new NativeStub());
  try {
    const bob = await openClient(context, realm, 'bob');
    const owner = await openClient(second, realm, 'owner');

    await share(bob);
    expect(await shareState(bob)).toEqual({ isSharing: true, error: null, lastEvent: 'screenshare:start livekit' });
    await expect.poll(() => receivedShares(owner), { timeout: 15_000 }).toEqual([['2', 'vantoria:screen-share-video:720p60']]);
    expect(await liveStates(realm, 2)).toEqual([true]);
    await expect.poll(() => senderEncodings(bob)).toEqual([
      { rid: 'q', active: true, maxBitrate: 350_000, maxFramerate: 30, scale: 4 },
      { rid: 'h', active: true, maxBitrate: 1_333_333, maxFramerate: 30, scale: 2 },
      { rid: 'f', active: true, maxBitrate: 4_000_000, maxFramerate: 60, scale: 1 },
    ]);

    // the viewer watches: the sharer lists it and tells everyone; a snapshot about bob from the owner is not taken
    await owner.evaluate(async () => ((await window.__vantoriaVoiceTest!.media()) as { setWatchingScreenShare: (id: string, on: boolean) => Promise<void> }).setWatchingScreenShare('2', true));
    const viewers = (page: Page) => page.evaluate(async () => ((await window.__vantoriaVoiceTest!.media()) as { screenShareViewersByUser: Record<string, string[]> }).screenShareViewersByUser);
    await expect.poll(() => viewers(bob)).toEqual({ '2': ['1'] });
    await expect.poll(() => viewers(owner)).toEqual({ '2': ['1'] });
    await owner.evaluate(async () => {
      const m = (await window.__vantoriaVoiceTest!.media()) as { activeSession: { room: { localParticipant: { publishData: (d: Uint8Array, o: object) => Promise<void> } } } };
      const forged = { type: 'screen-share-watchers-snapshot', targetUserId: '2', viewers: [{ id: '9', username: 'ghost' }] };
      await m.activeSession.room.localParticipant.publishData(new TextEncoder().encode(JSON.stringify(forged)), { reliable: true, topic: 'vantoria:screen-share-watch' });
      await m.activeSession.room.localParticipant.publishData(new TextEncoder().encode(JSON.stringify({ type: 'screen-share-watch', targetUserId: '2', watching: false })), { reliable: true, topic: 'vantoria:screen-share-watch' });
    });
    await expect.poll(() => viewers(bob)).toEqual({});

    // "Stop Sharing": one live false, the viewer's track goes
    await bob.evaluate(() => window.__vantoriaVoiceTest!.state().stopShare());
    await expect.poll(() => liveStates(realm, 2)).toEqual([true, false]);
    await expect.poll(() => receivedShares(owner)).toEqual([]);

    // again, ended from the page's side (the browser's "Stop sharing"): one live false
    await share(bob);
    await expect.poll(() => receivedShares(owner), { timeout: 15_000 }).toHaveLength(1);
    await bob.evaluate(() => (window.__vantoriaVoiceTest!.state().screenStream as MediaStream).getVideoTracks()[0].stop());
    await expect.poll(() => shareState(bob)).toMatchObject({ isSharing: false, lastEvent: 'screenshare:stop livekit' });
    await expect.poll(() => liveStates(realm, 2)).toEqual([true, false, true, false]);

    // "Restream": stopped and started again with the same request
    await share(bob);
    await bob.evaluate(() => window.__vantoriaVoiceTest!.state().restartShare());
    expect(await shareState(bob)).toEqual({ isSharing: true, error: null, lastEvent: 'screenshare:start livekit' });
    await expect.poll(() => liveStates(realm, 2)).toEqual([true, false, true, false, true, false, true]);
    await expect.poll(() => receivedShares(owner), { timeout: 15_000 }).toEqual([['2', 'vantoria:screen-share-video:720p60']]);
  } finally {
    await second.close();
  }
});

test('a refused or failed display capture shows its text and announces nothing', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob');
  for (const [name, text] of [
    ['NotAllowedError', 'Screen share cancelled or denied.'],
    ['NotFoundError', 'No display sources found.'],
    ['NotReadableError', 'Screen share failed to start.'],
    ['AbortError', 'Screen share failed. (AbortError)'],
  ]) {
    await bob.evaluate((n) => {
      navigator.mediaDevices.getDisplayMedia = () => Promise.reject(new DOMException('refused', n));
    }, name);
    await share(bob);
    expect(await shareState(bob)).toEqual({ isSharing: false, error: text, lastEvent: `screenshare:error ${name}` });
  }
  expect(await liveStates(realm, 2)).toEqual([]);
});

test('outside voice, or with the media session gone, nothing is captured', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob');
  await bob.evaluate(() => {
    (window as unknown as { captures: number }).captures = 0;
    const real = navigator.mediaDevices.getDisplayMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getDisplayMedia = (o) => {
      (window as unknown as { captures: number }).captures += 1;
      return real(o);
    };
  });
  await bob.evaluate(async () => ((await window.__vantoriaVoiceTest!.media()) as { leave: () => void }).leave());
  await share(bob);
  expect(await shareState(bob)).toMatchObject({ isSharing: false, error: 'LiveKit media is unavailable for this voice channel.' });
  await bob.evaluate(() => window.__vantoriaVoiceTest!.leave());
  await share(bob);
  expect(await shareState(bob)).toMatchObject({ isSharing: false, error: 'Join voice before starting screen share.' });
  expect(await bob.evaluate(() => (window as unknown as { captures: number }).captures)).toBe(0);
  // leaving says "not live" as always; nothing ever said live
  expect(await liveStates(realm, 2)).not.toContain(true);
});

test('with the voice debug console on, the sender monitor logs every 2 s and stops with the share', async ({ context, service, native }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob');
  // the console switch starts off with every page; turned on, the log is forwarded
  await bob.evaluate(() => window.__vantoriaVoiceTest!.setVoiceDebugConsole(true));
  const senderStats = () =>
    native
      .callsOf('voice_debug_log')
      .map((a) => (a as { entry: { scope: string; message: string; details: Record<string, unknown> } }).entry)
      .filter((e) => e.scope === 'livekit' && e.message === 'screen share sender stats');
  await share(bob);
  await expect.poll(() => senderStats().length, { timeout: 15_000 }).toBeGreaterThanOrEqual(2);
  const first = senderStats()[0].details;
  expect(first).toMatchObject({ trackLive: true, ceiling: 4_000_000 });
  expect(Array.isArray(first.findings)).toBe(true);
  const codecs = native.callsOf('voice_debug_log').map((a) => (a as { entry: { message: string; details: { codec?: string; reason?: string } } }).entry).filter((e) => e.message === 'screen share codec');
  expect(codecs.map((e) => e.details.reason)).toEqual([expect.stringMatching(/^manual-h264/)]);

  await bob.evaluate(() => window.__vantoriaVoiceTest!.state().stopShare());
  const after = senderStats().length;
  await bob.evaluate(() => new Promise((r) => setTimeout(r, 4_500)));
  expect(senderStats().length).toBe(after);
});

test('a native publisher that says it can: the ingress is asked for, a failed start releases it, and the share goes out captured', async ({ context, service, native }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  await realm.control('POST', 'voice', { ingress: 'whip' });
  native.script('native_whip_publisher_support', { value: { ok: true, platform: 'test' } });
  const bob = await openClient(context, realm, 'bob');
  await bob.evaluate(() => window.__vantoriaVoiceTest!.state().startShare({ kind: 'desktop', sourceId: 'screen:0' }));
  expect(await shareState(bob)).toEqual({ isSharing: true, error: null, lastEvent: 'screenshare:start livekit' });

  const asked = await realm.requests({ method: 'POST', path: '/api/media/ingress/whip' });
  expect(asked.map((r) => r.body)).toEqual([{ context: 'voice', channelId: 'lounge', video: { height: 720, fps: 60, bitrate: 4_000_000, simulcast: false } }]);
  const started = native.callsOf('native_whip_publisher_start') as Array<{ opts: Record<string, unknown> }>;
  expect(started.map((c) => c.opts)).toEqual([
    {
      sourceId: 'screen:0',
      captureMode: 'monitor-dxgi',
      fps: 60,
      height: 720,
      bitrate: 4_000_000,
      preset: 'efficiency',
      h264Profile: 'high',
      includeAudio: true,
      whip: { url: expect.stringMatching(/\/whip$/), streamKey: 'key-1' },
    },
  ]);
  const released = await realm.requests({ method: 'POST', path: '/api/media/ingress/whip/release' });
  expect(released.map((r) => r.body)).toEqual([{ context: 'voice', channelId: 'lounge', ingressId: 'IN_test_1' }]);
  expect(await liveStates(realm, 2)).toEqual([true]);
});

test('from the picker: "Browser share picker", "Let\'s Go", and the other client receives the share', async ({ browser, context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const second = await browser.newContext({ baseURL });
  await installPageApi(second, new NativeStub());
  try {
    const bob = await openClient(context, realm, 'bob');
    const owner = await openClient(second, realm, 'owner');
    await openModal(bob, 'screenSharePicker', { mode: 'pick', context: 'voice' });
    const picker = bob.getByRole('dialog', { name: 'Choose Screen to Share' });
    await picker.getByText('Browser share picker').click();
    await picker.getByRole('button', { name: "Let's Go" }).click();
    await expect(picker).toHaveCount(0);
    await expect.poll(() => receivedShares(owner), { timeout: 15_000 }).toEqual([['2', 'vantoria:screen-share-video:720p60']]);
    await expect.poll(() => liveStates(realm, 2)).toEqual([true]);
    // while sharing the picker manages the share
    await openModal(bob, 'screenSharePicker', { mode: 'manage', context: 'voice' });
    await bob.getByRole('button', { name: 'Stop Sharing' }).click();
    await expect.poll(() => liveStates(realm, 2)).toEqual([true, false]);
    await expect.poll(() => receivedShares(owner)).toEqual([]);
  } finally {
    await second.close();
  }
});

test('a VP8 share with GPU encoding on shows the fallback notice', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob', { 'vantoria.settings': JSON.stringify({ screenshareWizardCompletedAt: 1, screenshareCodecPreference: 'vp8', screenShareHardwareEncoding: true }) });
  await share(bob);
  const notice = bob.getByRole('dialog', { name: 'GPU Encoding Fallback' });
  await expect(notice.getByText('Screen share is using VP8.')).toBeVisible();
  await expect(notice.getByText('Encoder backend: Auto - Source: browser')).toBeVisible();
  await notice.getByRole('button', { name: 'Dismiss' }).click();
  await expect(notice).toHaveCount(0);
});

test('a capture that ends while it is being published is not announced and leaves no share behind', async ({ context, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const bob = await openClient(context, realm, 'bob');
  await bob.evaluate(() => {
    const real = navigator.mediaDevices.getDisplayMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getDisplayMedia = async (o) => {
      const stream = await real(o);
      // the browser's own "Stop sharing", a moment after the capture began
      setTimeout(() => stream.getVideoTracks()[0].stop(), 0);
      return stream;
    };
  });
  await share(bob);
  expect(await shareState(bob)).toMatchObject({ isSharing: false, lastEvent: 'screenshare:ended before live' });
  expect(await liveStates(realm, 2)).toEqual([]);
  const published = await bob.evaluate(async () => {
    const m = (await window.__vantoriaVoiceTest!.media()) as { isScreenShareEnabled: boolean; activeSession: { room: { localParticipant: { trackPublications: Map<string, { source: string }> } } } };
    return [m.isScreenShareEnabled, [...m.activeSession.room.localParticipant.trackPublications.values()].filter((p) => p.source === 'screen_share').length];
  });
  expect(published).toEqual([false, 0]);
});
