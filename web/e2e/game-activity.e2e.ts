import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { ALICE, openCentralOnRealm, openModal } from './layoutSession';
import { emitNativeEvent } from './page-api';

// A game the desktop detector reports: published once as the profile's
// "Playing" activity (central, the realm in view through the presence
// publishing, the user's other realm by the copy), shown in the member list
// and on the Main Profile tab's card, and replaced by the user's own activity
// when it ends.

const nowSec = () => Math.floor(Date.now() / 1000);
const game = (title: string, startedAt: number) => ({ activityType: 'Playing', activityText: title, activityStartedAt: startedAt, processName: `${title.toLowerCase().replace(/\s+/g, '')}.exe`, processId: 4242 });

const ownRow = (page: Page) =>
  page.getByTestId('member-row').filter({ has: page.getByTestId('member-name').getByText(ALICE.username, { exact: true }) });

test.use({ allowedConsoleErrors: [/Failed to load resource/] });

test('a detected game is published once per title, shows in the member list and on the profile card, and the user\'s own activity comes back when it ends', async ({ page, service, native }) => {
  const realm = service.realms[0];
  const startA = nowSec() - 300;
  await service.central.control('POST', 'game-library', { games: [{ title: 'Game A', processNames: ['gamea.exe'], iconVariants: { '64': `${service.central.url}/__images/avatar.png` } }] });
  native.reportGame(null);
  await openCentralOnRealm(page, service, { alsoMemberOf: 1 });
  const centralPuts = async () => (await service.central.requests({ method: 'PUT', path: '/api/profile/me/activity' })).map((r) => r.body);

  // the user's own activity before the game
  await openModal(page, 'profileSettings', { initialTab: 'profile' });
  const panel = page.getByTestId('settings-tab-profile');
  await panel.getByLabel('Activity type').selectOption({ label: 'Listening to' });
  await panel.getByLabel('Activity text').fill('jazz');
  await panel.getByRole('button', { name: 'Save Activity' }).click();
  await expect.poll(centralPuts).toEqual([expect.objectContaining({ activityType: 'Listening', activityText: 'jazz' })]);
  await page.keyboard.press('Escape');

  await emitNativeEvent(page, 'game-activity-state', native.reportGame(game('Game A', startA)));
  await expect.poll(async () => (await centralPuts()).length).toBe(2);
  expect((await centralPuts())[1]).toEqual({ activityType: 'Playing', activityText: 'Game A', activityStartedAt: startA });
  // the realm in view hears the same
  await expect.poll(async () => (await realm.requests({ method: 'PUT', path: '/api/profile/me/activity' })).at(-1)?.body).toEqual({ activityType: 'Playing', activityText: 'Game A', activityStartedAt: startA });
  const auto = () => page.evaluate((id) => JSON.parse(localStorage.getItem(`vantoria:auto-activity:${id}`) ?? 'null') as unknown, ALICE.id);
  expect(await auto()).toMatchObject({ activityType: 'Playing', activityText: 'Game A', activityStartedAt: startA });

  // the member list: the line with the library's icon
  await realm.presence({});
  const line = ownRow(page).getByTestId('presence-line');
  await expect(line).toHaveText(/^\s*Playing Game A • 5m$/);
  await expect(line.locator('img')).toHaveJSProperty('naturalWidth', 64);

  // the Main Profile tab: the card, and the editor keeps the user's own activity in manual mode
  await openModal(page, 'profileSettings', { initialTab: 'profile' });
  const card = panel.getByTestId('game-activity-card');
  await expect(card).toContainText('Playing Game A • 5m');
  await expect(card).toContainText('Game Activity is detected separately and does not replace the manual Activity editor below.');
  await expect(card.locator('img')).toHaveJSProperty('naturalWidth', 64);
  await expect(panel.getByLabel('Activity type')).toHaveValue('Listening');
  await expect(panel.getByLabel('Activity text')).toHaveValue('jazz');
  await expect(panel.getByRole('button', { name: 'Save Manual Activity' })).toBeVisible();
  await page.keyboard.press('Escape');

  // the same game again sends nothing; another title sends one more, with its own start
  await emitNativeEvent(page, 'game-activity-state', native.reportGame(game('Game A', startA)));
  const startB = nowSec() - 60;
  await emitNativeEvent(page, 'game-activity-state', native.reportGame(game('Game B', startB)));
  await expect.poll(async () => (await centralPuts()).length).toBe(3);
  expect((await centralPuts())[2]).toEqual({ activityType: 'Playing', activityText: 'Game B', activityStartedAt: startB });
  await expect(line).toHaveText('🎮 Playing Game B • 1m');

  // the game ends: the user's own activity is published again and the game's snapshot goes
  await emitNativeEvent(page, 'game-activity-state', native.reportGame(null));
  await expect.poll(async () => (await centralPuts()).length).toBe(4);
  expect((await centralPuts())[3]).toMatchObject({ activityType: 'Listening', activityText: 'jazz' });
  await expect.poll(auto).toBeNull();
  await expect(line).toHaveText(/Listening jazz/);
  await openModal(page, 'profileSettings', { initialTab: 'profile' });
  await expect(panel.getByTestId('profile-username')).toHaveText(ALICE.username);
  await expect(panel.getByTestId('game-activity-card')).toHaveCount(0);
  await expect(panel.getByRole('button', { name: 'Save Activity' })).toBeVisible();
  expect(await service.central.requests({ method: 'DELETE', path: '/api/profile/me/activity' })).toEqual([]);
  // the other realm's copy followed each change, never ahead of central
  await expect
    .poll(async () => (await service.realms[1].requests({ method: 'PUT', path: '/api/profile/me/activity' })).map((r) => (r.body as { activityText?: string }).activityText))
    .toEqual(['jazz', 'Game A', 'Game B', 'jazz']);
});

test('a game this device published and no longer sees is cleared at sign-in on central and on the user\'s other realms', async ({ page, service }) => {
  const token = await service.central.token({ username: ALICE.username });
  const chess = { activityType: 'Playing', activityText: 'Chess', activityStartedAt: 1_700_000_000 };
  const put = await fetch(`${service.central.url}/api/profile/me/activity`, { method: 'PUT', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` }, body: JSON.stringify(chess) });
  expect(put.status).toBe(200);
  await page.addInitScript(([id, snapshot]) => localStorage.setItem(`vantoria:auto-activity:${id}`, snapshot), [ALICE.id, JSON.stringify({ ...chess, source: null })] as const);
  await openCentralOnRealm(page, service, { alsoMemberOf: 1 });
  await expect.poll(async () => (await service.central.requests({ method: 'DELETE', path: '/api/profile/me/activity' })).length).toBe(1);
  await expect.poll(async () => (await service.realms[1].requests({ method: 'DELETE', path: '/api/profile/me/activity' })).length).toBe(1);
  expect(await service.realms[1].requests({ method: 'PUT', path: '/api/profile/me/activity' })).toEqual([]);
});
