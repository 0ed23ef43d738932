import { networkInterfaces } from 'node:os';
import type { Browser, Page } from '@playwright/test';
import { expect, test as base } from './fixtures';
import { ALICE, openSignedInCentral } from './layoutSession';
import { startService, type Service } from './service';

// A direct call with real media: Alice and Bob in two browser contexts, the
// central test service brokering the call and a real media server on
// loopback carrying it; a caller in push-to-talk mode is heard only while
// holding it. Run only inside a private network namespace with
// loopback alone:
//   unshare -n bash -c 'ip link set lo up; cd web && VANTORIA_E2E_MEDIA=1 npx playwright test -c e2e/playwright.config.ts e2e/calls.media.e2e.ts'

const test = base.extend<object, { workerService: Service }>({
  workerService: [
    async ({}, use, workerInfo) => {
      const names = Object.keys(networkInterfaces());
      if (names.some((n) => n !== 'lo')) throw new Error(`media tests run only in a namespace with loopback alone (found ${names.join(', ')})`);
      const service = await startService({ realms: 1, mediaPort: 19_480 + workerInfo.workerIndex * 10 });
      await use(service);
      await service.stop();
    },
    { scope: 'worker' },
  ],
});

test.use({ pageApi: false });
test.describe.configure({ timeout: 120_000 });

interface Bob {
  id: string;
  username: string;
  syncKey: string;
}

async function openAsBob(browser: Browser, baseURL: string, service: Service, bob: Bob): Promise<Page> {
  const context = await browser.newContext({ baseURL });
  const page = await context.newPage();
  const token = await service.central.token({ username: bob.username });
  await page.addInitScript((value) => {
    if (!localStorage.getItem('vantoria_session')) localStorage.setItem('vantoria_session', value);
  }, JSON.stringify({ token, user: { id: bob.id, username: bob.username, accountType: 'central' }, syncKey: bob.syncKey }));
  await page.goto('/');
  await page.getByTestId('main-layout').waitFor();
  return page;
}

const openConversationWith = async (page: Page, name: string) => {
  await page.getByTestId('slot-home-sidebar').getByRole('button', { name: 'Direct Chats' }).click();
  await page.getByTestId('dm-row').filter({ hasText: name }).click();
  await expect(page.getByTestId('dm-conversation')).toBeVisible();
};

/** The call's media session as the page holds it. */
const session = (page: Page) =>
  page.evaluate(async () => {
    const m = (await window.__vantoriaCallTest!.media()) as { activeSession: { roomName: string | null; identity: string | null } | null; participants: Record<string, unknown>; connectionState: string };
    return { roomName: m.activeSession?.roomName ?? null, identity: m.activeSession?.identity ?? null, participants: Object.keys(m.participants).sort(), state: m.connectionState };
  });

/** The loudest level heard from `identity`'s microphone over 1.5 s (0 when no audio track of it is received). */
const levelFrom = (page: Page, identity: string) =>
  page.evaluate(async (id) => {
    const m = (await window.__vantoriaCallTest!.media()) as { remoteTracks: Record<string, { participantId: string; kind: string; source: string; mediaStream: MediaStream }> };
    const record = Object.values(m.remoteTracks).find((r) => r.participantId === id && r.kind === 'audio' && r.source === 'microphone');
    if (!record) return 0;
    const context = new AudioContext();
    await context.resume();
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    context.createMediaStreamSource(record.mediaStream).connect(analyser);
    const frame = new Float32Array(analyser.fftSize);
    let max = 0;
    const end = performance.now() + 1_500;
    while (performance.now() < end) {
      analyser.getFloatTimeDomainData(frame);
      let sum = 0;
      for (const x of frame) sum += x * x;
      max = Math.max(max, Math.sqrt(sum / frame.length));
      await new Promise((r) => setTimeout(r, 50));
    }
    await context.close();
    return max;
  }, identity);

const HEARD = 0.005;

