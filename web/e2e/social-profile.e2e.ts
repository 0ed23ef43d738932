import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openModal, openSignedInCentral } from './layoutSession';
import type { Service } from './service';

// The "Main Social Profile" page of a central account against the test service.

const YEAR = 365.2425 * 86400;

async function openSocialPage(page: Page, service: Service, profile: Record<string, unknown> = {}) {
  if (Object.keys(profile).length) await service.central.seed({ users: [{ username: 'alice', id: 'c-1001', syncKey: 'b6c1d0e5f4a3928170ffeeddccbbaa99887766554433221100a1b2c3d4e5f607', profile }] });
  await openSignedInCentral(page, service);
  await openModal(page, 'profileView', { userId: 'c-1001' });
  await page.getByRole('button', { name: 'View Social Profile' }).click();
  await expect(page.getByTestId('social-profile-page')).toBeVisible();
}

const message = (page: Page) => page.getByTestId('social-message');

test('badges and streak: 3 badges and a 2-year-old central account make "Zib Tome - 19 days"; the row starts with "Central Account"', async ({ page, service }) => {
  const joined = Math.floor(Date.now() / 1000 - 2.2 * YEAR);
  await openSocialPage(page, service, { centralJoinDate: joined, badges: [{ id: 'b1', label: 'Beta tester' }, { id: 'b2', label: '2 year' }, { id: 'b3', label: 'Helper', icon: 'heart' }] });
  await expect(page.getByTestId('streak-emblem')).toHaveAttribute('title', 'Zib Tome - 19 days');
  await expect(page.getByTestId('streak-emblem')).toHaveText('19');
  await expect(page.getByTestId('badge-row').getByTestId('profile-badge').first()).toContainText('Central Account');
  await expect(page.getByTestId('badge-row').getByRole('button', { name: '2 year' }).locator('img')).toHaveAttribute('src', '/badges/VantoriaYear2.png');
  // the program's page API answers without diagnostics
  await expect(page.getByTestId('render-richness')).toHaveText('Software safe');
});

test('a badge image opens its preview (Escape closes it); the visual debug switch overrides the shown streak', async ({ page, service }) => {
  await openSocialPage(page, service, { badges: [{ id: 'staff', label: 'Team', description: 'Works here' }] });
  await page.getByTestId('badge-row').getByRole('button', { name: 'Team' }).click();
  const preview = page.getByTestId('badge-preview');
  await expect(preview).toContainText('Works here');
  await expect(preview.locator('img').first()).toHaveAttribute('src', '/badges/VantoriaStaffBG.png');
  await page.keyboard.press('Escape');
  await expect(preview).toHaveCount(0);

  await expect(page.getByTestId('visual-debug')).toHaveCount(0);
  const events = await page.evaluate(() => {
    const seen: unknown[] = [];
    window.addEventListener('vantoriavisualdebug:profile', (e) => seen.push((e as CustomEvent).detail));
    const debug = (window as unknown as { vantoriavisualdebug: { profile: boolean; profileStreakDays: number } }).vantoriavisualdebug;
    debug.profile = true;
    debug.profileStreakDays = 5000;
    return seen;
  });
  expect(events).toEqual([{ profile: true, profileStreakDays: 365 }, { profile: true, profileStreakDays: 999 }]);
  await expect(page.getByTestId('visual-debug')).toContainText('Console: vantoriavisualdebug.profile = false');
  await expect(page.getByTestId('streak-emblem')).toHaveAttribute('title', 'Astral Neko - 999 days');
});

test('each streak tier wears its decorations: ears above the emblem, a tail beside it, sparks and glints at prestige', async ({ page, service }) => {
  await openSocialPage(page, service);
  await page.evaluate(() => {
    (window as unknown as { vantoriavisualdebug: { profile: boolean } }).vantoriavisualdebug.profile = true;
  });
  const emblem = page.getByTestId('streak-emblem');
  for (const [days, tier, decorations] of [
    [0, 'Kitten Coin', ['ears']],
    [21, 'Tail Crest', ['tail']],
    [45, 'Scratch Mark', ['claws']],
    [120, 'Claw Star', ['ring-spin', 'claws']],
    [300, 'Tide Paw', ['ring-pulse', 'sparks', 'pads']],
    [365, 'Flame Zib', ['ring-pulse', 'sparks', 'glints', 'ears', 'pads']],
  ] as const) {
    await page.evaluate((n) => {
      (window as unknown as { vantoriavisualdebug: { profileStreakDays: number } }).vantoriavisualdebug.profileStreakDays = n;
    }, days);
    await expect(emblem).toHaveAttribute('data-tier', tier);
    await expect(emblem.locator('[data-decoration]')).toHaveCount(decorations.length);
    const body = (await emblem.boundingBox())!;
    for (const d of decorations) {
      const part = emblem.locator(`[data-decoration="${d}"]`);
      await expect(part, `${tier}: ${d}`).toBeVisible();
      const box = (await part.boundingBox())!;
      if (d === 'ears') expect(box.y, 'the ears rise above the emblem').toBeLessThan(body.y);
      if (d === 'tail') expect(box.x + box.width, 'the tail reaches out to the right').toBeGreaterThan(body.x + body.width);
    }
  }
});

