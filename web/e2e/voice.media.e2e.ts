import { networkInterfaces } from 'node:os';
import type { BrowserContext, Page } from '@playwright/test';
import { expect, test as base } from './fixtures';
import { openAsLocal, type LocalUser } from './layoutSession';
import { NativeStub } from './native-stub';
import { installPageApi } from './page-api';
import { startService, type Service, type ServiceServer } from './service';

// Voice with real media: two signed-in clients in separate browser contexts
// join one voice channel of a realm whose media server is a real one on
// loopback, and hear each other. Run only inside a private network namespace
// with loopback alone:
//   unshare -n bash -c 'ip link set lo up; cd web && VANTORIA_E2E_MEDIA=1 npx playwright test -c e2e/playwright.config.ts e2e/voice.media.e2e.ts'

const test = base.extend<object, { workerService: Service }>({
  workerService: [
    async ({}, use, workerInfo) => {
      const names = Object.keys(networkInterfaces());
      if (names.some((n) => n !== 'lo')) throw new Error(`media tests run only in a namespace with loopback alone (found ${names.join(', ')})`);
      // the media server takes three ports in a row; one block per worker
      const service = await startService({ realms: 1, mediaPort: 17_880 + workerInfo.workerIndex * 10 });
      await use(service);
      await service.stop();
    },
    { scope: 'worker' },
  ],
});

// joins need the media server's answers, and the audio a second to be measured
test.describe.configure({ timeout: 60_000 });

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
];

interface VoiceView {
  activeChannelId: string | null;
  pendingChannelId: string | null;
  selfVoiceUserId: string | null;
  selfMuted: boolean;
  selfDeafened: boolean;
  error: string | null;
  users: string[];
}

const voice = (page: Page): Promise<VoiceView> =>
  page.evaluate(() => {
    const s = window.__vantoriaVoiceTest!.state();
    return {
      activeChannelId: s.activeChannelId,
      pendingChannelId: s.pendingChannelId,
      selfVoiceUserId: s.selfVoiceUserId,
      selfMuted: s.selfMuted,
      selfDeafened: s.selfDeafened,
      error: s.error,
      users: Object.keys(s.users).sort(),
    };
  });

/** The media session's identity and the remote identities it sees. */
const mediaView = (page: Page) =>
  page.evaluate(async () => {
    const m = (await window.__vantoriaVoiceTest!.media()) as {
      activeSession: { identity: string | null; room: { remoteParticipants: Map<string, unknown> } } | null;
      statusLabel: string;
    };
    return {
      identity: m.activeSession?.identity ?? null,
      remotes: m.activeSession ? [...m.activeSession.room.remoteParticipants.keys()].sort() : [],
      statusLabel: m.statusLabel,
    };
  });

/** RMS over one second of what the page plays from `participantId` (its first playback layer). */
const loudnessFrom = (page: Page, participantId: string) =>
  page.evaluate(async (id) => {
    const el = document.querySelector<HTMLAudioElement>(`audio[data-vantoria-managed-audio="remote-participant"][data-participant-id="${id}"][data-volume-layer="0"]`);
    const stream = el?.srcObject;
    if (!(stream instanceof MediaStream)) return -1;
    const ctx = new AudioContext();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 2048;
    ctx.createMediaStreamSource(stream).connect(analyser);
    const buf = new Float32Array(analyser.fftSize);
    let sum = 0;
    let n = 0;
    const end = performance.now() + 1000;
    while (performance.now() < end) {
      await new Promise((r) => setTimeout(r, 50));
      analyser.getFloatTimeDomainData(buf);
      for (const v of buf) sum += v * v;
      n += buf.length;
    }
    await ctx.close();
    return Math.sqrt(sum / Math.max(1, n));
  }, participantId);

const clientErrors: string[] = [];

