import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openModal, openSignedInCentral, openSignedInLocal } from './layoutSession';

// The main layout: its mobile switch, the idle status, the lazy dialogs, the media viewer, the view-as
// banner and the link and invite dialogs.

test('below 768 px the layout switches to its mobile header at once, and back', async ({ page, service }) => {
  await page.setViewportSize({ width: 768, height: 700 });
  await openSignedInLocal(page, service);
  const layout = page.getByTestId('main-layout');
  await expect(layout).toHaveAttribute('data-view', 'desktop');
  await expect(page.getByTestId('mobile-header')).toHaveCount(0);

  await page.setViewportSize({ width: 767, height: 700 });
  await expect(layout).toHaveAttribute('data-view', 'mobile');
  await expect(page.getByTestId('mobile-header')).toHaveCSS('height', '48px');
  await expect(page.getByRole('button', { name: 'Toggle channels' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Toggle member list' })).toBeVisible();

  await page.setViewportSize({ width: 768, height: 700 });
  await expect(layout).toHaveAttribute('data-view', 'desktop');
});

test('after 30 idle minutes the user becomes "sleeping", and the first input sends exactly one "online"', async ({ page, service }) => {
  const realm = service.realms[0];
  await page.clock.install();
  await openSignedInLocal(page, service);
  const statusPuts = async () => (await realm.requests({ method: 'PUT', path: '/api/profile/me/status' })).map((r) => r.body);

  await page.clock.runFor(29 * 60 * 1000);
  expect(await statusPuts()).toEqual([]);
  await page.clock.runFor(90 * 1000);
  await expect.poll(statusPuts).toEqual([{ status: 'sleeping' }]);

  for (let i = 0; i < 25; i++) await page.mouse.move(10 + i * 7, 10 + i * 3);
  await page.keyboard.press('Shift');
  await expect.poll(statusPuts).toEqual([{ status: 'sleeping' }, { status: 'online' }]);
  await page.clock.runFor(60 * 1000);
  for (let i = 0; i < 5; i++) await page.mouse.move(200 + i, 200);
  expect(await statusPuts()).toEqual([{ status: 'sleeping' }, { status: 'online' }]);
});

test.describe('lazy dialogs', () => {
  test.use({ allowedConsoleErrors: [[/net::ERR_FAILED/, /dynamically imported module/], { scope: 'test' }] });

  test('load their chunk once, and after "Ignore" on a failed chunk load again', async ({ page, service }) => {
    const chunkLoads = (name: string) => {
      const seen: string[] = [];
      page.on('request', (r) => {
        if (new RegExp(`/assets/${name}-[\\w-]{8}\\.js$`).test(r.url())) seen.push(r.url());
      });
      return seen;
    };
    await openSignedInLocal(page, service);

    // the settings dialog's chunk is its area's on-demand part (components/settings/lazy.ts)
    const settingsLoads = chunkLoads('settings-lazy');
    await openModal(page, 'profileSettings');
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('settings-dialog')).toHaveCount(0);
    await openModal(page, 'profileSettings');
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    expect(settingsLoads).toHaveLength(1);
    await page.keyboard.press('Escape');

    await page.route(/\/assets\/FriendsModal-[\w-]{8}\.js$/, (route) => route.abort());
    await openModal(page, 'friends');
    await expect(page.getByText('Zibs caught a problem while loading a popout or modal.')).toBeVisible();
    await page.getByRole('button', { name: 'Ignore' }).click();
    await expect(page.getByText('Zibs caught a problem while loading a popout or modal.')).toHaveCount(0);
    await expect(page.getByTestId('main-layout')).toBeVisible();

    await page.unroute(/\/assets\/FriendsModal-[\w-]{8}\.js$/);
    await openModal(page, 'friends');
    await expect(page.getByTestId('friends-dialog')).toHaveText('Friends require a Vantoria central account.');
  });
});

async function currentMedia(page: Page) {
  return page.getByTestId('media-current').getAttribute('alt');
}

test('the media viewer wraps around, shows details and has no stepping for one item', async ({ page, service, baseURL }) => {
  await openSignedInLocal(page, service);
  const item = (name: string, size: number) => ({ url: `${baseURL}/Vantoria.png?${name}`, name, type: 'image/png', size, author: 'ann' });
  await openModal(page, 'mediaViewer', { items: [item('a.png', 10), item('b.png', 1536), item('c.png', 3 * 1024 * 1024)], index: 2 });
  const viewer = page.getByTestId('media-viewer');
  await expect(viewer).toBeVisible();
  expect(await currentMedia(page)).toBe('c.png');
  await viewer.getByRole('button', { name: 'Next' }).click();
  expect(await currentMedia(page)).toBe('a.png');
  await page.keyboard.press('ArrowLeft');
  expect(await currentMedia(page)).toBe('c.png');
  await page.keyboard.press('ArrowLeft');
  expect(await currentMedia(page)).toBe('b.png');

  await viewer.getByRole('button', { name: 'Zoom in' }).click();
  await expect(page.getByTestId('media-current')).toHaveAttribute('style', /scale\(1\.25\)/);
  await viewer.getByRole('button', { name: 'More options' }).click();
  await viewer.getByRole('menuitem', { name: 'View Details' }).click();
  await expect(page.getByTestId('media-details')).toHaveText(/Name: b\.png\s*Size: 1\.5 KB/);
  // Escape closes the details first, then the viewer
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('media-details')).toHaveCount(0);
  await expect(viewer).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(viewer).toHaveCount(0);

  await openModal(page, 'mediaViewer', item('solo.png', 5));
  await expect(viewer).toBeVisible();
  await expect(viewer.getByRole('button', { name: 'Next' })).toHaveCount(0);
  await expect(viewer.getByRole('button', { name: 'Previous' })).toHaveCount(0);
});

test.describe('view-as banner', () => {
  test.use({ allowedConsoleErrors: [[/status of 500/], { scope: 'test' }] });

  test('names the role, switches roles, and ends the session only when the realm ended it', async ({ page, service }) => {
    const realm = service.realms[0];
    await realm.control('POST', 'view-as', { username: 'bob', role: { id: 'mod', name: 'Moderator' } });
    await openSignedInLocal(page, service);
    const banner = page.getByTestId('view-as-banner');
    await expect(banner).toHaveText(/Viewing server as Moderator/);

    await banner.getByRole('button', { name: 'Switch Role' }).click();
    await expect(page.getByRole('dialog', { name: 'View Server As Role' })).toContainText('Preview the server as Moderator');
    // the composer loads the roles for mentions too; the dialog asks for all of them
    const roles = await realm.requests({ method: 'GET', path: '/api/roles' });
    expect(roles.map((r) => r.query)).toContainEqual({ all: '1' });
    await page.keyboard.press('Escape');

    // a failed end leaves the session running and says so
    await realm.fault({ method: 'DELETE', path: '/api/roles/view-as', status: 500, body: { error: 'View-as could not be ended' }, times: 1 });
    await banner.getByRole('button', { name: 'End Session' }).click();
    await expect(banner.getByRole('alert')).toHaveText('View-as could not be ended');
    await expect(banner).toBeVisible();

    const meBefore = (await realm.requests({ method: 'GET', path: '/api/auth/me' })).length;
    await banner.getByRole('button', { name: 'End Session' }).click();
    await expect(banner).toHaveCount(0);
    const ended = await realm.requests({ method: 'DELETE', path: '/api/roles/view-as' });
    expect(ended.map((r) => r.status)).toEqual([500, 200]);
    const me = await realm.requests({ method: 'GET', path: '/api/auth/me' });
    expect(me.length).toBe(meBefore + 1);
    expect(me.at(-1)!.seq).toBeGreaterThan(ended[1].seq);
    // the session keeps its own realm address
    const session = await page.evaluate(() => JSON.parse(localStorage.getItem('vantoria_session') ?? 'null'));
    expect(session.serverUrl).toBe(realm.url);
  });
});

test('the external-link dialog opens only http(s) addresses, through the desktop browser', async ({ page, service, native }) => {
  await openSignedInLocal(page, service);
  await openModal(page, 'externalLink', { url: 'https://example.org/page?q=1' });
  const dialog = page.getByRole('dialog', { name: 'External Link' });
  await expect(dialog).toContainText('This link is going to open your default browser.');
  await expect(dialog.getByTestId('external-url')).toHaveText('https://example.org/page?q=1');
  await dialog.getByRole('button', { name: 'Visit Site' }).click();
  await expect(dialog).toHaveCount(0);
  await expect.poll(() => native.callsOf('open_external_url')).toEqual([{ url: 'https://example.org/page?q=1' }]);

  for (const url of ['javascript:alert(1)', 'file:///etc/passwd']) {
    await openModal(page, 'externalLink', { url });
    await dialog.getByRole('button', { name: 'Visit Site' }).click();
    await expect(dialog).toHaveCount(0);
  }
  await openModal(page, 'externalLink', { url: 'http://example.org/' });
  await dialog.getByRole('button', { name: 'Go Back' }).click();
  expect(native.callsOf('open_external_url')).toHaveLength(1);
});

test.describe('external link in a plain browser', () => {
  test.use({ pageApi: false });

  test('opens another tab without opener', async ({ page, service }) => {
    await page.addInitScript(() => {
      const w = window as unknown as { __opened: unknown[][] };
      w.__opened = [];
      window.open = (...args: unknown[]) => (w.__opened.push(args), null);
    });
    await openSignedInLocal(page, service);
    await openModal(page, 'externalLink', { url: 'https://example.org/' });
    const dialog = page.getByRole('dialog', { name: 'External Link' });
    await expect(dialog).toContainText('This link is going to open another browser tab.');
    await dialog.getByRole('button', { name: 'Visit Site' }).click();
    expect(await page.evaluate(() => (window as unknown as { __opened: unknown[][] }).__opened)).toEqual([
      ['https://example.org/', '_blank', 'noopener,noreferrer'],
    ]);
  });
});

test.describe('invite embed', () => {
  test.use({ allowedConsoleErrors: [[/status of 404/, /status of 410/], { scope: 'test' }] });

  test('refuses bad and unavailable codes', async ({ page, service }) => {
    await service.central.seed({ invites: [{ code: 'used', serverUrl: 'http://x', serverName: 'x', gone: true, goneBody: { error: 'This invite has expired' } }] });
    await openSignedInLocal(page, service);
    const error = page.getByTestId('invite-error');
    for (const [code, text] of [
      ['abc', 'Invalid invite code'],
      ['nope', 'Invalid invite code'],
      ['used', 'This invite has expired'],
    ]) {
      await openModal(page, 'inviteEmbed', { code });
      await expect(page.getByRole('dialog', { name: 'Invite unavailable' })).toBeVisible();
      await expect(error).toHaveText(text);
      await page.getByRole('button', { name: 'Close' }).filter({ hasText: 'Close' }).click();
      await expect(error).toHaveCount(0);
    }
    // the three-character code asked nothing of the server
    const asked = (await service.central.requests({ method: 'GET' })).filter((r) => r.path.startsWith('/api/invites/')).map((r) => r.path);
    expect(asked).toEqual(['/api/invites/nope', '/api/invites/used']);
  });

  test('shows the realm and, for a central account, adds it with the invite code', async ({ page, service }) => {
    const realm = service.realms[0];
    await service.central.seed({
      invites: [{ code: 'joinus', serverUrl: realm.url, serverName: 'Test Realm', serverDescription: 'A place', memberCount: 2, usesRemaining: 5 }],
    });
    await openSignedInCentral(page, service);
    await openModal(page, 'inviteEmbed', { code: 'joinus' });
    const card = page.getByTestId('invite-card');
    await expect(card).toContainText('Test Realm');
    await expect(card).toContainText('A place');
    await expect(card).toContainText('Invite code: joinus');
    await expect(card).toContainText('2 members');
    await expect(card).toContainText('5 uses left');
    await card.getByRole('button', { name: 'Accept Invite' }).click();
    await expect(page.getByTestId('invite-accepted')).toContainText('Opening Test Realm...');
    await expect(page.getByTestId('invite-accepted')).toHaveCount(0);
    expect(await service.central.requests({ method: 'POST', path: '/api/invites/joinus/accept' })).toHaveLength(1);
    const [join] = await realm.requests({ method: 'POST', path: '/api/auth/central' });
    expect(join.body).toMatchObject({ inviteCode: 'joinus' });
  });
});

test.describe('quick drawers', () => {
  test.use({ allowedConsoleErrors: [[/status of 500/], { scope: 'test' }] });

  test('server info measures the ping and retests; the own profile saves the bio and changes the picture', async ({ page, service }) => {
    const realm = service.realms[0];
    await realm.seed({ info: { description: 'd'.repeat(200), mode: 'mixed', registrationOpen: true, version: '3.2.0' } });
    await openSignedInLocal(page, service);
    await page.evaluate(() => window.__vantoriaLayoutTest!.openDrawer('serverInfo'));
    const info = page.getByTestId('drawer-serverInfo');
    await expect(info.getByTestId('server-ping')).toHaveText(/^\d+ ms$/);
    await expect(info).toContainText(`${'d'.repeat(140)}…`);
    await expect(info).toContainText(/Registration\s*Open/);
    await expect(info).toContainText(/Version\s*3\.2\.0/);
    await expect(info).toContainText(/Users Online\s*2/);
    await realm.fault({ method: 'GET', path: '/api/server', status: 500, body: { error: 'down' }, times: 1 });
    await info.getByRole('button', { name: 'Retest' }).click();
    await expect(info.getByTestId('server-ping')).toHaveText('Failed');
    await page.keyboard.press('Escape');
    await expect(info).toHaveCount(0);

    await page.evaluate(() => window.__vantoriaLayoutTest!.openDrawer('profile'));
    const profile = page.getByTestId('drawer-profile');
    await expect(profile.getByRole('heading')).toHaveText('Profile');
    const bio = profile.getByLabel('Bio');
    await bio.fill('x'.repeat(520));
    await expect(profile.getByTestId('profile-bio-count')).toHaveText('500/500');
    await bio.fill('Hello there');
    await profile.getByRole('button', { name: 'Save' }).click();
    await expect(profile.getByRole('button', { name: 'Saved' })).toBeVisible();
    const [put] = await realm.requests({ method: 'PUT', path: '/api/profile/me' });
    expect(put.body).toEqual({ bio: 'Hello there' });

    await profile.getByTestId('profile-avatar-file').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: Buffer.from('png') });
    await expect(profile.getByTestId('profile-avatar')).toHaveAttribute('src', new RegExp(`^${realm.url}/uploads/avatar-2-`));
    const [upload] = await realm.requests({ method: 'POST', path: '/api/profile/me/avatar' });
    expect(upload.headers['content-type']).toMatch(/^multipart\/form-data/);
    await profile.getByRole('button', { name: 'Remove' }).click();
    await expect(profile.getByTestId('profile-avatar')).toHaveCount(0);
    // a press outside closes it
    await page.mouse.click(700, 100);
    await expect(profile).toHaveCount(0);
  });
});