test('a direct call: three rings, accept, one room with central ids, each hears the other, mute, a dropped page and its recovery, End Call', async ({ page, browser, baseURL, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const users = (await service.central.control<{ users: Bob[] }>('GET', 'data')).users;
  const bob = users.find((u) => u.username === 'bob')!;
  await service.central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });

  await openSignedInCentral(page, service);
  let bobPage = await openAsBob(browser, baseURL!, service, bob);
  await openConversationWith(page, 'bob');

  // Alice calls: the privacy choice, then Bob's card rings exactly three times
  await page.getByRole('button', { name: 'Start audio call' }).click();
  await page.getByRole('button', { name: /P2P Mode/ }).click();
  await expect.poll(async () => (await service.central.socketEvents('call:initiate')).map((e) => e.payload)).toEqual([{ conversationId: expect.any(String), mediaType: 'audio', privacyMode: false }]);
  const card = bobPage.getByTestId('incoming-call-card');
  await expect(card).toHaveAttribute('title', 'Incoming call from alice');
  await expect(card).toContainText('Incoming direct call');
  await expect(card).toHaveAttribute('data-ring-plays', '3', { timeout: 15_000 });
  await bobPage.waitForTimeout(4_000);
  await expect(card).toHaveAttribute('data-ring-plays', '3');

  // Bob opens the chat from the card and accepts
  await card.click();
  await bobPage.getByTestId('incoming-call-bar').getByRole('button', { name: 'Accept' }).click();
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
  await expect(bobPage.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');

  // one room, the central ids as identities, both connected
  const callId = (await service.central.socketEvents('call:answer')).at(-1)!.payload as { callId: string };
  await expect.poll(() => session(page), { timeout: 20_000 }).toEqual({ roomName: `call:${callId.callId}`, identity: ALICE.id, participants: [ALICE.id, bob.id].sort(), state: 'connected' });
  await expect.poll(() => session(bobPage), { timeout: 20_000 }).toEqual({ roomName: `call:${callId.callId}`, identity: bob.id, participants: [ALICE.id, bob.id].sort(), state: 'connected' });
  await expect(page.getByTestId('call-status')).toContainText(/LiveKit Connected - Server Ping \d+ ms/);
  await expect(page.getByTestId('call-status')).toContainText('Media Path LiveKit SFU / connected');
  await expect(page.getByTestId('call-status')).toContainText('DM Call / bob');

  // each hears the other
  await expect.poll(() => levelFrom(bobPage, ALICE.id), { timeout: 20_000 }).toBeGreaterThan(HEARD);
  await expect.poll(() => levelFrom(page, bob.id), { timeout: 20_000 }).toBeGreaterThan(HEARD);

  // Alice mutes: Bob's tile of her says "Muted" and she is silent
  await page.getByTestId('direct-call').getByRole('button', { name: 'Mute microphone' }).click();
  const aliceTile = bobPage.locator(`[data-testid="call-tile"][data-user-id="${ALICE.id}"]`);
  await expect(aliceTile.getByTestId('call-tile-status')).toHaveText('Muted');
  await expect.poll(() => levelFrom(bobPage, ALICE.id), { timeout: 10_000 }).toBeLessThan(HEARD);
  await page.getByTestId('direct-call').getByRole('button', { name: 'Unmute microphone' }).click();
  await expect(aliceTile.getByTestId('call-tile-status')).not.toHaveText('Muted');

  // Bob's page drops: Alice is offered the rejoin
  const bobContext = bobPage.context();
  await bobPage.close();
  await expect(page.getByTestId('rejoin-offer')).toContainText('Rejoin call with bob?');
  await expect(page.getByTestId('direct-call')).toHaveCount(0);

  // Bob comes back: his recovery brings the call and its audio back to both
  bobPage = await bobContext.newPage();
  await bobPage.goto('/');
  await bobPage.getByTestId('main-layout').waitFor();
  await expect.poll(async () => (await bobPage.evaluate(() => window.__vantoriaCallTest!.state().activeDMCall?.status ?? null)), { timeout: 20_000 }).toBe('active');
  await expect(page.getByTestId('rejoin-offer')).toHaveCount(0);
  await expect(page.getByTestId('direct-call')).toHaveAttribute('data-status', 'active');
  await expect.poll(() => levelFrom(bobPage, ALICE.id), { timeout: 30_000 }).toBeGreaterThan(HEARD);
  await expect.poll(() => levelFrom(page, bob.id), { timeout: 30_000 }).toBeGreaterThan(HEARD);

  // End Call ends it for both
  await page.getByTestId('direct-call').getByRole('button', { name: 'End Call' }).click();
  await expect(page.getByTestId('direct-call')).toHaveCount(0);
  await expect.poll(async () => bobPage.evaluate(() => window.__vantoriaCallTest!.state().activeDMCall)).toBeNull();
  expect((await service.central.socketEvents('call:end')).map((e) => e.payload)).toEqual([{ callId: callId.callId, reason: 'ended' }]);
  await bobContext.close();
});

test('push to talk in a call: the other side hears the caller only while "PTT" is held', async ({ page, browser, baseURL, service }) => {
  await service.central.seed({ users: [{ username: 'bob' }] });
  const users = (await service.central.control<{ users: Bob[] }>('GET', 'data')).users;
  const bob = users.find((u) => u.username === 'bob')!;
  await service.central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });

  await page.addInitScript(() => {
    if (!localStorage.getItem('vantoria.settings')) localStorage.setItem('vantoria.settings', JSON.stringify({ voiceInputMode: 'push_to_talk' }));
  });
  await openSignedInCentral(page, service);
  const bobPage = await openAsBob(browser, baseURL!, service, bob);
  try {
    await openConversationWith(page, 'bob');
    await page.getByRole('button', { name: 'Start audio call' }).click();
    await page.getByRole('button', { name: /P2P Mode/ }).click();
    await bobPage.getByTestId('incoming-call-card').click();
    await bobPage.getByTestId('incoming-call-bar').getByRole('button', { name: 'Accept' }).click();
    await expect.poll(async () => (await session(page)).participants, { timeout: 20_000 }).toEqual([ALICE.id, bob.id].sort());
    await expect.poll(async () => (await session(bobPage)).state, { timeout: 20_000 }).toBe('connected');

    // Bob is heard (voice activity); Alice is not until she holds "PTT"
    await expect.poll(() => levelFrom(page, bob.id), { timeout: 20_000 }).toBeGreaterThan(HEARD);
    expect(await levelFrom(bobPage, ALICE.id)).toBeLessThan(HEARD);

    const ptt = page.getByTestId('direct-call').getByRole('button', { name: 'Push to talk' });
    await ptt.hover();
    await page.mouse.down();
    await expect.poll(() => levelFrom(bobPage, ALICE.id), { timeout: 20_000 }).toBeGreaterThan(HEARD);
    await page.mouse.up();
    await expect.poll(() => levelFrom(bobPage, ALICE.id), { timeout: 10_000 }).toBeLessThan(HEARD);

    await page.getByTestId('direct-call').getByRole('button', { name: 'End Call' }).click();
    await expect.poll(async () => bobPage.evaluate(() => window.__vantoriaCallTest!.state().activeDMCall)).toBeNull();
  } finally {
    await bobPage.context().close();
  }
});
