import { networkInterfaces } from 'node:os';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from '@playwright/test';
import { expect, test as base } from './fixtures';
import { LOCAL_USERS, openAsLocal, type LocalUser } from './layoutSession';
import { NativeStub } from './native-stub';
import { installPageApi } from './page-api';
import { startService, type Service, type ServiceServer } from './service';

// The theater with real media: a host and a member in separate browser
// contexts join one theater channel of a realm whose media server is a real
// one on loopback; the queue, votes, host, kicks and playback travel over the
// realm socket. Run only inside a private network namespace with loopback alone:
//   unshare -n bash -c 'ip link set lo up; cd web && npx playwright test -c e2e/playwright.config.ts e2e/theater.media.e2e.ts'

const CLIP = fileURLToPath(new URL('../../tests/service/fixtures/theater-clip.webm', import.meta.url));
const clientErrors: string[] = [];

// A stand-in for YouTube's IFrame API: records the calls, reports what it was told.
const YT_STAND_IN = `
(() => {
  const calls = [];
  let player = null;
  class Player {
    constructor(el, options) {
      this.options = options; this.t = 0; this.state = -1; this.vid = null; player = this;
      setTimeout(() => options.events.onReady && options.events.onReady(), 0);
    }
    loadVideoById(o) { calls.push(['loadVideoById', o.videoId, o.startSeconds]); this.vid = o.videoId; this.t = o.startSeconds || 0; this.state = 1; }
    cueVideoById(o) { calls.push(['cueVideoById', o.videoId, o.startSeconds]); this.vid = o.videoId; this.t = o.startSeconds || 0; this.state = 5; }
    seekTo(t) { calls.push(['seekTo', t]); this.t = t; }
    playVideo() { calls.push(['playVideo']); this.state = 1; }
    pauseVideo() { calls.push(['pauseVideo']); this.state = 2; }
    getCurrentTime() { return this.t; }
    getDuration() { return 120; }
    getPlayerState() { return this.state; }
    getVideoData() { return { video_id: this.vid }; }
    setVolume() {} mute() {} unMute() {} destroy() {}
  }
  window.YT = { Player };
  window.__yt = {
    calls,
    error: (code) => player.options.events.onError({ data: code }),
    fire: (state) => { player.state = state; player.options.events.onStateChange({ data: state }); },
  };
  window.onYouTubeIframeAPIReady && window.onYouTubeIframeAPIReady();
})();
`;


const test = base.extend<object, { workerService: Service }>({
  workerService: [
    async ({}, use, workerInfo) => {
      const names = Object.keys(networkInterfaces());
      if (names.some((n) => n !== 'lo')) throw new Error(`media tests run only in a namespace with loopback alone (found ${names.join(', ')})`);
      const service = await startService({ realms: 1, mediaPort: 18_880 + workerInfo.workerIndex * 10 });
      await use(service);
      await service.stop();
    },
    { scope: 'worker' },
  ],
});

test.describe.configure({ timeout: 90_000 });
test.beforeEach(() => {
  clientErrors.length = 0;
});

const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'cinema', name: 'Cinema', type: 'theater', position: 1 },
];
const ALL_ON = { theater_open_queuing: 0, theater_auto_advance: 1, theater_reactions_enabled: 1, theater_skip_voting_enabled: 1, theater_queue_voting_enabled: 1 };

async function prepare(realm: ServiceServer, controls: Record<string, unknown> = {}) {
  await realm.seed({ channels: CHANNELS, theater: { cinema: { settings: ALL_ON, domains: [] } } });
  await realm.control('POST', 'theater', { downloadStepMs: 50, ...controls });
}

async function openClient(context: BrowserContext, realm: ServiceServer, username: LocalUser): Promise<Page> {
  const page = await context.newPage();
  page.on('pageerror', (e) => clientErrors.push(`${username} pageerror: ${e.message}`));
  await openAsLocal(page, realm, username);
  const id = LOCAL_USERS[username].id;
  await expect.poll(async () => (await realm.socketEvents('theater:rooms:get')).some((e) => e.userId === id)).toBe(true);
  await page.getByRole('button', { name: /Cinema/ }).first().click();
  return page;
}

const joinTheater = async (page: Page) => {
  await page.getByRole('button', { name: 'Join Theater' }).click();
  await expect(page.getByTestId('theater-channel')).toHaveAttribute('data-joined', '1', { timeout: 20_000 });
};