test.describe('without the page API', () => {
  test.use({ pageApi: false });
  test('the page reads "Browser rich"', async ({ page, service }) => {
    await openSocialPage(page, service);
    await expect(page.getByTestId('render-richness')).toHaveText('Browser rich');
  });
});

test('save: display name PUT, then the profile with the configuration; an emptied name is DELETEd', async ({ page, service }) => {
  await openSocialPage(page, service);
  await page.getByRole('button', { name: 'Edit Social Profile' }).click();
  const form = page.getByTestId('social-form');
  await form.getByLabel('Display Name').fill(' Ally ');
  await form.getByLabel('Bio').fill(' Hello there ');
  await form.getByLabel('YouTube Channel URL').fill('https://www.youtube.com/@ally');
  await form.getByLabel('YouTube Channel Name').fill('Ally Plays');
  await form.getByLabel('Twitch URL').fill('not a url');
  await form.getByRole('button', { name: 'Save Profile' }).click();
  await expect(message(page)).toHaveText('Main social profile saved.');
  const order = (await service.central.requests({})).filter((r) => r.path.startsWith('/api/profile/me') && r.method !== 'GET').map((r) => `${r.method} ${r.path}`);
  expect(order).toEqual(['PUT /api/profile/me/display-name', 'PUT /api/profile/me']);
  const [put] = await service.central.requests({ method: 'PUT', path: '/api/profile/me' });
  expect(put.body).toEqual({
    bio: 'Hello there',
    socialProfileEnabled: true,
    socialProfileConfig: { favoriteRealm: null, links: [{ type: 'youtube', url: 'https://www.youtube.com/@ally', label: 'Ally Plays', image: null, banner: null, verified: null }] },
  });
  await expect(page.getByTestId('social-name')).toHaveText('Ally');
  await expect(page.getByTestId('showcase')).toContainText('Ally Plays');

  await form.getByLabel('Display Name').fill('');
  await form.getByRole('button', { name: 'Save Profile' }).click();
  await expect.poll(async () => (await service.central.requests({ method: 'DELETE', path: '/api/profile/me/display-name' })).length).toBe(1);
});

test.describe('YouTube', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 404/] });

  test('another host is refused before any request; a 404 metadata route fills the name from the address', async ({ page, service }) => {
    await openSocialPage(page, service);
    await page.getByRole('button', { name: 'Edit Social Profile' }).click();
    const form = page.getByTestId('social-form');
    await form.getByLabel('YouTube Channel URL').fill('https://vimeo.com/@someone');
    await form.getByRole('button', { name: 'Verify Link' }).click();
    await expect(message(page)).toHaveText('Enter a valid YouTube channel URL before verifying.');
    expect(await service.central.requests({ path: '/api/profile/social-links/youtube/verify/start' })).toEqual([]);

    await service.central.control('POST', 'people', { youtube: { metadata: { status: 404, body: { error: 'Not found' } } } });
    await form.getByLabel('YouTube Channel URL').fill('https://m.youtube.com/@chan/videos');
    await form.getByRole('button', { name: 'Fetch YouTube' }).click();
    await expect(message(page)).toHaveText('Channel name filled from URL. This server does not support YouTube metadata fetch yet.');
    await expect(form.getByLabel('YouTube Channel URL')).toHaveValue('https://www.youtube.com/@chan');
    await expect(form.getByLabel('YouTube Channel Name')).toHaveValue('@chan');
  });

  test('verify: the sign-in address goes to the system opener; still pending after 90 polls ends with the pending text', async ({ page, service, native }) => {
    await page.clock.install();
    await openSocialPage(page, service);
    await page.getByRole('button', { name: 'Edit Social Profile' }).click();
    const form = page.getByTestId('social-form');
    await form.getByLabel('YouTube Channel URL').fill('https://youtube.com/c/Chan');
    await form.getByRole('button', { name: 'Verify Link' }).click();
    await expect(message(page)).toHaveText('Finish YouTube sign-in in your browser to verify this link.');
    expect(native.callsOf('open_external_url')).toEqual([{ url: `${service.central.url}/__verify/youtube` }]);
    const [start] = await service.central.requests({ path: '/api/profile/social-links/youtube/verify/start' });
    expect(start.body).toEqual({ url: 'https://www.youtube.com/c/Chan' });
    const polls = async () => (await service.central.requests({ path: '/api/profile/social-links/youtube/verify/v-1/status' })).length;
    for (let n = 1; n <= 90; n += 1) {
      await page.clock.runFor(2000);
      await expect.poll(polls).toBe(n);
    }
    await expect(message(page)).toHaveText('Verification is still pending. Try again after finishing Google sign-in.');
    await page.clock.runFor(10_000);
    expect(await polls()).toBe(90);
    await expect(form.getByRole('button', { name: 'Verify Link' })).toBeEnabled();
  });

  test('verify: a "verified" status fills the link and marks it verified', async ({ page, service }) => {
    await service.central.control('POST', 'people', { youtube: { status: { body: { status: 'verified', url: 'https://www.youtube.com/@chan', label: 'Chan TV' } } } });
    await openSocialPage(page, service);
    await page.getByRole('button', { name: 'Edit Social Profile' }).click();
    const form = page.getByTestId('social-form');
    await form.getByLabel('YouTube Channel URL').fill('https://youtube.com/@chan');
    await form.getByRole('button', { name: 'Verify Link' }).click();
    await expect(message(page)).toHaveText('YouTube link verified. Save profile to keep it in your showcase.', { timeout: 10_000 });
    await expect(form.getByLabel('YouTube Channel Name')).toHaveValue('Chan TV');
    await expect(form.getByText('✔ Verified')).toBeVisible();
  });
});

