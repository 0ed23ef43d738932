import type { Browser, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dragWithMouse, pickUpWithKeyboard } from './drag';
import { openAsLocal } from './layoutSession';
import { fieldValue } from './richText';
import { listContents, listMessageIds } from './messageList';
import type { ServiceServer } from './service';

// The road of a realm message in the browser: a channel opens and pages back
// to its beginning, a send shows at once and becomes the realm's copy, a
// lost send fails after 12 s and is retried with its nonce, other people's
// messages arrive live and in order, a realm restart loses nothing, and the
// channel list is reordered by dragging, with the mouse or the keyboard.

const rows = (page: Page) => page.getByTestId('message-row');
/** the list's rows, drawn or not */
const listed = (page: Page, count: number) => expect(page.getByTestId('message-list')).toHaveAttribute('data-count', String(count));
const contents = (page: Page) => page.getByTestId('message-content').allInnerTexts();
const sends = async (realm: ServiceServer) => (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string; client_nonce?: string });

/** True when the element is inside the visible part of the message list. */
async function inView(page: Page, selector: string): Promise<boolean> {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const list = document.querySelector('[data-testid="message-list"]');
    if (!el || !list) return false;
    const a = el.getBoundingClientRect();
    const b = list.getBoundingClientRect();
    return a.bottom > b.top && a.top < b.bottom;
  }, selector);
}

test('a channel pages back to its beginning and keeps the top row in view', async ({ page, service }) => {
  const realm = service.realms[0];
  const { ids } = await realm.messages({ channelId: 'general', count: 120, startAt: 1_700_000_000, step: 30 });
  await openAsLocal(page, realm, 'bob');
  await listed(page, 50);
  await expect(page.getByText('message 120', { exact: true })).toBeVisible();

  // each older page asks from one second after the top row, so it repeats that row: 49 new, then the last 21
  for (const expected of [99, 120]) {
    const top = ids[ids.length - (expected === 99 ? 50 : 99)];
    await page.getByTestId('message-list').evaluate((el) => el.scrollTo({ top: 0 }));
    await listed(page, expected);
    // the row that was on top is still on screen: no jump to the new top
    expect(await inView(page, `#msg-${top}`)).toBe(true);
  }
  await page.getByTestId('message-list').evaluate((el) => el.scrollTo({ top: 0 }));
  await expect(page.getByText('This is the beginning of the channel.')).toBeVisible();
  const pages = await realm.requests({ method: 'GET', path: '/api/messages/general' });
  expect(pages.map((r) => r.query.before ?? null)).toEqual([null, String(1_700_000_000 + 70 * 30 + 1), String(1_700_000_000 + 21 * 30 + 1)]);
});

// An imported history or a bot burst: many messages in one second. The
// older page is asked again with larger limits until it reaches past them.
for (const { count, shown, beginning } of [
  { count: 260, shown: 260, beginning: true },
  { count: 1200, shown: 1000, beginning: false },
]) {
  test(`${count} messages of one second: the newest ${shown} show once each, ${beginning ? 'then the beginning' : 'and no beginning is claimed'}`, async ({ page, service }) => {
    test.slow();
    const realm = service.realms[0];
    const second = 1_700_000_000;
    await realm.messages({ channelId: 'general', count, startAt: second, step: 0 });
    await openAsLocal(page, realm, 'bob');
    await listed(page, 50);
    const list = page.getByTestId('message-list');
    await expect
      .poll(
        async () => {
          await list.evaluate((el) => el.scrollTo({ top: 0 }));
          return Number(await list.getAttribute('data-count'));
        },
        { timeout: 20_000 },
      )
      .toBe(shown);
    // the last ask goes past the crowded second only when the cap was reached
    await expect
      .poll(async () => (await realm.requests({ method: 'GET', path: '/api/messages/general' })).at(-1)?.query, { timeout: 10_000 })
      .toEqual(beginning ? { before: String(second + 1), limit: '400' } : { before: String(second), limit: '50' });
    await expect(page.getByText('This is the beginning of the channel.')).toHaveCount(beginning ? 1 : 0);
    const texts = await listContents(page);
    expect(texts).toEqual(Array.from({ length: shown }, (_, i) => `message ${count - shown + i + 1}`));
    const ids = await listMessageIds(page);
    expect(new Set(ids).size).toBe(shown);
    // scrolling to the top again asks nothing more
    const asked = (await realm.requests({ method: 'GET', path: '/api/messages/general' })).length;
    await list.evaluate((el) => el.scrollTo({ top: 0 }));
    await list.evaluate((el) => el.scrollTo({ top: 200 }));
    await list.evaluate((el) => el.scrollTo({ top: 0 }));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect((await realm.requests({ method: 'GET', path: '/api/messages/general' })).length).toBe(asked);
  });
}