const video = (page: Page) => page.getByTestId('theater-video');
const videoState = (page: Page) =>
  video(page).evaluate((el: HTMLVideoElement) => ({ paused: el.paused, time: el.currentTime, src: el.currentSrc }));

test.describe('theater with a real media server', () => {
  test('host and member: queue, playback, votes, reactions, host and kick', async ({ browser, context, baseURL, service }) => {
    const realm = service.realms[0];
    await prepare(realm);
    const second = await browser.newContext({ baseURL });
    await installPageApi(second, new NativeStub());
    try {
      const owner = await openClient(context, realm, 'owner');
      const bob = await openClient(second, realm, 'bob');
      await joinTheater(owner);
      await joinTheater(bob);
      await expect(bob.getByTestId('theater-status')).toContainText('Theater LiveKit Connected', { timeout: 20_000 });
      // the status panel sits in the profile bar, above the user
      await expect(bob.getByTestId('user-profile-bar').getByTestId('theater-status')).toBeVisible();
      await expect(owner.getByTestId('theater-header')).toContainText('Cinema - Nothing playing - 2');
      await expect(bob.getByTestId('theater-row-cinema').locator('li')).toHaveCount(2);
      await expect(bob.getByTestId('theater-elapsed-cinema')).toHaveText(/^\d+:\d{2}$/);
      await expect(bob.getByTestId('theater-status')).toContainText(/Server Ping \d+ ms - Media Path LiveKit SFU/);

      // the host's microphone on: the member sees the muted mark go from the host's tile only
      const hostTile = bob.locator('[data-testid="theater-tile"][data-user-id="1"]');
      await expect(hostTile.getByTestId('theater-muted-badge')).toHaveCount(1);
      await owner.getByRole('button', { name: 'Muted', exact: true }).click();
      await expect(hostTile.getByTestId('theater-muted-badge')).toHaveCount(0);
      await expect(bob.locator('[data-testid="theater-tile"][data-user-id="2"]').getByTestId('theater-muted-badge')).toHaveCount(1);

      // the member turns the host up to 150 % from the tile's menu: the host's playback layers follow
      const hostLayers = () =>
        bob.locator('audio[data-vantoria-managed-audio="remote-participant"][data-participant-id="1"]').evaluateAll((els) => els.map((e) => (e as HTMLAudioElement).volume));
      await expect.poll(hostLayers, { timeout: 15_000 }).toEqual([0.5, 0, 0]);
      await hostTile.click({ button: 'right' });
      await bob.getByTestId('theater-member-menu').getByRole('slider', { name: /User Volume/ }).fill('150');
      await expect(bob.getByTestId('theater-member-menu')).toContainText('150%');
      await expect.poll(hostLayers).toEqual([1, 0.5, 0]);
      await bob.keyboard.press('Escape');

      // the expanded status panel copies its summary
      await second.grantPermissions(['clipboard-read', 'clipboard-write']);
      await bob.getByTestId('theater-status').getByText('Theater LiveKit Connected').click();
      await expect(bob.getByTestId('theater-status-details')).toContainText('Viewers: 2');
      await bob.getByRole('button', { name: 'Copy All' }).click();
      await expect(bob.getByRole('button', { name: 'Copied!' })).toBeVisible();
      expect(await bob.evaluate(() => navigator.clipboard.readText())).toContain('Self User: bob');

      // a link downloads, reaches the member's queue and plays on both from the realm's file with its token
      await owner.getByPlaceholder('Paste video URL…').fill('  https://videos.example/first.webm ');
      await owner.getByRole('button', { name: 'Add', exact: true }).click();
      await expect(owner.getByPlaceholder('Paste video URL…')).toHaveValue('');
      await expect.poll(async () => (await videoState(bob)).src, { timeout: 15_000 }).toMatch(/\/uploads\/theater\/clip\.webm\?token=/);
      await expect.poll(async () => (await videoState(bob)).paused).toBe(false);
      await expect(bob.getByTestId('theater-header')).toContainText('first.webm');
      // a member sees no play button, only the note
      await expect(bob.getByTestId('theater-controls')).toContainText('Host controls playback');
      await expect(bob.getByTestId('theater-controls').getByRole('button', { name: 'Pause' })).toHaveCount(0);

      // the host pauses, seeks while paused (a small seek), and plays again: the member follows
      await owner.getByTestId('theater-player').hover();
      await owner.getByTestId('theater-controls').getByRole('button', { name: 'Pause' }).click();
      await expect.poll(async () => (await videoState(bob)).paused).toBe(true);
      await owner.getByTestId('theater-controls').getByRole('slider', { name: 'Seek' }).fill('40');
      await expect.poll(async () => Math.abs((await videoState(bob)).time - 40)).toBeLessThan(0.8);
      await owner.getByTestId('theater-controls').getByRole('button', { name: 'Play' }).click();
      await expect.poll(async () => (await videoState(bob)).paused).toBe(false);
      expect((await realm.socketEvents('theater:state')).map((e) => e.payload)).toContainEqual(expect.objectContaining({ channelId: 'cinema', playing: false }));

      // fullscreen goes through the window: the frame fills it and the bar carries the theater's controls
      await owner.getByTestId('theater-player').hover();
      await owner.getByTestId('theater-controls').getByTitle('Enter fullscreen').click();
      await expect(owner.getByTestId('theater-fullscreen-controls')).toContainText('Cinema');
      const viewport = owner.viewportSize()!;
      await expect.poll(async () => (await owner.getByTestId('theater-frame').boundingBox())?.width).toBe(viewport.width);
      const windowCalls = () =>
        owner.evaluate(() => (window.__kevraCalls ?? []).filter((c) => c.command === 'set_window_fullscreen').map((c) => (c.args as { fullscreen: boolean }).fullscreen));
      expect(await windowCalls()).toEqual([true]);
      await owner.getByTestId('theater-controls').getByTitle('Exit fullscreen').click();
      await expect(owner.getByTestId('theater-fullscreen-controls')).toHaveCount(0);
      expect(await windowCalls()).toEqual([true, false]);

      // an upload reaches the member's queue; the member upvotes it
      await owner.getByTestId('theater-upload-input').setInputFiles(CLIP);
      await expect(bob.getByTestId('theater-queue-item')).toHaveCount(1, { timeout: 15_000 });
      await expect(bob.getByTestId('theater-queue-item')).toContainText('theater-clip');
      await bob.getByTestId('theater-queue-item').getByTitle('Upvote').click();
      await expect(owner.getByTestId('theater-queue-item').getByTitle('Upvote')).toHaveText('▲ 1');
      const upload = (await realm.requests({ method: 'POST', path: '/api/theater/cinema/queue/upload' }))[0];
      expect(String(upload.headers['content-type'])).toMatch(/^multipart\/form-data; boundary=/);
      expect(upload.headers['x-vantoria-file-size']).toBe(String((await import('node:fs')).statSync(CLIP).size));

      // skip votes: one is cast and marked; both skip, the next item plays, the mark resets
      await bob.getByRole('button', { name: 'Vote to skip current video' }).click();
      await expect(bob.getByRole('button', { name: 'Skip vote cast' })).toBeDisabled();
      await owner.getByRole('button', { name: 'Vote to skip current video' }).click();
      await expect(bob.getByTestId('theater-header')).toContainText('theater-clip', { timeout: 10_000 });
      await expect(bob.getByRole('button', { name: 'Vote to skip current video' })).toBeEnabled();

      // a reaction floats on the member's player
      await owner.getByRole('button', { name: '😊 React' }).click();
      await owner.getByTestId('theater-reactions').getByRole('button', { name: '🔥' }).click();
      await expect(bob.getByTestId('theater-floating-reaction')).toHaveText('🔥');

      // the host's camera shows on its own tile and, through the media room, on the member's
      await owner.getByRole('button', { name: 'Camera', exact: true }).click();
      await expect(owner.locator('[data-testid="theater-tile"][data-user-id="1"] [data-testid="theater-camera"]')).toBeVisible();
      await expect(bob.locator('[data-testid="theater-tile"][data-user-id="1"] [data-testid="theater-camera"]')).toBeVisible({ timeout: 15_000 });

      // the host hands over: the member now controls playback
      await owner.locator('[data-testid="theater-tile"][data-user-id="2"]').click({ button: 'right' });
      await owner.getByTestId('theater-member-menu').getByRole('button', { name: 'Grant Host' }).click();
      await expect(bob.getByTestId('theater-controls').getByRole('button', { name: /Pause|Play/ })).toBeVisible();
      await expect(bob.locator('[data-testid="theater-tile"][data-user-id="2"]')).toContainText('👑');

      // a kick returns the member to the join card and the realm hears its leave
      await owner.locator('[data-testid="theater-tile"][data-user-id="2"]').click({ button: 'right' });
      await owner.getByTestId('theater-member-menu').getByRole('button', { name: 'Kick from Theater' }).click();
      await expect(bob.getByText('Synchronized video watching with other members')).toBeVisible();
      await expect(owner.getByTestId('theater-header')).toContainText(' - 1');
      expect(clientErrors).toEqual([]);
    } finally {
      await second.close();
    }
  });

  test('YouTube items drive the IFrame player (a routed stand-in); without it the player says so; an upload over the limit can be bypassed', async ({ browser, context, baseURL, service }) => {
    const realm = service.realms[0];
    await prepare(realm, { uploadLimitMb: 0.05 });
    await context.route('https://www.youtube.com/iframe_api', (route) => route.fulfill({ contentType: 'text/javascript', body: YT_STAND_IN }));
    const second = await browser.newContext({ baseURL });
    await installPageApi(second, new NativeStub());
    await second.route('https://www.youtube.com/iframe_api', (route) => route.abort());
    try {
      const owner = await openClient(context, realm, 'owner');
      const bob = await openClient(second, realm, 'bob');
      await joinTheater(owner);
      await joinTheater(bob);
      await owner.getByPlaceholder('Paste video URL…').fill('https://youtu.be/abcdef12');
      await owner.getByRole('button', { name: 'Add', exact: true }).click();
      // loaded (playing) where the state says the video is: a moment after 0
      const first = async () => owner.evaluate(() => (window as unknown as { __yt?: { calls: unknown[][] } }).__yt?.calls[0] ?? null);
      await expect.poll(async () => (await first())?.slice(0, 2) ?? null).toEqual(['loadVideoById', 'abcdef12']);
      expect((await first())![2]).toBeLessThan(2);
      // the member has no IFrame API: a message over the player, the queue still works
      await expect(bob.getByTestId('theater-player-error')).toHaveText('YouTube playback failed for this video.', { timeout: 15_000 });
      await expect(bob.getByTestId('theater-header')).toContainText('YouTube abcdef12');

      // three early stops while playing, each after the quiet time that follows a sync or a recovery:
      // two recovery seeks, then the failure is shown
      const fire = (state: number) => owner.evaluate((st) => (window as unknown as { __yt: { fire: (s: number) => void } }).__yt.fire(st), state);
      const recoveries = () => owner.evaluate(() => (window as unknown as { __yt: { calls: unknown[][] } }).__yt.calls.filter((c) => c[0] === 'seekTo').length);
      for (let i = 0; i < 3; i++) {
        await owner.waitForTimeout(1700);
        await fire(0);
      }
      await expect(owner.getByTestId('theater-player-error')).toHaveText('YouTube embed stopped unexpectedly before the video finished.');
      expect(await recoveries()).toBe(2);

      // the host pauses through the theater's controls: the realm hears it, the stand-in is paused
      await owner.getByTestId('theater-player').hover();
      await owner.getByTestId('theater-controls').getByRole('button', { name: 'Pause' }).click();
      await expect.poll(async () => (await realm.socketEvents('theater:state')).map((e) => e.payload)).toContainEqual(expect.objectContaining({ channelId: 'cinema', playing: false, currentItemId: 'item-1', durationMs: 120_000 }));
      await expect.poll(() => owner.evaluate(() => (window as unknown as { __yt: { calls: unknown[][] } }).__yt.calls.some((c) => c[0] === 'pauseVideo'))).toBe(true);
      // an embed refusal is named
      await owner.evaluate(() => (window as unknown as { __yt: { error: (code: number) => void } }).__yt.error(150));
      await expect(owner.getByTestId('theater-player-error')).toHaveText('This YouTube video does not allow embedded playback.');

      // an upload over the limit: the owner may bypass it
      await owner.getByTestId('theater-upload-input').setInputFiles(CLIP);
      const dialog = owner.getByRole('dialog');
      await expect(dialog).toContainText('Media File is over the limit');
      await expect(dialog).toContainText('but the limit is 51.2 KB.');
      // the realm holds its reply: the bar stays below 100 % until it comes
      await realm.control('POST', 'theater', { uploadReplyDelayMs: 1500 });
      await dialog.getByRole('button', { name: 'Bypass Upload Limit' }).click();
      const progress = owner.getByTestId('theater-upload-progress');
      await expect(progress).toContainText('Uploading');
      await expect(progress).toContainText('99%');
      await expect(progress).toHaveCount(0, { timeout: 10_000 });
      await expect(bob.getByTestId('theater-queue-item')).toHaveCount(1, { timeout: 15_000 });
      const uploads = await realm.requests({ method: 'POST', path: '/api/theater/cinema/queue/upload' });
      expect(uploads.map((u) => u.headers['x-vantoria-bypass-upload-limit'] ?? null)).toEqual(['true']);
    } finally {
      await second.close();
    }
  });

  test('in a theater the profile bar carries the docked bar: the theater camera toggle, the microphone and "Leave theater"', async ({ context, service }) => {
    const realm = service.realms[0];
    await prepare(realm);
    const owner = await openClient(context, realm, 'owner');
    const docked = owner.getByTestId('user-profile-bar').getByTestId('call-docked-bar');
    await expect(docked).toHaveCount(0);
    await joinTheater(owner);
    await expect(docked).toHaveAttribute('data-kind', 'theater');

    const ownCamera = owner.locator('[data-testid="theater-tile"][data-user-id="1"] [data-testid="theater-camera"]');
    const camera = docked.getByRole('button', { name: 'Turn theater camera on' });
    await expect(camera).toHaveAttribute('title', 'Turn camera on');
    await camera.click();
    await expect(ownCamera).toBeVisible();
    await expect(docked.getByRole('button', { name: 'Turn theater camera off' })).toHaveAttribute('title', 'Turn camera off');
    await docked.getByRole('button', { name: 'Turn theater camera off' }).click();
    await expect(ownCamera).toHaveCount(0);
    await expect(camera).toBeVisible();

    // the microphone starts off; the docked bar turns it on for the theater
    const ownMuted = owner.locator('[data-testid="theater-tile"][data-user-id="1"]').getByTestId('theater-muted-badge');
    await expect(ownMuted).toHaveCount(1);
    await docked.getByRole('button', { name: 'Unmute', exact: true }).click();
    await expect(ownMuted).toHaveCount(0);
    await expect(docked.getByRole('button', { name: 'Mute', exact: true })).toBeVisible();

    await docked.getByRole('button', { name: 'Leave theater' }).click();
    await expect(owner.getByRole('button', { name: 'Join Theater' })).toBeVisible();
    await expect(docked).toHaveCount(0);
    await expect.poll(async () => (await realm.socketEvents('theater:leave')).map((e) => e.payload)).toContainEqual({ channelId: 'cinema' });
    expect(clientErrors).toEqual([]);
  });

  test('refusals: the realm says no, or the media is off', async ({ context, service }) => {
    const realm = service.realms[0];
    await prepare(realm, { join: 'refused', joinError: 'Room full' });
    const pageOf = await openClient(context, realm, 'bob');
    await pageOf.getByRole('button', { name: 'Join Theater' }).click();
    await expect(pageOf.getByTestId('theater-error')).toHaveText('Room full');
    await realm.control('POST', 'theater', { join: 'refused', joinError: null });
    await pageOf.getByRole('button', { name: 'Join Theater' }).click();
    await expect(pageOf.getByTestId('theater-error')).toHaveText('Failed to join theater');

    await realm.control('POST', 'theater', { join: 'ok' });
    await realm.control('POST', 'voice', { capability: 'off' });
    await pageOf.getByRole('button', { name: 'Join Theater' }).click();
    await expect(pageOf.getByTestId('theater-error')).toHaveText('LiveKit media is unavailable for this theater.', { timeout: 15_000 });
    await expect.poll(async () => (await realm.socketEvents('theater:leave')).map((e) => e.payload)).toContainEqual({ channelId: 'cinema' });
  });

  test('the player says what it waits for, announces the next item, and shows its debug panel when asked', async ({ context, service }) => {
    const realm = service.realms[0];
    await prepare(realm, { downloadStepMs: 700, autoAdvanceMs: 4000, playWhileDownloading: true, downloadFailsAt: 50 });
    await context.addInitScript(() => {
      const stored = JSON.parse(localStorage.getItem('vantoria.settings') || '{}');
      localStorage.setItem('vantoria.settings', JSON.stringify({ ...stored, debugTheaterStates: true }));
    });
    const owner = await openClient(context, realm, 'owner');
    await joinTheater(owner);
    const placeholder = owner.getByTestId('theater-placeholder');
    await expect(placeholder).toHaveText('Nothing in queue');
    const debugPanel = owner.getByTestId('theater-debug');
    await expect(debugPanel).toContainText('Theater Debug');
    await expect(debugPanel).toContainText('Server Item: -');
    const addLink = async (url: string) => {
      await owner.getByPlaceholder('Paste video URL…').fill(url);
      await owner.getByRole('button', { name: 'Add', exact: true }).click();
    };

    // the current item is still downloading: its share; the download breaks: the failure
    await addLink('https://videos.example/broken.webm');
    await expect(placeholder).toHaveText('⬇Downloading video…25%');
    await expect(placeholder).toHaveText('Failed to load video');
    await expect(debugPanel).toContainText(/Server Item: item-\d+/);
    await owner.getByRole('button', { name: 'Skip current theater item' }).click();
    await expect(placeholder).toHaveText('Nothing in queue');

    // a link that arrives: the share climbs, then the video plays
    await realm.control('POST', 'theater', { downloadFailsAt: null });
    await addLink('https://videos.example/first.webm');
    await expect(placeholder).toHaveText('⬇Downloading video…50%');
    await expect(placeholder).toHaveCount(0, { timeout: 15_000 });
    await expect.poll(async () => (await videoState(owner)).paused).toBe(false);
    await expect(debugPanel).toContainText('Source: Native video');
    await expect(debugPanel).toContainText('Server: playing');

    // a second link is ready; the first runs to its end: the banner counts down, then the second plays
    await addLink('https://videos.example/second.webm');
    await expect(owner.getByTestId('theater-queue-item')).toContainText('second.webm');
    await expect(owner.getByTestId('theater-queue-item')).toContainText('2:00 · by owner', { timeout: 15_000 });
    await owner.getByTestId('theater-player').hover();
    await owner.getByTestId('theater-controls').getByRole('slider', { name: 'Seek' }).fill('118');
    const banner = owner.getByTestId('theater-up-next');
    await expect(banner).toContainText('@owner Video is Up Next!', { timeout: 15_000 });
    await expect(banner).toContainText('second.webm');
    await expect(banner).toContainText(/\ds$/);
    await expect(banner).toHaveCount(0, { timeout: 15_000 });
    await expect(owner.getByTestId('theater-header')).toContainText('second.webm');
    await expect.poll(async () => (await videoState(owner)).paused).toBe(false);
    expect(clientErrors).toEqual([]);
  });

  test('the frame floats beside a text channel, stays inside the window, and comes back after a reload; a dropped socket rejoins', async ({ context, service }) => {
    const realm = service.realms[0];
    await prepare(realm);
    const page = await openClient(context, realm, 'owner');
    await page.setViewportSize({ width: 1280, height: 800 });
    await joinTheater(page);
    await page.getByRole('button', { name: /general/ }).first().click();
    const frame = page.getByTestId('theater-frame');
    await expect(frame).toHaveAttribute('data-floating', '1');
    expect(await frame.boundingBox()).toMatchObject({ x: 1280 - 376, y: 16, width: 360 });

    // dragged far past the corner, it stops 8 px inside
    const strip = page.getByTitle('Drag Theater PiP');
    const box = (await strip.boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 2000, box.y + 2000, { steps: 4 });
    await page.mouse.up();
    const moved = (await frame.boundingBox())!;
    expect(moved.x + moved.width).toBeCloseTo(1280 - 8, 0);
    expect(moved.y + moved.height).toBeCloseTo(800 - 8, 0);

    // the realm drops the socket: the client joins the theater again on its own
    const joins = async () => (await realm.socketEvents('theater:join')).length;
    const before = await joins();
    await realm.control('POST', 'disconnect', { userId: 1 });
    await expect.poll(joins, { timeout: 20_000 }).toBeGreaterThan(before);
    await expect(frame).toBeVisible({ timeout: 20_000 });

    // a reload rejoins and puts the frame back where it was
    const stored = await page.evaluate(() => localStorage.getItem('vantoria.theaterPipFrame'));
    expect(stored).not.toBeNull();
    await page.reload();
    await expect(page.getByTestId('theater-frame')).toBeVisible({ timeout: 20_000 });
    await expect(page.getByTestId('theater-frame')).toHaveAttribute('data-floating', '1');
    expect((await page.getByTestId('theater-frame').boundingBox())!.x).toBeCloseTo(moved.x, 0);
  });
});