async function openClient(context: BrowserContext, realm: ServiceServer, username: LocalUser): Promise<Page> {
  const page = await context.newPage();
  page.on('pageerror', (e) => clientErrors.push(`${username} pageerror: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && clientErrors.push(`${username} console: ${m.text()}`));
  await openAsLocal(page, realm, username);
  await expect.poll(() => page.evaluate(() => typeof window.__vantoriaVoiceTest?.join)).toBe('function');
  return page;
}

async function joinLounge(page: Page) {
  await page.evaluate(() => void window.__vantoriaVoiceTest!.join('lounge'));
  await expect.poll(async () => (await voice(page)).activeChannelId, { timeout: 20_000 }).toBe('lounge');
}

test.describe('voice with a real media server', () => {
  test('two clients hear each other; mute silences one side; leave ends the room for one', async ({ browser, context, baseURL, service }) => {
    const realm = service.realms[0];
    await realm.seed({ channels: CHANNELS });
    const second = await browser.newContext({ baseURL });
    await installPageApi(second, new NativeStub());
    try {
      const bob = await openClient(context, realm, 'bob');
      const owner = await openClient(second, realm, 'owner');
      await joinLounge(bob);
      await joinLounge(owner);

      // the realm's `you` is the media identity, and each sees the other
      await expect.poll(async () => (await mediaView(bob)).remotes).toEqual(['1']);
      await expect.poll(async () => (await mediaView(owner)).remotes).toEqual(['2']);
      expect(await voice(bob)).toMatchObject({ selfVoiceUserId: '2', users: ['1', '2'], error: null });
      expect((await mediaView(bob)).identity).toBe('2');
      expect((await mediaView(owner)).identity).toBe('1');
      expect((await mediaView(bob)).statusLabel).toBe('Connected');

      // three playback layers per remote voice, at 50 %: 0.5, 0, 0
      const layers = await bob.locator('audio[data-vantoria-managed-audio="remote-participant"][data-participant-id="1"]').evaluateAll((els) =>
        els.map((e) => [(e as HTMLAudioElement).dataset.volumeLayer, (e as HTMLAudioElement).volume]),
      );
      expect(layers).toEqual([
        ['0', 0.5],
        ['1', 0],
        ['2', 0],
      ]);

      await expect.poll(() => loudnessFrom(bob, '1'), { timeout: 15_000 }).toBeGreaterThan(0.005);
      await expect.poll(() => loudnessFrom(owner, '2'), { timeout: 15_000 }).toBeGreaterThan(0.005);

      // the sidebar lists both in the lounge and marks the one heard speaking
      await expect(bob.getByTestId('voice-members-lounge').locator('li')).toHaveCount(2);
      await expect.poll(() => bob.getByTestId('voice-member-1').getAttribute('data-speaking'), { timeout: 15_000 }).toBe('true');

      // "User Volume" 150 %: the layers play 1, 0.5 and 0
      await bob.getByTestId('voice-member-1').click({ button: 'right' });
      const menu = bob.getByRole('menu', { name: 'Voice Member' });
      await menu.getByRole('slider', { name: 'User Volume' }).fill('150');
      await expect(menu.getByText('150%')).toBeVisible();
      await expect
        .poll(() => bob.locator('audio[data-vantoria-managed-audio="remote-participant"][data-participant-id="1"]').evaluateAll((els) => els.map((e) => (e as HTMLAudioElement).volume)))
        .toEqual([1, 0.5, 0]);
      await bob.keyboard.press('Escape');
      await expect(menu).toHaveCount(0);

      // bob mutes: the realm hears of it, and the owner hears silence from bob
      await bob.evaluate(() => window.__vantoriaVoiceTest!.state().toggleMute());
      await expect.poll(async () => (await realm.socketEvents('voice:state')).map((e) => e.payload)).toContainEqual({ channelId: 'lounge', muted: true, deafened: false });
      await expect.poll(() => loudnessFrom(owner, '2'), { timeout: 15_000 }).toBeLessThan(0.001);

      // deafen mutes every layer; undeafen restores the mute from before
      const bobLayersMuted = () => bob.locator('audio[data-vantoria-managed-audio="remote-participant"]').evaluateAll((els) => els.map((e) => (e as HTMLAudioElement).muted));
      await bob.evaluate(() => window.__vantoriaVoiceTest!.state().toggleDeafen());
      await expect.poll(bobLayersMuted).toEqual([true, true, true]);
      await bob.evaluate(() => window.__vantoriaVoiceTest!.state().toggleDeafen());
      await expect.poll(bobLayersMuted).toEqual([false, false, true]);
      expect(await voice(bob)).toMatchObject({ selfMuted: true, selfDeafened: false });

      // the owner leaves: "voice:live-state" then "voice:leave"; bob stays alone, no capture lives on the owner's page
      await owner.evaluate(() => window.__vantoriaVoiceTest!.leave());
      const ownerEvents = (await realm.socketEvents()).filter((e) => e.userId === 1 && String(e.event).startsWith('voice:')).map((e) => e.event);
      expect(ownerEvents.slice(-2)).toEqual(['voice:live-state', 'voice:leave']);
      await expect.poll(async () => (await mediaView(bob)).remotes).toEqual([]);
      await expect.poll(async () => (await voice(bob)).users).toEqual(['2']);
      expect(await owner.locator('audio[data-vantoria-managed-audio]').count()).toBe(0);
      expect((await mediaView(owner)).identity).toBeNull();
      expect(clientErrors).toEqual([]);
    } finally {
      await second.close();
    }
  });
});