test('a send shows at once and becomes one row: the realm copy with the same nonce', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByText('No messages yet')).toBeVisible();
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('first line');
  await field.press('Shift+Enter');
  await field.pressSequentially('second line');
  await field.press('Enter');
  await expect(rows(page)).toHaveCount(1);
  await expect(page.getByTestId('sending-indicator')).toHaveCount(0);
  expect(await contents(page)).toEqual(['first line\nsecond line']);
  await expect.poll(() => fieldValue(field)).toBe('');
  const [sent] = await sends(realm);
  expect(sent.client_nonce).toMatch(/^n_[0-9a-z]+_[0-9a-z]{8}$/);
  expect((await realm.socketEvents('typing:start')).length).toBeGreaterThan(0);

  // 2,000 characters at most
  await field.fill('x'.repeat(2001));
  expect((await fieldValue(field)).length).toBe(2000);
});

test('a send without an answer fails after 12 s; Retry sends the same nonce and ends in one row', async ({ page, service }) => {
  const realm = service.realms[0];
  await page.clock.install();
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByText('No messages yet')).toBeVisible();
  await realm.dropSends(1);
  await page.getByPlaceholder('Send a message...').fill('are you there');
  await page.getByPlaceholder('Send a message...').press('Enter');
  await expect(page.getByTestId('sending-indicator')).toBeVisible();
  await page.clock.fastForward(11_000);
  await expect(page.getByText("Couldn't send.")).toHaveCount(0);
  await page.clock.fastForward(1_000);
  await expect(page.getByText("Couldn't send.")).toBeVisible();

  await page.getByRole('button', { name: 'Retry' }).click();
  await expect(page.getByText("Couldn't send.")).toHaveCount(0);
  await expect(rows(page)).toHaveCount(1);
  await expect(page.getByTestId('sending-indicator')).toHaveCount(0);
  const [first, retry] = await sends(realm);
  expect(retry.client_nonce).toBe(first.client_nonce);
  expect(await contents(page)).toEqual(['are you there']);
});

async function secondBrowser(browser: Browser, baseURL: string, realm: ServiceServer): Promise<Page> {
  const context = await browser.newContext({ baseURL });
  const page = await context.newPage();
  await openAsLocal(page, realm, 'owner');
  return page;
}

test('a message from a second browser appears live, and typing shows', async ({ page, service, browser, baseURL }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByText('No messages yet')).toBeVisible();
  const other = await secondBrowser(browser, baseURL!, realm);
  try {
    const field = other.getByPlaceholder('Send a message...');
    await field.pressSequentially('hi b');
    await expect(page.getByText('owner is typing...')).toBeVisible();
    await field.press('Enter');
    await expect(page.getByText('hi b', { exact: true })).toBeVisible();
    await expect(page.getByText('owner is typing...')).toHaveCount(0);
    await expect(other.getByText('hi b', { exact: true })).toBeVisible();
  } finally {
    await other.context().close();
  }
});

test('a message arriving while the first page loads lands after the page', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.messages({ channelId: 'general', count: 5, startAt: 1_700_000_000 });
  await realm.fault({ method: 'GET', path: '/api/messages/general', delayMs: 1500, times: 1 });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.requests({ method: 'GET', path: '/api/messages/general' })).length).toBe(1);
  await realm.post({ channelId: 'general', content: 'live one', username: 'owner' });
  await expect(rows(page)).toHaveCount(6);
  expect(await contents(page)).toEqual(['message 1', 'message 2', 'message 3', 'message 4', 'message 5', 'live one']);
});

