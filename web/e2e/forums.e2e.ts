import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal, realmMessage } from './layoutSession';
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
  await expect(archived.getByRole('button', { name: /^Archived \(/ })).toHaveText('Archived (1)');
  await archived.getByRole('button', { name: /^Archived \(/ }).click();
  await expect(archived).toContainText('Old one');
  expect((await realm.requests({ method: 'GET', path: '/api/threads/forum' })).map((r) => r.query)).toEqual([{ channelId: 'ideas', archived: '1' }]);
});

const postThread = (id: string, name: string, extra: Record<string, unknown> = {}) => {
  const now = Math.floor(Date.now() / 1000);
  return { id, channel_id: 'ideas', parent_message_id: null, name, created_by: 1, created_at: now - 100, archived: 0, last_message_at: null, ...extra };
};

test('moderators see "Get Started" until dismissed, and archive, unarchive and delete posts with a refetch after each', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm);
  await openAsLocal(page, realm, 'owner');
  await openForum(page);
  const view = page.getByTestId('forum-view');
  const start = view.getByTestId('forum-get-started');
  await expect(start).toContainText('Only moderators can see this');
  await expect(start).toContainText('Configure who can post and reply in this forum.');
  await start.getByText('Make the first post!').click();
  await expect(view.getByTestId('new-post-form')).toBeVisible();
  await view.getByTestId('new-post-form').getByRole('button', { name: 'Cancel' }).click();
  await start.getByRole('button', { name: 'Dismiss' }).click();
  await expect(start).toHaveCount(0);
  await expect(view.getByTestId('forum-empty')).toContainText('Be the first to start the conversation!');

  // posts made elsewhere come with the next list
  await realm.seed({ threads: [postThread('p1', 'Tents'), postThread('p2', 'Lamps')] });
  await page.getByTestId('channel-row-general').getByRole('button').first().click();
  await openForum(page);
  const card = view.getByTestId('post-card-p1');
  const lists = () => realm.requests({ method: 'GET', path: '/api/threads/forum' }).then((r) => r.length);
  let before = await lists();
  await card.getByRole('button', { name: 'Archive' }).click();
  const archived = view.getByTestId('forum-archived');
  await expect(archived.getByRole('button', { name: /^Archived \(/ })).toHaveText('Archived (1)');
  await expect.poll(lists).toBe(before + 1);
  await archived.getByRole('button', { name: /^Archived \(/ }).click();
  await expect(archived.getByTestId('post-card-p1')).toContainText('Archived');

  before = await lists();
  await archived.getByTestId('post-card-p1').getByRole('button', { name: 'Unarchive' }).click();
  await expect(view.getByTestId('forum-archived')).toHaveCount(0);
  await expect.poll(lists).toBe(before + 1);

  await view.getByTestId('post-card-p2').getByRole('button', { name: 'Delete' }).click();
  await expect(view.getByTestId('post-card-p2')).toHaveCount(0);
  await expect(view.getByTestId('post-card-p1')).toBeVisible();
  const asked = (await realm.requests()).filter((r) => r.path.startsWith('/api/threads/p')).map((r) => `${r.method} ${r.path}`);
  expect(asked).toEqual(['POST /api/threads/p1/archive', 'POST /api/threads/p1/unarchive', 'DELETE /api/threads/p2']);
  // the card's buttons do not open the post
  await expect(page.getByTestId('post-view')).toHaveCount(0);
});

test('a member without moderation rights gets no "Get Started" and no card buttons', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm);
  await realm.seed({ threads: [postThread('p1', 'Tents')] });
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  const card = page.getByTestId('post-card-p1');
  await expect(card).toBeVisible();
  await expect(card.getByRole('button', { name: 'Archive' })).toHaveCount(0);
  await expect(card.getByRole('button', { name: 'Delete' })).toHaveCount(0);
  await realm.seed({ threads: [] });
  await page.getByTestId('channel-row-general').getByRole('button').first().click();
  await openForum(page);
  await expect(page.getByTestId('forum-empty')).toBeVisible();
  await expect(page.getByTestId('forum-get-started')).toHaveCount(0);
});

test('a cover is taken from a dropped image file only', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm);
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  await page.getByRole('button', { name: 'New Post' }).click();
  const well = page.getByTestId('cover-well');
  const image = await png(realm);
  const drop = async (name: string, type: string, bytes: number[]) => {
    const data = await page.evaluateHandle(([n, t, b]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(b)], n, { type: t }));
      return dt;
    }, [name, type, bytes] as const);
    await well.dispatchEvent('drop', { dataTransfer: data });
  };
  await drop('notes.txt', 'text/plain', [104, 105]);
  await expect(well).toContainText('Add cover image');
  await drop('cover.png', 'image/png', [...image]);
  await expect(well.getByRole('img', { name: 'Cover' })).toHaveAttribute('src', /^blob:/);
  await well.getByRole('button', { name: 'Remove image' }).click();
  await expect(well).toContainText('Add cover image');
});

