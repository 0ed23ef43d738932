import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage, seedGeneral } from './layoutSession';

// Threads in the browser: started from a message into the side panel and the
// sidebar, written to from the panel's own composer, joined again after a
// realm restart, renamed and deleted; a long thread pages back.

const row = (page: Page, id: string) => page.locator(`#msg-${id}`);

test('Start Thread opens the panel, lists the thread, takes replies, rejoins after a restart, renames and deletes', async ({ page, service }) => {
  test.setTimeout(45_000);
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'start here', { username: 'alice', user_id: 77, is_owner: 0 })]);
  await openAsLocal(page, realm, 'owner');

  await row(page, 'm1').hover();
  await row(page, 'm1').getByTitle('Start Thread').click();
  const panel = page.getByTestId('thread-panel');
  await expect(panel.getByTestId('thread-title')).toHaveText('Thread: alice');
  const created = await realm.requests({ method: 'POST', path: '/api/threads' });
  expect(created.map((r) => r.body)).toEqual([{ channelId: 'general', messageId: 'm1', name: 'Thread: alice' }]);
  const threadId = await panel.getAttribute('data-thread-id');
  expect(threadId).toBeTruthy();
  await expect.poll(async () => (await realm.socketEvents('thread:join')).map((e) => e.payload)).toEqual([threadId]);
  const sidebarRow = page.getByTestId(`thread-row-${threadId}`);
  await expect(sidebarRow).toHaveText('↳ Thread: alice');

  // the panel's composer posts into the thread; the reply shows there, not in the channel
  const field = panel.getByTestId('rich-text-input');
  await field.fill('in the thread');
  await field.press('Enter');
  await expect(panel.getByTestId('thread-messages')).toContainText('in the thread');
  const sends = await realm.socketEvents('message:send');
  expect(sends.map((e) => e.payload)).toEqual([expect.objectContaining({ channelId: 'general', threadId, content: 'in the thread' })]);
  await expect(page.getByTestId('message-list')).not.toContainText('in the thread');

  // Reply on a thread message sets the thread composer's banner only; on a channel message the channel's
  const reply = panel.getByTestId('thread-messages').locator('[id^="msg-"]').first();
  await reply.hover();
  await reply.getByTitle('Reply').click();
  await expect(panel.getByTestId('composer-target')).toContainText('Replying to owner');
  const channelComposer = page.getByTestId('text-channel-view').getByTestId('composer');
  await expect(channelComposer.getByTestId('composer-target')).toHaveCount(0);
  await row(page, 'm1').hover();
  await row(page, 'm1').getByTitle('Reply').click();
  await expect(channelComposer.getByTestId('composer-target')).toContainText('Replying to alice');
  await expect(panel.getByTestId('composer-target')).toContainText('Replying to owner');

  // reaction mode opens in the thread's own composer, and the chip lands on the thread's row
  await reply.hover();
  await reply.getByTitle('Add reaction').click();
  const picker = panel.getByTestId('expression-picker');
  await expect(picker).toBeVisible();
  await expect(page.getByTestId('text-channel-view').getByTestId('expression-picker')).toHaveCount(0);
  await picker.getByRole('button', { name: 'Default' }).click();
  await picker.getByPlaceholder('Search emojis...').fill('grinning face');
  await picker.getByTitle('😀 • People').click();
  await expect(reply.getByTitle('Toggle reaction')).toContainText('😀');
  const replyId = (await reply.getAttribute('id'))!.replace('msg-', '');
  expect((await realm.socketEvents('message:react')).map((e) => e.payload)).toEqual([expect.objectContaining({ messageId: replyId, emoji: '😀' })]);

  // an edit request from outside the row (the touch drawer names only the message) opens the thread row's box
  await page.evaluate((messageId) => window.dispatchEvent(new CustomEvent('message:edit', { detail: { messageId } })), replyId);
  await expect(reply.getByTestId('message-edit-box')).toBeVisible();
  await expect(page.getByTestId('message-list').getByTestId('message-edit-box')).toHaveCount(0);
  await reply.getByTestId('message-edit-box').locator('textarea').fill('edited in the thread');
  await reply.getByTestId('message-edit-box').locator('textarea').press('Enter');
  await expect(reply.getByTestId('message-edit-box')).toHaveCount(0);
  await expect(reply).toContainText('edited in the thread');
  expect((await realm.socketEvents('message:edit')).map((e) => e.payload)).toEqual([expect.objectContaining({ messageId: replyId, content: 'edited in the thread' })]);

  // after a restart the open thread is joined again
  await realm.restart(500);
  await expect.poll(async () => (await realm.socketEvents('thread:join')).map((e) => e.payload), { timeout: 25_000 }).toEqual([threadId, threadId]);

  // the sidebar toggle hides and shows the channel's threads
  await page.getByTitle('Hide threads').click();
  await expect(sidebarRow).toHaveCount(0);
  await page.getByTitle('Show threads').click();
  await expect(sidebarRow).toBeVisible();

  await panel.getByRole('button', { name: 'Rename Thread' }).click();
  const name = panel.getByTestId('thread-rename');
  await name.fill('  Better name ');
  await name.press('Enter');
  await expect(panel.getByTestId('thread-title')).toHaveText('Better name');
  await expect(sidebarRow).toHaveText('↳ Better name');
  expect((await realm.requests({ method: 'PATCH', path: `/api/threads/${threadId}` })).map((r) => r.body)).toEqual([{ name: 'Better name' }]);
  // Escape keeps the old name
  await panel.getByRole('button', { name: 'Rename Thread' }).click();
  await name.fill('discarded');
  await name.press('Escape');
  await expect(panel.getByTestId('thread-title')).toHaveText('Better name');

  await panel.getByRole('button', { name: 'Delete Thread' }).click();
  await expect(panel).toHaveCount(0);
  await expect(sidebarRow).toHaveCount(0);
  expect(await realm.requests({ method: 'DELETE', path: `/api/threads/${threadId}` })).toHaveLength(1);
});