test('after a realm restart, messages sent meanwhile appear', async ({ page, service }) => {
  test.setTimeout(45_000);
  const realm = service.realms[0];
  await realm.messages({ channelId: 'general', count: 3, startAt: 1_700_000_000 });
  await openAsLocal(page, realm, 'bob');
  await expect(rows(page)).toHaveCount(3);
  // the page comes from a request; the restart must find the socket in the channel, not still connecting
  // (a handshake the restart overtakes gets in, and then nothing tells the client it missed anything)
  await expect.poll(async () => (await realm.socketEvents('channel:join')).length).toBeGreaterThan(0);
  await realm.restart(500);
  // stored while the client was away: no live event reaches it
  await realm.messages({ channelId: 'general', count: 2, startAt: 1_800_000_000, contents: ['while away 1', 'while away 2'] });
  await expect(page.getByText('while away 2', { exact: true })).toBeVisible({ timeout: 25_000 });
  expect(await contents(page)).toEqual(['message 1', 'message 2', 'message 3', 'while away 1', 'while away 2']);
});

/** A realm with one category of three channels ("one", "two", "three"), opened as its owner. */
async function openThreeChannels(page: Page, realm: ServiceServer) {
  await realm.seed({
    categories: [{ id: 'cat', name: 'Text', position: 0 }],
    channels: ['one', 'two', 'three'].map((id, position) => ({ id, name: id, type: 'basic', category_id: 'cat', position })),
  });
  await openAsLocal(page, realm, 'owner');
  const group = page.getByTestId('channel-group-cat');
  await expect(group.getByRole('listitem')).toHaveCount(3);
  await expect(page.getByRole('button', { name: 'Create Channel' })).toBeVisible();
  return { realm, group };
}

/** The position updates of single channels the realm received, in order. */
const channelPatches = async (realm: ServiceServer) =>
  (await realm.requests({ method: 'PATCH' })).filter((r) => /^\/api\/channels\/[a-z]+$/.test(r.path));

test('dragging a channel reorders its group with the positions of the new order', async ({ page, service }) => {
  const { realm, group } = await openThreeChannels(page, service.realms[0]);

  // onto its own place: nothing is sent
  await dragWithMouse(page, page.getByTestId('channel-row-two'), page.getByTestId('channel-row-two'), { x: 20, y: 3 });
  // the third onto the upper half of the first
  await dragWithMouse(page, page.getByTestId('channel-row-three'), page.getByTestId('channel-row-one'), { x: 20, y: 3 });
  await expect.poll(async () => (await channelPatches(realm)).length).toBe(3);
  expect((await channelPatches(realm)).map((r) => [r.path, r.body])).toEqual([
    ['/api/channels/three', { position: 0 }],
    ['/api/channels/one', { position: 1 }],
    ['/api/channels/two', { position: 2 }],
  ]);
  await expect(group.getByRole('listitem')).toHaveText(['three', 'one', 'two'].map((n) => new RegExp(n)));
});

test('the keyboard picks a channel up, steps it down past two rows and drops it there', async ({ page, service }) => {
  const { realm, group } = await openThreeChannels(page, service.realms[0]);

  // picked up and put back where it was: nothing is sent
  await pickUpWithKeyboard(page, page.getByTestId('channel-row-two'));
  await page.keyboard.press('Escape');
  // each step shows where the channel would land (below the row it is over) before the next key
  await pickUpWithKeyboard(page, page.getByTestId('channel-row-one'));
  await page.keyboard.press('ArrowDown');
  await expect(page.getByTestId('channel-row-two')).toHaveClass(/border-b-2/);
  await page.keyboard.press('ArrowDown');
  await expect(page.getByTestId('channel-row-three')).toHaveClass(/border-b-2/);
  await page.keyboard.press('Space');
  await expect.poll(async () => (await channelPatches(realm)).length).toBe(3);
  expect((await channelPatches(realm)).map((r) => [r.path, r.body])).toEqual([
    ['/api/channels/two', { position: 0 }],
    ['/api/channels/three', { position: 1 }],
    ['/api/channels/one', { position: 2 }],
  ]);
  await expect(group.getByRole('listitem')).toHaveText(['two', 'three', 'one'].map((n) => new RegExp(n)));
});

test('a member without the right to manage channels gets no editing; one without history rights loads none', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: [{ id: 'general', name: 'general', type: 'basic', position: 0, effectiveByUser: { 2: 1 } }] });
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByTestId('text-channel-view')).toBeVisible();
  await expect(page.getByPlaceholder('You do not have permission to send messages')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Create Channel' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Pinned Messages' })).toHaveCount(0);
  expect(await realm.requests({ method: 'GET', path: '/api/messages/general' })).toEqual([]);
});