test('a post read without the right to reply: its image strip opens the viewer, and reactions still open the picker', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      // bob (2) may view, read and react, not send in posts
      { id: 'ideas', name: 'ideas', type: 'forum', position: 1, effectiveByUser: { 2: 1 + 2 + 1024 } },
    ],
    messages: {
      ideas: [
        realmMessage('body1', 'Three pictures and a file', {
          channel_id: 'ideas',
          attachments: [
            { url: '/uploads/a.png', mime: 'image/png', name: 'a.png' },
            { url: '/uploads/b.png', mime: 'image/png', name: 'b.png' },
            { url: '/uploads/c.png', mime: 'image/png', name: 'c.png' },
            { url: '/uploads/notes.pdf', mime: 'application/pdf' },
          ],
        }),
      ],
    },
    threads: [postThread('p1', 'Pictures', { parent_message_id: 'body1' })],
  });
  await realm.control('POST', 'thread-messages', { threadId: 'p1', count: 2 });
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  await page.getByTestId('post-card-p1').click();
  const postView = page.getByTestId('post-view');
  await expect(postView.getByTestId('reply-count')).toHaveText('2 replies');
  await expect(postView.getByTestId('rich-text-input')).toHaveCount(0);

  // the strip: images by name, the file by its last path segment
  const strip = postView.getByTestId('post-attachments');
  await expect(strip.getByRole('link', { name: 'notes.pdf' })).toHaveAttribute('href', `${realm.url}/uploads/notes.pdf`);
  await strip.getByRole('button', { name: 'View a.png' }).click();
  const viewer = page.getByRole('dialog', { name: 'Image viewer' });
  const shown = viewer.locator('img');
  await expect(shown).toHaveAttribute('alt', 'a.png');
  await viewer.getByRole('button', { name: 'Next' }).click();
  await expect(shown).toHaveAttribute('alt', 'b.png');
  await viewer.getByRole('button', { name: 'Previous' }).click();
  await viewer.getByRole('button', { name: 'Previous' }).click();
  await expect(shown).toHaveAttribute('alt', 'c.png');
  // Escape closes the viewer and stays in the post
  await page.keyboard.press('Escape');
  await expect(viewer).toHaveCount(0);
  await expect(postView).toBeVisible();

  const reply = postView.getByTestId('thread-messages').locator('[id^="msg-"]').first();
  const replyId = (await reply.getAttribute('id'))!.replace('msg-', '');
  // the pointer rests where the viewer was: come to the row afresh
  await page.mouse.move(0, 0);
  await reply.hover();
  await reply.getByTitle('Add reaction').click();
  const picker = postView.getByTestId('expression-picker');
  await picker.getByRole('button', { name: 'Default' }).click();
  await picker.getByPlaceholder('Search emojis...').fill('grinning face');
  await picker.getByTitle('😀 • People').click();
  await expect(picker).toHaveCount(0);
  await expect.poll(async () => (await realm.socketEvents('message:react')).map((e) => e.payload)).toEqual([expect.objectContaining({ messageId: replyId, emoji: '😀' })]);
});

test('a forum of 400 posts draws only a window of cards, reaches its last post by scrolling, and finds any post by search', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm);
  const now = Math.floor(Date.now() / 1000);
  // p0 is the newest; the last five are archived
  await realm.seed({ threads: Array.from({ length: 400 }, (_, i) => postThread(`p${i}`, `Post number ${i}`, { created_at: now - 1000 - i * 10, archived: i >= 395 ? 1 : 0 })) });
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  const view = page.getByTestId('forum-view');
  const cards = view.locator('[data-testid^="post-card-"]');
  await expect(view.getByTestId('post-card-p0')).toBeVisible();
  expect(await cards.count()).toBeLessThan(60);

  const scroller = view.getByTestId('forum-scroller');
  await expect.poll(async () => {
    await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    return view.getByTestId('post-card-p394').isVisible();
  }).toBe(true);
  await view.getByRole('button', { name: 'Archived (5)' }).click();
  await expect.poll(async () => {
    await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    return view.getByTestId('post-card-p399').isVisible();
  }).toBe(true);
  expect(await cards.count()).toBeLessThan(60);

  await view.getByPlaceholder('Search or create a post...').fill('number 250');
  await expect(cards).toHaveCount(1);
  await expect(view.getByTestId('post-card-p250')).toBeVisible();
});

test('under a long post body its replies stay in view, and none are denied while they load', async ({ page, service }) => {
  const realm = service.realms[0];
  await forum(realm);
  const body = Array.from({ length: 120 }, (_, i) => `line ${i + 1} of a long post`).join('\n');
  await realm.seed({ messages: { ideas: [realmMessage('body1', body, { channel_id: 'ideas' })] }, threads: [postThread('p1', 'Long read', { parent_message_id: 'body1' })] });
  await realm.control('POST', 'thread-messages', { threadId: 'p1', count: 3 });
  await openAsLocal(page, realm, 'bob');
  await openForum(page);
  // while the replies are on their way, "No replies yet." is not claimed
  await realm.fault({ method: 'GET', path: '/api/threads/p1/messages', delayMs: 2000, times: 1 });
  await page.getByTestId('post-card-p1').click();
  const postView = page.getByTestId('post-view');
  await expect(postView.getByTestId('reply-count')).toHaveText('3 replies');
  expect(await postView.getByText('No replies yet.').count()).toBe(0);
  await expect(postView.getByTestId('thread-messages').getByText('reply 3')).toBeInViewport();
});