test('a central user publishes the same status once to each realm, and again only when it changes', async ({ page, service }) => {
  const [one, two] = service.realms;
  await openSignedInCentral(page, service);
  const rail = page.getByTestId('realm-rail');
  for (const realm of [one, two]) {
    await rail.getByRole('button', { name: 'Add a Server' }).click();
    await page.getByLabel('Server URL').fill(realm.url);
    await page.getByRole('button', { name: 'Join Server' }).click();
    await expect(page.getByRole('dialog', { name: 'Add Server' })).toHaveCount(0);
  }
  const statusPuts = async (realm: typeof one) => (await realm.requests({ method: 'PUT', path: '/api/profile/me/status' })).map((r) => r.body);
  await expect.poll(() => statusPuts(two)).toEqual([{ status: 'online' }]);

  // back and forth: nothing new
  for (const name of ['Test Realm', 'Test Realm 2', 'Test Realm']) {
    await rail.getByRole('button', { name, exact: true }).click();
    await expect(page.getByTestId('realm-workspace')).toBeVisible();
  }
  await expect.poll(() => statusPuts(one)).toEqual([{ status: 'online' }]);
  expect(await statusPuts(two)).toEqual([{ status: 'online' }]);

  // a changed status goes to the realm in view
  await page.evaluate(() => window.__vantoriaLayoutTest!.setStatus('dnd'));
  await expect.poll(() => statusPuts(one)).toEqual([{ status: 'online' }, { status: 'dnd' }]);
  expect(await statusPuts(two)).toEqual([{ status: 'online' }]);
});

