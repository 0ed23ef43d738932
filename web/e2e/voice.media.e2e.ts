import { mkdtempSync, writeFileSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '@playwright/test';
import { chromiumPath } from './chromium';
import type { BrowserContext, Page } from '@playwright/test';
import { expect, test as base } from './fixtures';
import { LOCAL_USERS, openAsLocal, type LocalUser } from './layoutSession';
import { NativeStub } from './native-stub';
import { installPageApi } from './page-api';
import { startService, type Service, type ServiceServer } from './service';

// Voice with real media: two signed-in clients in separate browser contexts
// join one voice channel of a realm whose media server is a real one on
// loopback, and hear each other. Run only inside a private network namespace
// with loopback alone:
//   unshare -n bash -c 'ip link set lo up; cd web && VANTORIA_E2E_MEDIA=1 npx playwright test -c e2e/playwright.config.ts e2e/voice.media.e2e.ts'

const clientErrors: string[] = [];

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
test.beforeEach(() => {
  clientErrors.length = 0;
});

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

async function openClient(context: BrowserContext, realm: ServiceServer, username: LocalUser, storage: Record<string, string> = {}): Promise<Page> {
  const page = await context.newPage();
  page.on('pageerror', (e) => clientErrors.push(`${username} pageerror: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && clientErrors.push(`${username} console: ${m.text()}`));
  await openAsLocal(page, realm, username, storage);
  await expect.poll(() => page.evaluate(() => typeof window.__vantoriaVoiceTest?.join)).toBe('function');
  // joins need the realm socket: it asks for the rooms on every connect
  const id = LOCAL_USERS[username].id;
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === id)).toBe(true);
  return page;
}

async function joinLounge(page: Page) {
  await page.evaluate(() => void window.__vantoriaVoiceTest!.join('lounge'));
  await expect
    .poll(async () => {
      const v = await voice(page);
      return v.activeChannelId ?? `not in: ${v.error ?? (v.pendingChannelId ? 'pending' : 'idle')} (${await page.evaluate(() => window.__vantoriaVoiceTest!.state().lastEvent)})`;
    }, { timeout: 20_000 })
    .toBe('lounge');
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
      const ownerEvents = async () => (await realm.socketEvents()).filter((e) => e.userId === 1 && String(e.event).startsWith('voice:') && e.event !== 'voice:ping').map((e) => e.event);
      await expect.poll(async () => (await ownerEvents()).slice(-2)).toEqual(['voice:live-state', 'voice:leave']);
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

test('push-to-talk: heard only while the key is held', async ({ browser, context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  const second = await browser.newContext({ baseURL });
  await installPageApi(second, new NativeStub());
  try {
    const bob = await openClient(context, realm, 'bob', { 'vantoria.settings': JSON.stringify({ voiceInputMode: 'push_to_talk' }) });
    const owner = await openClient(second, realm, 'owner');
    await joinLounge(bob);
    await joinLounge(owner);
    await expect.poll(async () => (await mediaView(owner)).remotes).toEqual(['2']);
    // the owner's own voice reaches bob, so the room carries audio
    await expect.poll(() => loudnessFrom(bob, '1'), { timeout: 15_000 }).toBeGreaterThan(0.005);
    expect(await loudnessFrom(owner, '2')).toBeLessThan(0.001);
    await bob.keyboard.down('Backquote');
    await expect.poll(() => bob.evaluate(() => window.__vantoriaVoiceTest!.state().pushToTalkPressed)).toBe(true);
    await expect.poll(() => loudnessFrom(owner, '2'), { timeout: 15_000 }).toBeGreaterThan(0.005);
    await bob.keyboard.up('Backquote');
    await expect.poll(() => loudnessFrom(owner, '2'), { timeout: 15_000 }).toBeLessThan(0.001);
    expect(clientErrors).toEqual([]);
  } finally {
    await second.close();
  }
});

// the rooms request of every connect and the status panel's pings are not part of a join
const voiceEvents = async (realm: ServiceServer) =>
  (await realm.socketEvents()).filter((e) => String(e.event).startsWith('voice:') && e.event !== 'voice:rooms:get' && e.event !== 'voice:ping').map((e) => e.event);

test.describe('voice joins that do not go through, and the mended paths', () => {
  test.beforeEach(async ({ service }) => {
    await service.realms[0].seed({ channels: [...CHANNELS, { id: 'stage', name: 'Stage', type: 'voice', position: 2 }] });
  });

  test('no media server for voice: the realm room is left again and nothing stays captured', async ({ context, service }) => {
    const realm = service.realms[0];
    await realm.control('POST', 'voice', { capability: 'off' });
    const bob = await openClient(context, realm, 'bob');
    await bob.evaluate(() => window.__vantoriaVoiceTest!.join('lounge'));
    expect(await voice(bob)).toMatchObject({ activeChannelId: null, pendingChannelId: null, error: 'LiveKit media is unavailable for this voice channel.' });
    expect((await mediaView(bob)).statusLabel).toBe('No media server');
    expect(await bob.evaluate(() => window.__vantoriaVoiceTest!.state().localStream)).toBeNull();
    await expect.poll(() => voiceEvents(realm)).toEqual(['voice:join', 'voice:leave']);
    expect(clientErrors).toEqual([]);
  });

  test('a media server on a closed port: the join fails and leaves the realm room', async ({ context, service }) => {
    const realm = service.realms[0];
    await realm.control('POST', 'voice', { token: 'closed-port' });
    const bob = await openClient(context, realm, 'bob');
    await bob.evaluate(() => window.__vantoriaVoiceTest!.join('lounge'));
    expect((await voice(bob)).error).toBe('LiveKit media is unavailable for this voice channel.');
    expect(await bob.evaluate(async () => ((await window.__vantoriaVoiceTest!.media()) as { error: string | null }).error)).toBe('LiveKit media failed to connect.');
    await expect.poll(() => voiceEvents(realm)).toEqual(['voice:join', 'voice:leave']);
    clientErrors.length = 0;
  });

  test('a token route that never answers gives up after 7 s and the realm socket hands the token', async ({ context, service }) => {
    const realm = service.realms[0];
    await realm.control('POST', 'voice', { token: 'hung', capabilityRoute: '404' });
    const bob = await openClient(context, realm, 'bob');
    await joinLounge(bob);
    expect((await mediaView(bob)).identity).toBe('2');
    const asked = (await realm.socketEvents()).filter((e) => String(e.event).startsWith('media:v1:')).map((e) => [e.event, e.payload]);
    expect(asked).toEqual([
      ['media:v1:capabilities', undefined],
      ['media:v1:token', { context: 'voice', channelId: 'lounge' }],
    ]);
    // the browser's own line for the missing capability route is expected
    expect(clientErrors.filter((e) => !e.includes('status of 404'))).toEqual([]);
  });

  test('a refused join opens the permission dialog and can be tried again', async ({ context, service }) => {
    const realm = service.realms[0];
    await realm.control('POST', 'voice', { join: 'refused', joinError: ' missing PERMISSION: connect_to_voice ' });
    const bob = await openClient(context, realm, 'bob');
    await bob.evaluate(() => window.__vantoriaVoiceTest!.join('lounge'));
    const dialog = bob.getByRole('dialog', { name: 'Cannot Join Voice Channel' });
    await expect(dialog.getByText('You do not have permission to connect to this voice channel.')).toBeVisible();
    await dialog.getByRole('button', { name: 'Okay' }).click();
    await realm.control('POST', 'voice', { join: 'ok' });
    await joinLounge(bob);
    expect(await voiceEvents(realm)).toEqual(['voice:join', 'voice:join']);
    expect(clientErrors).toEqual([]);
  });

  test('two joins 10 ms apart end in the second room only', async ({ context, service }) => {
    const realm = service.realms[0];
    const bob = await openClient(context, realm, 'bob');
    await bob.evaluate(async () => {
      void window.__vantoriaVoiceTest!.join('lounge');
      await new Promise((r) => setTimeout(r, 10));
      void window.__vantoriaVoiceTest!.join('stage');
    });
    await expect.poll(async () => (await voice(bob)).activeChannelId, { timeout: 20_000 }).toBe('stage');
    await expect.poll(async () => (await realm.control<{ rooms: Array<{ channelId: string; count: number }> }>('GET', 'voice')).rooms.map((r) => [r.channelId, r.count])).toEqual([['stage', 1]]);
    await expect
      .poll(() => bob.evaluate(async () => ((await window.__vantoriaVoiceTest!.media()) as { activeSession: { key: string } | null }).activeSession?.key))
      .toBe('voice:stage');
    expect(clientErrors).toEqual([]);
  });

  test('a realm restart drops the room and the client joins again', async ({ context, service }) => {
    const realm = service.realms[0];
    const bob = await openClient(context, realm, 'bob');
    await joinLounge(bob);
    await realm.restart(500);
    await expect.poll(async () => (await voiceEvents(realm)).filter((e) => e === 'voice:join').length, { timeout: 20_000 }).toBe(2);
    await expect.poll(async () => (await voice(bob)).activeChannelId, { timeout: 20_000 }).toBe('lounge');
    expect((await mediaView(bob)).identity).toBe('2');
    clientErrors.length = 0;
  });
});

/** A 48 kHz mono 16-bit WAV of a 440 Hz tone at `amplitude` (full scale 1), `seconds` long. */
function toneWav(amplitude: number, seconds: number): Buffer {
  const rate = 48_000;
  const n = rate * seconds;
  const out = Buffer.alloc(44 + n * 2);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + n * 2, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36);
  out.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i += 1) out.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return out;
}

test('a gate at -10 dB keeps a quiet microphone silent on the other side; without the gate it is heard', async ({ context, baseURL, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  // bob's microphone: a tone at about -30 dBFS, well under the gate
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-gate-'));
  const wav = join(dir, 'quiet.wav');
  writeFileSync(wav, toneWav(0.03, 5));
  const quietBrowser = await chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${wav}`,
      '--autoplay-policy=no-user-gesture-required',
      '--allow-loopback-in-peer-connection',
    ],
  });
  try {
    const quiet = await quietBrowser.newContext({ baseURL });
    const bob = await openClient(quiet, realm, 'bob', { 'vantoria.settings': JSON.stringify({ noiseGateEnabled: true, noiseGateThreshold: -10, rnnoiseEnabled: false }) });
    const owner = await openClient(context, realm, 'owner');
    await joinLounge(bob);
    await joinLounge(owner);
    await expect.poll(async () => (await mediaView(owner)).remotes).toEqual(['2']);
    // the room carries audio: bob hears the owner's fake microphone
    await expect.poll(() => loudnessFrom(bob, '1'), { timeout: 15_000 }).toBeGreaterThan(0.005);
    // give the track time to flow, then bob's gated tone is silence at the owner
    await owner.evaluate(() => new Promise((r) => setTimeout(r, 1500)));
    expect(await loudnessFrom(owner, '2')).toBeLessThan(0.001);
    await bob.evaluate(() => window.__vantoriaVoiceTest!.setNoiseGate(false));
    // the tone arrives lowered by the capture's own processing, yet clearly above the silence before
    await expect.poll(() => loudnessFrom(owner, '2'), { timeout: 15_000 }).toBeGreaterThan(0.002);
    expect(clientErrors).toEqual([]);
  } finally {
    await quietBrowser.close();
  }
});
