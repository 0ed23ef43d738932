import { expect, test } from './fixtures';
import { dragWithMouse } from './drag';
import { openAsLocal, openCentralOnRealm } from './layoutSession';

// The voice channels' rows in the sidebar without joining: the members the
// realm reports, their menu, the text chat toggle and moving a member by drag.

const MOVE_VOICE_MEMBERS = 2 ** 22;
const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'lounge', name: 'Lounge', type: 'voice', position: 1, effective_permissions: MOVE_VOICE_MEMBERS },
  { id: 'stage', name: 'Stage', type: 'voice', position: 2, effective_permissions: MOVE_VOICE_MEMBERS },
];

test('a voice member: "View Profile", a click and a drag onto another voice channel; the text chat toggle', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  await openAsLocal(page, realm, 'owner');
  // the realm socket is up once it asked for the rooms
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 1)).toBe(true);
  await realm.emit('voice:room-sync', { channelId: 'lounge', users: [{ id: '2', username: 'bob' }], liveUserIds: [] });
  const member = page.getByTestId('voice-member-2');
  await expect(member).toHaveText(/bob/);

  // the menu's "View Profile" and a plain click both open the profile viewer on that member
  await member.click({ button: 'right' });
  await page.getByRole('menu', { name: 'Voice Member' }).getByRole('menuitem', { name: 'View Profile' }).click();
  await expect(page.getByTestId('profile-viewer').getByTestId('profile-name')).toHaveText('bob');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('profile-viewer')).toHaveCount(0);
  await member.click();
  await expect(page.getByTestId('profile-viewer')).toBeVisible();
  await page.keyboard.press('Escape');

  // dragged onto the Stage's row: highlighted while over it, moved through the realm on the drop
  await dragWithMouse(page, member, page.getByTestId('channel-row-stage'));
  await expect.poll(async () => (await realm.socketEvents('voice:mod:move')).map((e) => e.payload)).toEqual([{ fromChannelId: 'lounge', toChannelId: 'stage', userId: '2' }]);
  // dropped on its own channel: nothing
  await dragWithMouse(page, member, page.getByTestId('channel-row-lounge'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  expect(await realm.socketEvents('voice:mod:move')).toHaveLength(1);

  // the text chat toggle shows the channel with its chat, and hides the chat again
  const toggle = page.getByTestId('voice-text-chat-stage');
  await expect(toggle).toHaveAttribute('title', 'Open voice text chat');
  await toggle.click();
  await expect(toggle).toHaveAttribute('title', 'Hide voice text chat');
  await expect(page.getByTestId('channel-row-stage').getByRole('button', { name: /Stage/ })).toHaveAttribute('aria-current', 'page');
  await toggle.click();
  await expect(toggle).toHaveAttribute('title', 'Open voice text chat');
});

test('without the right to move members a voice member is not dragged to another channel', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS.map((c) => ({ ...c, effective_permissions: undefined })) });
  await openAsLocal(page, realm, 'bob');
  await expect.poll(async () => (await realm.socketEvents('voice:rooms:get')).some((e) => e.userId === 2)).toBe(true);
  await realm.emit('voice:room-sync', { channelId: 'lounge', users: [{ id: '1', username: 'owner' }], liveUserIds: [] });
  await dragWithMouse(page, page.getByTestId('voice-member-1'), page.getByTestId('channel-row-stage'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  expect(await realm.socketEvents('voice:mod:move')).toEqual([]);
});

test('"User Volume" of a voice member: one save of the listen volumes to the central server', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({ channels: CHANNELS });
  await openCentralOnRealm(page, service);
  // the realm tells of bob in the lounge once the page's socket is there to hear it
  await expect(async () => {
    await realm.emit('voice:room-sync', { channelId: 'lounge', users: [{ id: '7', username: 'bob' }], liveUserIds: [] });
    await expect(page.getByTestId('voice-member-7')).toBeVisible({ timeout: 1000 });
  }).toPass();
  await page.getByTestId('voice-member-7').click({ button: 'right' });
  const menu = page.getByRole('menu', { name: 'Voice Member' });
  await menu.getByRole('slider', { name: 'User Volume' }).fill('150');
  await expect(menu.getByText('150%')).toBeVisible();
  const saves = async () => (await service.central.requests({ method: 'PUT', path: '/api/profile/voice-user-volumes' })).map((r) => r.body);
  await expect.poll(saves).toEqual([{ volumes: { '7': 150 } }]);
  // the save waits for the changes to rest: a second later there is still only the one
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
  expect(await saves()).toEqual([{ volumes: { '7': 150 } }]);
});