test('the touch message drawer leads to the delete dialog, whose deletion reaches the realm, and hands Reply to the composer', async ({ page, service }) => {
  const realm = service.realms[0];
  await openSignedInLocal(page, service);
  await expect.poll(async () => (await realm.socketEvents('channel:join')).length).toBeGreaterThan(0);
  const message = { id: 'abcdef123', username: 'bob', content: `  long\n\n${'y'.repeat(300)}`, channel_id: 'general' };
  await openModal(page, 'messageActions', { message, canEdit: true, canDelete: true, canPin: false, canThread: false, isPinned: false });
  const drawer = page.getByRole('dialog', { name: 'Message actions' });
  await expect(drawer.getByRole('button')).toHaveText(['Edit Message', 'Reply', 'Forward', 'Copy Text', 'Delete Message']);
  await drawer.getByRole('button', { name: 'Delete Message' }).click();
  await expect(drawer).toHaveCount(0);

  const confirm = page.getByRole('dialog', { name: 'Delete Message' });
  await expect(confirm).toContainText('bob #abcdef');
  await expect(confirm).toContainText(`long ${'y'.repeat(135)}…`);
  await confirm.getByRole('button', { name: 'Delete Message' }).click();
  await expect(confirm).toHaveCount(0);
  await expect.poll(async () => (await realm.socketEvents('message:delete')).map((e) => e.payload)).toEqual([{ messageId: 'abcdef123' }]);

  // Reply reaches the composer through the message views' own event
  await openModal(page, 'messageActions', { message: { ...message, content: 'hi there' }, canEdit: false, canDelete: false, canPin: false, canThread: false, isPinned: false });
  await drawer.getByRole('button', { name: 'Reply' }).click();
  await expect(page.getByTestId('composer-target')).toHaveText(/Replying to bob: hi there/);
});

