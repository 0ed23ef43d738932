import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage, seedGeneral } from './layoutSession';
import { listContents, listMessageIds } from './messageList';

// Records of the wrong shape from a realm, in history and live: each is read
// as far as it fits (texts that are not text read as empty, lists that are not
// lists as none) or left out when it has no usable id. The channel shows the
// rest, the rail and channel list stay, and a reload works. The fixture fails
// the test on any page error.

/** Message fields of the wrong kind, one message each; `null` marks a record that must be left out. */
const HOSTILE: Array<[string, Record<string, unknown> | null]> = [
  ['username-number', { username: 12345 }],
  ['username-object', { username: { first: 'x' } }],
  ['display-name-object', { display_name: { a: 1 } }],
  ['reactions-text', { reactions: 'lots' }],
  ['reactions-junk', { reactions: [5, null, { emoji: { x: 1 }, count: 'two' }] }],
  ['attachments-text', { attachments: 'a.png' }],
  ['content-object', { content: { text: 'hidden' } }],
  ['content-list', { content: ['a', 'b'] }],
  ['system-type-object', { message_type: 'system', system_type: { kind: 'x' }, system_data: 'none' }],
  ['reply-and-command-junk', { reply_to: 'someone', interaction: 7, forward_from_user: { u: 1 } }],
  ['created-text', { created_at: 'yesterday' }],
  ['thread-object', { thread_id: { id: 1 } }],
];
const WITHOUT_ID = [{ id: { nested: true }, content: 'no id' }, { content: 'no id at all' }, 'just text', null, 42];

const hostileMessages = (prefix: string, at: number) => [
  realmMessage(`${prefix}-first`, `${prefix} first good message`, { created_at: at }),
  ...HOSTILE.map(([id, fields]) => ({ ...realmMessage(`${prefix}-${id}`, `${prefix} ${id}`, { created_at: at + 1 }), ...fields })),
  ...WITHOUT_ID.map((record) => (typeof record === 'object' && record !== null ? { ...record, channel_id: 'general', created_at: at + 1 } : record)),
  realmMessage(`${prefix}-last`, `${prefix} last good message`, { created_at: at + 2 }),
];

/** Channels of the wrong shape: odd types, no id, a name that is not text, a category that does not exist. */
const CHANNELS = [
  { id: 'general', name: 'general', type: 'text', position: 0 },
  { id: 'proto', name: 'proto-type', type: '__proto__', position: 1 },
  { id: 'ctor', name: 'ctor-type', type: 'constructor', position: 2 },
  { id: 'objname', name: { bad: true }, type: { bad: true }, position: 'x' },
  { id: 'orphan', name: 'orphan', type: 'text', position: 4, category_id: 'gone' },
  { name: 'no id', type: 'text', position: 5 },
  'not a channel',
];


async function expectChannelShows(page: Page, prefix: string, count: number) {
  await expect(page.getByText(`${prefix} first good message`)).toBeVisible();
  await expect(page.getByText(`${prefix} last good message`)).toBeVisible();
  await expect(page.getByTestId('message-list')).toHaveAttribute('data-count', String(count));
  expect(await listContents(page, 'top', 'message-list', '[data-testid="message-row-failed"]')).toEqual([]);
  expect(await listMessageIds(page)).toHaveLength(count);
  // the rail and the channel list are still drawn, with every channel that has an id
  await expect(page.getByTestId('channel-sidebar')).toBeVisible();
  for (const id of ['general', 'proto', 'ctor', 'objname', 'orphan']) await expect(page.getByTestId(`channel-row-${id}`)).toBeVisible();
  await expect(page.getByTestId('channel-row-objname')).toContainText('objname');
}

test('messages and channels of the wrong shape, in history and live, leave the rest of the realm usable', async ({ page, service }) => {
  const realm = service.realms[0];
  const now = Math.floor(Date.now() / 1000);
  await realm.seed({ channels: CHANNELS });
  await seedGeneral(realm, hostileMessages('history', now - 600));
  await openAsLocal(page, realm, 'bob');

  // a message with a thread id of the wrong kind is no thread message: it is listed in its channel
  const historyRows = HOSTILE.length + 2;
  await expectChannelShows(page, 'history', historyRows);
  expect(await listContents(page)).not.toContain('[object Object]');

  // the same records pushed live
  for (const record of hostileMessages('live', now - 60)) await realm.emit('message:new', record);
  await expectChannelShows(page, 'live', historyRows * 2);

  // a channel list pushed live with the same records keeps the list (and the channel) in place
  await realm.emit('channel:list', CHANNELS);
  await realm.emit('category:list', [{ id: 'cat', name: { no: 1 }, position: 0 }, { name: 'no id' }, 7]);
  await expectChannelShows(page, 'live', historyRows * 2);

  // other channels open, and the realm is usable after a reload
  await page.getByTestId('channel-row-proto').click();
  await expect(page.getByTestId('channel-title')).toHaveText('proto-type');
  await page.getByTestId('channel-row-general').click();
  await page.reload();
  await page.getByTestId('main-layout').waitFor();
  await expectChannelShows(page, 'history', historyRows);
});

test.describe('a message row that cannot be drawn', () => {
  // React reports the error the row's boundary caught
  test.use({ allowedConsoleErrors: [[/unreadable message/], { scope: 'test' }] });

  test('shows a placeholder in its place; the other rows stay', async ({ page, service }) => {
    const realm = service.realms[0];
    await seedGeneral(realm, [realmMessage('m1', 'before the broken row'), realmMessage('m2', 'the broken row'), realmMessage('m3', 'after the broken row')]);
    await openAsLocal(page, realm, 'bob');
    await expect(page.getByText('after the broken row')).toBeVisible();
    // a getter that throws stands in for whatever a row may still fail on
    await page.evaluate(() => window.__vantoriaLayoutTest!.breakMessage('general', 'm2'));
    await expect(page.getByTestId('message-row-failed')).toHaveText('Could not show this message.');
    await expect(page.getByText('before the broken row')).toBeVisible();
    await expect(page.getByText('after the broken row')).toBeVisible();
    await expect(page.getByTestId('channel-sidebar')).toBeVisible();
  });
});