test('a thread of 80 messages opens from the sidebar at its newest 50 and pages back to the first', async ({ page, service }) => {
  const realm = service.realms[0];
  const now = Math.floor(Date.now() / 1000);
  await realm.seed({
    threads: [{ id: 'tlong', channel_id: 'general', parent_message_id: null, name: 'Long one', created_by: 1, created_at: now - 10_000, archived: 0, last_message_at: now - 100 }],
  });
  await realm.control('POST', 'thread-messages', { threadId: 'tlong', count: 80, startAt: now - 5_000 });
  await openAsLocal(page, realm, 'owner');

  // a click on the open channel's row loads its threads again
  await expect(page.getByTestId('thread-row-tlong')).toBeVisible();
  await realm.seed({
    threads: [
      { id: 'tnew', channel_id: 'general', parent_message_id: null, name: 'Made elsewhere', created_by: 2, created_at: now - 50, archived: 0, last_message_at: null },
      { id: 'tlong', channel_id: 'general', parent_message_id: null, name: 'Long one', created_by: 1, created_at: now - 10_000, archived: 0, last_message_at: now - 100 },
    ],
  });
  await page.getByTestId('channel-row-general').getByRole('button').first().click();
  await expect(page.getByTestId('thread-row-tnew')).toHaveText('↳ Made elsewhere');

  await page.getByTestId('thread-row-tlong').click();
  const list = page.getByTestId('thread-panel').getByTestId('thread-messages');
  const rows = list.locator('[id^="msg-"]');
  await expect(rows).toHaveCount(50);
  await expect(list).toContainText('reply 80');
  await expect.poll(async () => {
    await list.evaluate((el) => el.scrollTo({ top: 0 }));
    return rows.count();
  }).toBe(80);
  await expect(rows.first()).toContainText('reply 1');
  // the newest page, then from the oldest loaded message back (one second of overlap); no page is asked twice
  const pages = (await realm.requests({ method: 'GET', path: '/api/threads/tlong/messages' })).map((r) => r.query.before);
  expect(pages.slice(0, 2)).toEqual([undefined, String(now - 5_000 + 30 + 1)]);
  expect(new Set(pages).size).toBe(pages.length);
});