test('the privacy dashboard sums up the account and opens the settings on a tab', async ({ page, service }) => {
  await openSignedInLocal(page, service);
  await openModal(page, 'privacySummary');
  const dialog = page.getByRole('dialog', { name: 'Privacy Dashboard' });
  await expect(dialog.getByTestId('privacy-summary')).toHaveText(/Account\s*Local\s*Connected realms\s*0\s*Notifications\s*Enabled\s*Streamer mode\s*Off/);
  await expect(dialog.getByRole('heading', { level: 3 })).toHaveCount(7);
  await dialog.getByRole('button', { name: 'Streamer mode' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByTestId('settings-tab-streamer-mode')).toBeVisible();
});

test('the profile bar carries the desktop update strip: its progress, a finished download offering Restart, and a refused restart', async ({ page, service, native }) => {
  native.script('get_update_status', { value: { state: 'downloading', version: '1.8.2', percent: 40 } });
  native.script('check_for_updates', { value: { ok: true }, events: [{ event: 'app-update-status', payload: { state: 'downloaded', version: '1.8.2' } }] });
  native.script('install_update', { value: { ok: false, message: 'Still writing the update.' } });
  await openSignedInCentral(page, service);
  const strip = page.getByTestId('user-profile-bar').getByTestId('update-strip');
  await expect(strip).toContainText('Downloading 40%');
  await expect(strip).toHaveAttribute('title', 'Downloading update 1.8.2 (40%).');

  await strip.getByRole('button', { name: 'Check' }).click();
  await expect(strip).toContainText('Update ready');
  await expect(strip).toHaveAttribute('title', 'Update 1.8.2 is ready to install.');
  await strip.getByRole('button', { name: 'Restart' }).click();
  const splash = page.getByTestId('splash').filter({ hasText: 'Restarting to update...' });
  await expect(splash).toBeVisible();
  // refused: the splash goes again and the strip says why
  await expect(splash).toHaveCount(0);
  await expect(strip).toHaveAttribute('title', 'Still writing the update.');
  expect(native.callsOf('install_update')).toHaveLength(1);
});

test('without the program\'s updater there is no update strip', async ({ page, service }) => {
  await openSignedInCentral(page, service);
  await expect(page.getByTestId('user-profile-bar')).toBeVisible();
  await expect(page.getByTestId('update-strip')).toHaveCount(0);
});