test('avatar: a PNG is cropped to 512×512 and posted as `avatar`; a GIF goes up uncropped', async ({ page, service }) => {
  await openSocialPage(page, service);
  await page.getByRole('button', { name: 'Edit Social Profile' }).click();
  const png = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 300;
    canvas.height = 200;
    const c = canvas.getContext('2d')!;
    c.fillStyle = '#2a7';
    c.fillRect(0, 0, 300, 200);
    const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, 'image/png'));
    return [...new Uint8Array(await blob!.arrayBuffer())];
  });
  await page.getByLabel('Avatar file').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: Buffer.from(png) });
  await expect(page.getByRole('dialog', { name: 'Crop Avatar' })).toBeVisible();
  await page.getByRole('button', { name: 'Apply Crop' }).click();
  await expect(message(page)).toHaveText('Avatar updated.');
  let uploads = (await service.central.control('GET', 'people') as { uploads: unknown[] }).uploads;
  expect(uploads).toEqual([{ kind: 'avatar', filename: 'me-cropped.png', type: 'image/png', size: expect.any(Number), png: { width: 512, height: 512 } }]);

  const gif = await (await fetch(`${service.central.url}/__images/avatar.gif`)).arrayBuffer();
  await page.getByLabel('Avatar file').setInputFiles({ name: 'party.gif', mimeType: 'image/gif', buffer: Buffer.from(gif) });
  await expect(message(page)).toHaveText('Avatar updated.');
  await expect.poll(async () => ((await service.central.control('GET', 'people')) as { uploads: unknown[] }).uploads.length).toBe(2);
  uploads = ((await service.central.control('GET', 'people')) as { uploads: unknown[] }).uploads;
  expect(uploads[1]).toEqual({ kind: 'avatar', filename: 'party.gif', type: 'image/gif', size: gif.byteLength, png: null });
});

test('animated avatars off: a GIF avatar shows as a PNG still of its first frame', async ({ page, service }) => {
  await service.central.seed({ users: [{ username: 'gifuser', id: 'c-3003', profile: { avatar: '/__images/avatar.gif' } }] });
  await page.addInitScript(() => {
    const raw = localStorage.getItem('vantoria.settings');
    const settings = raw ? JSON.parse(raw) : {};
    localStorage.setItem('vantoria.settings', JSON.stringify({ ...settings, playGifAvatars: false }));
  });
  await service.central.fault({ method: 'GET', path: '/api/friends', status: 200, body: [] });
  await service.central.fault({ method: 'GET', path: '/api/friends/requests', status: 200, body: { outgoing: [] } });
  await service.central.fault({ method: 'GET', path: '/api/friends/personal-roles', status: 200, body: { roles: [], assignments: {} } });
  await openSignedInCentral(page, service);
  await openModal(page, 'profileView', { userId: 'c-3003' });
  const img = page.getByTestId('profile-viewer').getByRole('img', { name: 'gifuser' });
  await expect(img).toHaveAttribute('src', /^data:image\/png/);
  const pixel = await img.evaluate(async (el: HTMLImageElement) => {
    await el.decode();
    const c = document.createElement('canvas');
    c.width = el.naturalWidth;
    c.height = el.naturalHeight;
    const ctx = c.getContext('2d')!;
    ctx.drawImage(el, 0, 0);
    return [...ctx.getImageData(1, 1, 1, 1).data];
  });
  expect(pixel).toEqual([230, 20, 20, 255]);
});