test('scrolled up, more than 20 new messages offer "Alright, I\'m caught up", which goes to the end and marks read', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.messages({ channelId: 'general', count: 40, startAt: 1_700_000_000 });
  await openAsLocal(page, realm, 'bob');
  await listed(page, 40);
  // wait until the list has seen the scroll, so the new messages find it scrolled up
  await page.getByTestId('message-list').evaluate(
    (el) =>
      new Promise<void>((done) => {
        el.addEventListener('scroll', () => requestAnimationFrame(() => done()), { once: true });
        el.scrollTo({ top: 0 });
      }),
  );
  for (let i = 0; i < 21; i += 1) await realm.post({ channelId: 'general', content: `burst ${i}`, username: 'owner' });
  await listed(page, 61);
  const marksBefore = (await realm.requests({ method: 'PATCH', path: '/api/channels/general/prefs' })).length;
  await page.getByRole('button', { name: "Alright, I'm caught up" }).click();
  await expect(page.getByRole('button', { name: "Alright, I'm caught up" })).toHaveCount(0);
  await expect(page.getByText('burst 20', { exact: true })).toBeInViewport();
  await expect.poll(async () => (await realm.requests({ method: 'PATCH', path: '/api/channels/general/prefs' })).length).toBeGreaterThan(marksBefore);
});

test('slowmode counts down and holds the next send', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: [{ id: 'general', name: 'general', type: 'basic', position: 0, slowmode: 10 }] });
  await openAsLocal(page, realm, 'bob');
  await expect(page.getByText('Slowmode Enabled.', { exact: true })).toBeVisible();
  const field = page.getByPlaceholder('Send a message...');
  await field.fill('one');
  await field.press('Enter');
  await expect(page.getByText(/^Slowmode Enabled\. \d+ Seconds left before a new one can be sent!$/)).toBeVisible();
  await field.fill('two');
  await field.press('Enter');
  await expect(page.getByRole('button', { name: /^Slowmode enabled \(\d+s left\)$/ })).toBeDisabled();
  expect((await sends(realm)).map((s) => s.content)).toEqual(['one']);
});

test('locked secure mode shows "Encrypted" with its dialog and no delete button, even for the owner', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ info: { secureMode: { enabled: true, locked: true } } });
  await openAsLocal(page, realm, 'owner');
  const badge = page.getByTitle('Secure mode is enabled and locked. Click for details.');
  await expect(badge).toContainText('Encrypted');
  await expect(page.getByRole('button', { name: 'Delete Channel' })).toHaveCount(0);
  await badge.click();
  await expect(page.getByText('Message-at-rest encryption is active')).toBeVisible();
  await page.getByRole('button', { name: 'Got it' }).click();
  await expect(page.getByText('Message-at-rest encryption is active')).toHaveCount(0);
});

test.describe('the rules channel', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 500/] });

  test('shows the realm\'s rules: numbered, or the Markdown text; a failed load says so', async ({ page, service }) => {
    const realm = service.realms[0];
    await realm.seed({
      channels: [
        { id: 'general', name: 'general', type: 'basic', position: 0 },
        { id: 'rules', name: 'rules', type: 'rules', position: 1 },
      ],
      welcome: { rulesMode: 'structured', rules: [{ id: 'r1', content: 'Be kind' }, { id: 'r2', content: 'No spam' }], rulesMarkdown: '' },
    });
    await openAsLocal(page, realm, 'bob');
    const view = page.getByTestId('rules-channel');
    const openRules = async () => {
      await page.getByTestId('channel-row-general').click();
      await expect(page.getByTestId('text-channel-view')).toBeVisible();
      await page.getByTestId('channel-row-rules').click();
    };

    await openRules();
    await expect(view.getByRole('heading', { name: 'Server Rules' })).toBeVisible();
    await expect(view.getByText('Test Realm', { exact: true })).toBeVisible();
    await expect(view.getByRole('listitem')).toHaveText(['Be kind', 'No spam']);
    await expect(page.getByTestId('text-channel-view')).toHaveCount(0);

    // the Markdown text is drawn like a message: bold as bold, a safe link as a link, an unsafe one as its text
    await realm.seed({
      welcome: { rulesMode: 'markdown', rulesMarkdown: 'Be **kind**. Read [the guide](https://guide.example) first, not [this](javascript:alert(1)).' },
    });
    await openRules();
    const markdown = view.getByTestId('rules-markdown');
    await expect(markdown.locator('strong')).toHaveText('kind');
    await expect(markdown.getByRole('link', { name: 'the guide' })).toHaveAttribute('href', 'https://guide.example/');
    await expect(markdown.getByRole('link')).toHaveCount(1);
    await expect(markdown).toContainText('this');
    await expect(markdown).not.toContainText('**');
    await expect(view.getByRole('listitem')).toHaveCount(0);

    await realm.fault({ method: 'GET', path: '/api/welcome/settings', status: 500, body: {}, times: 1 });
    await openRules();
    await expect(view.getByText('Failed to load server rules.')).toBeVisible();
  });
});

