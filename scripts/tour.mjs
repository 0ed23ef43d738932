// The screenshot tour (scripts/tour runs it in a private network namespace under
// Xvfb): the real program against the local test service, through its main
// screens, one PNG a screen into the folder given, each path printed.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { ServiceClient } from '../tests/service/client.mjs';
import { ServiceDevice } from '../tests/service/dmDevice.mjs';
import { clickWhenFree, launchWithService, openAsLocal, waitFor } from '../tests/desktop/harness.mjs';

const X11 = resolve(import.meta.dirname, '../tests/desktop/x11.py');
const out = resolve(process.argv[2] ?? '.');
mkdirSync(out, { recursive: true });

const cleanups = [];
const { service, app } = await launchWithService({ after: (fn) => cleanups.push(fn) });
const central = new ServiceClient(service.urls.central);
const realm = new ServiceClient(service.urls.realms[0]);

let count = 0;
const failed = [];
/** Saves the screen as it is now (after the page has had a moment to settle) as "NN-name.png". */
async function shot(name) {
  await sleep(700);
  const file = join(out, `${String(++count).padStart(2, '0')}-${name.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '').toLowerCase()}.png`);
  execFileSync('python3', [X11, 'shot', file]);
  console.log(file);
}
/** One stop of the tour: a failure is reported and the tour goes on. */
async function screen(name, steps) {
  try {
    await steps();
  } catch (error) {
    failed.push(name);
    console.error(`tour: ${name}: ${error instanceof Error ? error.message : error}`);
  }
}
const has = (xpath) => app.exec(`return !!document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`);
const texts = (xpath, attribute) =>
  app.exec(
    `const r = document.evaluate(${JSON.stringify(xpath)}, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
     return Array.from({ length: r.snapshotLength }, (_, i) => r.snapshotItem(i)).map((e) => ${attribute ? `e.getAttribute(${JSON.stringify(attribute)})` : 'e.textContent.trim()'});`,
  );
const pressEscape = () => app.exec(`document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })) ?? document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;`);
const splashGone = () => waitFor(() => app.exec(`return document.querySelector('[data-testid="splash"]') === null`), { timeout: 30_000, what: 'the splash to go' });

