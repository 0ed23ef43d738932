import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
import type { ServiceServer } from './service';

// Forum channels: the empty forum and the new post form (uploads, the body
// message, then its thread; the card first), a half-made post taken back, a
// gallery forum with its archived posts and a hostile cover, and a post's view
// with its replies.

const png = async (realm: ServiceServer) => Buffer.from(await (await fetch(`${realm.url}/uploads/image.png`)).arrayBuffer());

async function forum(realm: ServiceServer, layout: string | null = null) {
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'ideas', name: 'ideas', type: 'forum', position: 1, forum_layout: layout },
    ],
  });
}

const openForum = async (page: Page) => {
  await page.getByTestId('channel-row-ideas').getByRole('button').first().click();
  await expect(page.getByTestId('forum-view')).toBeVisible();
};

test('a first post: empty forum texts, the form, uploads with only the file, the body message then the thread, the card first', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm);
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  const view = page.getByTestId('forum-view');
  await expect(view.getByTestId('forum-empty')).toContainText('Be the first to start the conversation!');
  await expect(view.getByTestId('forum-empty')).toContainText('What do you want to post about in #ideas?');

  await view.getByRole('button', { name: 'New Post' }).click();
  const form = view.getByTestId('new-post-form');
  await expect(form.getByTestId('post-counter')).toHaveText('0/2000');
  const post = form.getByRole('button', { name: 'Post' });
  await expect(post).toBeDisabled();
  await form.getByPlaceholder('Title').fill('Camping tips');
  await expect(post).toBeDisabled();
  await form.getByPlaceholder('Enter a message...').fill('Bring a tent.');
  await expect(form.getByTestId('post-counter')).toHaveText('13/2000');
  await form.getByTestId('cover-input').setInputFiles({ name: 'cover.png', mimeType: 'image/png', buffer: await png(realm) });
  await expect(form.getByRole('button', { name: 'Remove image' })).toBeVisible();
  await post.click();

  const card = view.locator('[data-testid^="post-card-"]').first();
  await expect(card).toContainText('Camping tips');
  await expect(card.getByTestId('post-cover')).toHaveAttribute('src', /\/uploads\/chat-1\.png$/);
  const asked = (await realm.requests()).filter((r) => r.method === 'POST' && ['/api/uploads/chat', '/api/messages/forum', '/api/threads'].includes(r.path));
  expect(asked.map((r) => r.path)).toEqual(['/api/uploads/chat', '/api/messages/forum', '/api/threads']);
  expect(asked[0].body).not.toContain('name="channelId"');
  expect(asked[1].body).toEqual({ channelId: 'ideas', content: 'Bring a tent.', attachments: [] });
  expect(asked[2].body).toEqual({ channelId: 'ideas', messageId: expect.any(String), name: 'Camping tips', coverImage: '/uploads/chat-1.png' });

  // the post opens: joined, no replies yet, and a reply goes into its thread
  await card.click();
  const postView = page.getByTestId('post-view');
  const postId = await postView.getAttribute('data-post-id');
  await expect(postView).toContainText('No replies yet.');
  await expect.poll(async () => (await realm.socketEvents('thread:join')).map((e) => e.payload)).toContain(postId);
  const field = postView.getByTestId('rich-text-input');
  await field.fill('Also a lamp');
  await field.press('Enter');
  await expect(postView).toContainText('Also a lamp');
  await expect(postView.getByTestId('reply-count')).toHaveText('1 reply');
  expect((await realm.socketEvents('message:send')).map((e) => e.payload)).toEqual([expect.objectContaining({ channelId: 'ideas', threadId: postId })]);
  await postView.getByRole('button', { name: 'Back to posts' }).click();
  await expect(page.getByTestId('forum-view')).toBeVisible();
});

test.describe('a half-made post', () => {
  // the thread call is answered with 500 on purpose
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 500/] });

  test('when the thread of a new post fails, its body message is deleted and the error shows', async ({ page, service }) => {
    const realm = service.realms[0];
    await forum(realm);
    await realm.control('POST', 'thread-failures', { count: 1 });
    await openAsLocal(page, realm, 'bob');
    await openForum(page);
    const view = page.getByTestId('forum-view');
    await view.getByRole('button', { name: 'New Post' }).click();
    const form = view.getByTestId('new-post-form');
    await form.getByPlaceholder('Title').fill('Half');
    await form.getByPlaceholder('Enter a message...').fill('made');
    await form.getByRole('button', { name: 'Post' }).click();
    await expect(form.getByRole('alert')).toHaveText('Thread could not be created');
    const [body] = (await realm.requests({ method: 'POST', path: '/api/messages/forum' })).map((r) => r.status);
    expect(body).toBe(200);
    await expect.poll(async () => (await realm.socketEvents('message:delete')).length).toBe(1);
    await expect(view.locator('[data-testid^="post-card-"]')).toHaveCount(0);
    await expect(form.getByRole('button', { name: 'Post' })).toBeEnabled();
  });
});

test('a gallery forum has no view toggle, keeps archived posts apart, and draws no hostile cover', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm, 'gallery');
  const now = Math.floor(Date.now() / 1000);
  const thread = (id: string, name: string, extra: Record<string, unknown> = {}) => ({ id, channel_id: 'ideas', parent_message_id: null, name, created_by: 1, created_at: now - 100, archived: 0, last_message_at: null, ...extra });
  await realm.seed({ threads: [thread('p1', 'Open one', { cover_image: 'javascript:alert(1)' }), thread('p2', 'Old one', { archived: 1 })] });
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  const view = page.getByTestId('forum-view');
  await expect(view.getByTestId('forum-gallery').first()).toContainText('Open one');
  await expect(view.getByTestId('layout-toggle')).toHaveCount(0);
  await expect(view.getByTestId('post-card-p1').getByTestId('post-cover-placeholder')).toBeVisible();
  await expect(view.locator('img[src^="javascript"]')).toHaveCount(0);
  const archived = view.getByTestId('forum-archived');
  await expect(archived.locator('summary')).toHaveText('Archived (1)');
  await archived.locator('summary').click();
  await expect(archived).toContainText('Old one');
  expect((await realm.requests({ method: 'GET', path: '/api/threads/forum' })).map((r) => r.query)).toEqual([{ channelId: 'ideas', archived: '1' }]);
});