test('viewing the realm as a role starts the session, shows the banner and hides editing until it ends', async ({ page, service }) => {
  const realm = service.realms[0];
  const roles = [
    { id: 'r-all', name: '@everyone', color: null, permissions: 1, position: 0, is_default: 1 },
    { id: 'r-guest', name: 'Guests', color: null, permissions: 2, position: 1, is_default: 0 },
  ];
  await realm.seed({ roles });
  await openAsLocal(page, realm, 'owner');
  await expect(page.getByRole('button', { name: 'Create Channel' })).toBeVisible();
  await page.waitForFunction(() => window.__vantoriaLayoutTest !== undefined);
  await page.evaluate((data) => window.__vantoriaLayoutTest!.openModal('viewRoleAs', data), { role: roles[1], roles });
  await expect(page.getByText('Preview the server as Guests')).toBeVisible();
  await expect(page.getByTestId('view-as-channel-count')).toHaveText('2');
  await page.getByRole('button', { name: 'Start View As' }).click();
  await expect(page.getByTestId('view-as-banner')).toContainText('Viewing server as Guests');
  await expect(page.getByRole('button', { name: 'Create Channel' })).toHaveCount(0);
  expect((await realm.requests({ method: 'POST', path: '/api/roles/view-as' })).map((r) => r.body)).toEqual([{ roleId: 'r-guest' }]);
  await page.getByRole('button', { name: 'End Session' }).click();
  await expect(page.getByTestId('view-as-banner')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Create Channel' })).toBeVisible();
});

test.describe('a central account with two realms', () => {
  /** Signs the context in as the central user alice (a stored session). */
  async function signInCentral(page: Page, service: { central: ServiceServer }) {
    const token = await service.central.token({ username: 'alice' });
    await page.context().addInitScript(
      ({ token }) => {
        if (sessionStorage.getItem('e2e-seeded')) return;
        sessionStorage.setItem('e2e-seeded', '1');
        localStorage.setItem(
          'vantoria_session',
          JSON.stringify({ token, user: { id: 'c-1001', username: 'alice', accountType: 'central' }, syncKey: 'b6c1d0e5f4a3928170ffeeddccbbaa99887766554433221100a1b2c3d4e5f607' }),
        );
      },
      { token },
    );
    await page.goto('/');
  }

  async function addRealm(page: Page, url: string) {
    await page.getByTestId('realm-rail').getByRole('button', { name: 'Add a Server' }).click();
    await page.getByLabel('Server URL').fill(url);
    await page.getByRole('button', { name: 'Join Server' }).click();
    await expect(page.getByRole('dialog', { name: 'Add Server' })).toHaveCount(0);
  }

  test('a realm coming back into view shows what was sent meanwhile, in order', async ({ page, service }) => {
    const [first, second] = service.realms;
    await first.messages({ channelId: 'general', count: 2, startAt: 1_700_000_000 });
    await signInCentral(page, service);
    await addRealm(page, first.url);
    await expect(rows(page)).toHaveCount(2);
    await addRealm(page, second.url);
    await expect(page.getByText('No messages yet')).toBeVisible();

    // the first realm is in the background now: one message stored unseen, one told live
    await first.messages({ channelId: 'general', count: 1, startAt: 1_800_000_000, contents: ['while away'] });
    await first.post({ channelId: 'general', content: 'told live', username: 'owner' });
    await page.getByTestId('realm-rail').getByRole('button', { name: 'Test Realm', exact: true }).click();
    await expect(page.getByText('told live', { exact: true })).toBeVisible();
    await expect(page.getByText('while away', { exact: true })).toBeVisible();
    expect(await contents(page)).toEqual(['message 1', 'message 2', 'while away', 'told live']);
  });
});