try {
  // ---- what the screens show: a friend with a direct chat, a realm with channels, members and history
  await central.seed({ users: [{ username: 'bob' }] });
  await central.control('POST', 'friends', { usernames: ['alice', 'bob'] });
  const { id: conversationId } = await central.control('POST', 'dm-conversation', { usernames: ['alice', 'bob'] });
  const users = (await central.control('GET', 'data')).users;
  const aliceId = users.find((u) => u.username === 'alice').id;
  const bob = new ServiceDevice(service.urls.central, await central.token({ username: 'bob' }));
  await bob.register();
  const online = { status: 'online' };
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'lounge', name: 'Lounge', type: 'voice', position: 1 },
      { id: 'cinema', name: 'Cinema', type: 'theater', position: 2 },
    ],
    members: [
      { username: 'mira', displayName: 'Mira', presence: online, roleName: 'Mods', roleHoist: true, rolePosition: 5, roleColor: '#f0b232' },
      { username: 'tomasz', presence: { ...online, activityType: 'Playing', activityText: 'Chess', activityStartedAt: Math.floor(Date.now() / 1000) - 600 } },
      { username: 'a-member-with-a-very-long-name-that-keeps-going-and-going', presence: online },
    ],
  });
  await realm.messages({
    channelId: 'general',
    count: 8,
    username: 'bob',
    step: 90,
    contents: [
      'Morning all! Anyone up for a game tonight?',
      'Here is the **plan**: meet in `Lounge` at 8, then _Cinema_ for the film.',
      '> quoted line\nand a reply under it',
      'A link: https://example.invalid/page',
      '- one\n- two\n- three',
      'A longer message that wraps over more than one line in the channel view so that the tour shows how rows with long text flow and how the time and the author stay in their places.',
      '😀 🎉 👍',
      'See you there.',
    ],
  });

  // ---- signing in
  await screen('start page', async () => {
    await splashGone();
    await shot('start');
  });
  await screen('sign-in form', async () => {
    await clickWhenFree(app, "//button[starts-with(normalize-space(.), 'Login / Register')]");
    await waitFor(() => app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), { what: 'username field' });
    await shot('sign-in');
  });
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Username']/@for]"), 'alice');
  await app.type(await app.find("//input[@id=//label[normalize-space(.)='Authenticator Code']/@for]"), '123456');
  await app.click(await app.find("//button[normalize-space(.)='Log In']"));
  await waitFor(() => has("//*[@data-testid='signed-in-user']"), { timeout: 30_000, what: 'the main layout' });
  await splashGone();

  // ---- the home hub, each of its tabs
  await screen('home hub', async () => {
    const entries = await texts("//nav[@data-testid='home-sidebar']/button");
    for (let i = 1; i <= entries.length; i++) {
      await clickWhenFree(app, `(//nav[@data-testid='home-sidebar']/button)[${i}]`);
      await shot(`home-${entries[i - 1]}`);
    }
    for (const kind of ['Group Chats', 'Direct Chats']) {
      await clickWhenFree(app, `//nav[@data-testid='home-sidebar']//button[starts-with(normalize-space(.), '${kind}')]`);
      await shot(`home-${kind}`);
    }
  });

  // ---- a direct chat: bob writes, encrypted for the program's device
  await screen('direct chat', async () => {
    await waitFor(async () => (await central.requests({ method: 'POST', path: '/api/devices/register' })).some((r) => r.body.platform === 'desktop'), { what: 'device registration' });
    for (const text of ['Hi Alice! Did you see the new realm?', 'It has a theater channel now 🎬']) {
      const payload = await bob.encrypt(conversationId, text);
      await bob.call('POST', `/api/dms/${aliceId}/send`, { encryptedPayload: payload, notificationPreviewEnvelopes: [], nsfwTags: [], voiceExpiresAt: null, scheduledAt: null });
    }
    await clickWhenFree(app, "//*[@data-testid='slot-home-sidebar']//button[starts-with(normalize-space(.), 'Direct Chats')]");
    await clickWhenFree(app, "//button[@data-testid='dm-row' and contains(., 'bob')]");
    await waitFor(() => app.exec(`return document.body.innerText.includes('theater channel now')`), { timeout: 20_000, what: 'the messages' });
    await shot('direct-chat');
  });

  // ---- the user settings, each tab
  await screen('user settings', async () => {
    await clickWhenFree(app, "//*[@data-testid='signed-in-user']/ancestor::button");
    await waitFor(() => has("//*[@data-testid='settings-dialog']"), { what: 'the settings dialog' });
    const tabs = await texts("//*[@data-testid='settings-dialog']//button[@role='tab']", 'data-tab');
    for (const tab of tabs) {
      await clickWhenFree(app, `//*[@data-testid='settings-dialog']//button[@role='tab'][@data-tab='${tab}']`);
      await shot(`settings-${tab}`);
    }
    await pressEscape();
    await waitFor(async () => !(await has("//*[@data-testid='settings-dialog']")), { what: 'the dialog to close' });
  });

  // ---- the program's own alert (the page waits until it is answered)
  await screen('confirm', async () => {
    await app.exec(`setTimeout(() => confirm('Leave the call? The others stay connected.'), 0); return true;`);
    const dialog = await waitFor(
      () => execFileSync('python3', [X11, 'windows']).toString().split('\n').find((l) => l && l.split('\t')[1] !== '0'),
      { what: 'the alert' },
    );
    await shot('confirm');
    execFileSync('xdotool', ['windowfocus', '--sync', dialog.split('\t')[0]]);
    execFileSync('xdotool', ['key', 'Return']);
  });

  // ---- a realm, as its owner
  await openAsLocal(app, realm.url, 'owner');
  await splashGone();
  await screen('realm channel', async () => {
    await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-general"] button'); if (!b) return false; b.click(); return true;`), { timeout: 30_000, what: 'the general row' });
    await waitFor(() => app.exec(`return document.body.innerText.includes('See you there.')`), { timeout: 20_000, what: 'the history' });
    await splashGone();
    await waitFor(async () => {
      await realm.presence({});
      return has("//*[@data-testid='member-group-header']");
    }, { timeout: 20_000, interval: 500, what: 'the member list' });
    await shot('realm-channel');
  });
  await screen('member menu', async () => {
    await app.exec(`const row = [...document.querySelectorAll('[data-testid="member-row"]')].at(-1);
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.right - 10, clientY: box.top + 10 }));
      return true;`);
    await shot('member-menu');
    await pressEscape();
  });
  await screen('profile', async () => {
    await clickWhenFree(app, "(//*[@data-testid='message-author'])[last()]");
    await waitFor(() => has("//*[@data-testid='profile-viewer']"), { what: 'the profile' });
    await shot('profile');
    await pressEscape();
  });

  // ---- the realm settings, each tab
  await screen('realm settings', async () => {
    await clickWhenFree(app, "//*[@title='Realm Settings']");
    await waitFor(() => has("//*[@data-testid='admin-settings']"), { what: 'the realm settings' });
    const tabs = await texts("//*[@data-testid='admin-settings']//*[@role='tab']");
    for (let i = 1; i <= tabs.length; i++) {
      await clickWhenFree(app, `(//*[@data-testid='admin-settings']//*[@role='tab'])[${i}]`);
      await shot(`realm-settings-${tabs[i - 1]}`);
    }
    await pressEscape();
    await waitFor(async () => !(await has("//*[@data-testid='admin-settings']")), { what: 'the dialog to close' });
  });

  // ---- voice and theater channels
  await screen('voice channel', async () => {
    await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-lounge"] button'); if (!b) return false; b.click(); return true;`), { what: 'the lounge row' });
    await waitFor(() => has("//*[@data-testid='voice-stage']"), { what: 'the voice stage' });
    await shot('voice');
    await clickWhenFree(app, "//*[@data-testid='voice-stage']//button[normalize-space(.)='Join Voice']");
    // the join ends in the stage's media text (no media server here), or joins; the picture shows which
    await waitFor(
      async () => (await has("//*[@data-testid='voice-stage']//*[@data-testid='voice-error']")) || (await has("//*[@data-testid='voice-stage' and @data-joined='1']")),
      { timeout: 30_000, what: 'the join to settle' },
    ).catch(() => {});
    await shot('voice-joined');
  });
  await screen('theater channel', async () => {
    await waitFor(() => app.exec(`const b = document.querySelector('[data-testid="channel-row-cinema"] button'); if (!b) return false; b.click(); return true;`), { what: 'the cinema row' });
    await waitFor(() => has("//*[@data-testid='theater-channel']"), { what: 'the theater view' });
    await shot('theater');
  });
} finally {
  for (const fn of cleanups.reverse()) await fn().catch(() => {});
}
if (failed.length) {
  console.error(`tour: ${failed.length} stop(s) failed: ${failed.join(', ')}`);
  process.exit(1);
}
