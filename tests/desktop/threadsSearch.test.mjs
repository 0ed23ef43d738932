// Search, threads and forums inside the program: Ctrl+F opens the search, a
// query finds an older message and the jump brings it into view; a reply typed
// into a thread's panel reaches the realm in that thread; a date typed into
// the search filters bounds the search by local days; a forum post's cover is
// chosen through the file field.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor, openAsLocal } from './harness.mjs';

test('Ctrl+F, a query and its jump; a reply typed into a thread', async (t) => {
  const { service, app } = await launchWithService(t);
  const realm = service.urls.realms[0];

  const control = new ServiceClient(realm);
  const contents = Array.from({ length: 150 }, (_, i) => (i === 10 ? 'the far target' : `line ${i + 1}`));
  const { ids } = await control.messages({ channelId: 'general', count: 150, startAt: Math.floor(Date.now() / 1000) - 10_000, contents });
  const ownerToken = await control.token({ username: 'owner' });
  const made = await fetch(`${realm}/api/threads`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${ownerToken}` },
    body: JSON.stringify({ channelId: 'general', messageId: ids.at(-1), name: 'Side talk' }),
  });
  const thread = await made.json();

  await openAsLocal(app, realm, 'bob');

  const field = await waitFor(() => app.find("//*[@contenteditable='true' and @aria-label='Send a message...']"), { what: 'composer field' });
  await waitFor(() => app.find("//*[@data-testid='message-content' and normalize-space(.)='line 150']"), { what: 'newest message' });
  await waitFor(async () => {
    await app.click(field);
    return true;
  }, { what: 'clickable field' });

  // Ctrl+F (the key binding) opens the search with its box focused
  await app.type(field, '\uE009f\uE000');
  const box = await waitFor(() => app.find("//input[@aria-label='Search messages']"), { what: 'search box' });
  await waitFor(() => app.exec(`return document.activeElement?.getAttribute('aria-label') === 'Search messages'`), { what: 'focused search box' });
  await app.type(box, 'far target');
  const result = await waitFor(() => app.find(`//*[@data-testid='search-result-${ids[10]}']`), { what: 'search result' });
  await app.click(result);
  const inView = `const el = document.getElementById('msg-${ids[10]}'); if (!el) return false; const r = el.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight && el.className.includes('bg-accent/10');`;
  await waitFor(() => app.exec(inView), { what: 'the target highlighted in view' });
  const searched = (await control.requests({ method: 'GET', path: '/api/messages/general/search' })).map((r) => r.query.q);
  assert.deepEqual(searched, ['far target']);

  // the thread from the sidebar; a reply typed into its own composer
  await app.click(await app.find("//input[@aria-label='Search messages']/..//button[@aria-label='Close (Escape)']"));
  await app.click(await waitFor(() => app.find(`//*[@data-testid='thread-row-${thread.id}']`), { what: 'thread row' }));
  const threadField = await waitFor(() => app.find("//*[@data-testid='thread-panel']//*[@contenteditable='true']"), { what: 'thread composer' });
  await app.click(threadField);
  await app.type(threadField, 'typed in the thread\uE007');
  await waitFor(() => app.find("//*[@data-testid='thread-panel']//*[@data-testid='message-content' and contains(., 'typed in the thread')]"), { what: 'reply in the panel' });
  const sends = (await control.socketEvents('message:send')).map((e) => e.payload);
  assert.deepEqual(sends.map((p) => [p.threadId, p.content]), [[thread.id, 'typed in the thread']]);
  const inChannel = `return [...document.querySelectorAll('[data-testid="message-list"] [data-testid="message-content"]')].some((e) => e.textContent.includes('typed in the thread'))`;
  assert.equal(await app.exec(inChannel), false);
});

test('a date typed into the search filters bounds the search; a forum cover is chosen through the file field', async (t) => {
  const { service, app } = await launchWithService(t);
  const realm = service.urls.realms[0];
  const control = new ServiceClient(realm);
  await control.seed({
    channels: [
      { id: 'general', name: 'general', type: 'text', position: 0 },
      { id: 'ideas', name: 'ideas', type: 'forum', position: 1 },
    ],
  });
  await control.messages({ channelId: 'general', count: 3, startAt: Math.floor(Date.now() / 1000) - 1000 });
  const dir = mkdtempSync(join(tmpdir(), 'vantoria-cover-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const cover = join(dir, 'cover.png');
  writeFileSync(cover, Buffer.from(await (await fetch(`${realm}/uploads/image.png`)).arrayBuffer()));

  const token = await control.token({ username: 'bob' });
  const session = { token, serverUrl: realm, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(`localStorage.setItem('vantoria_session', arguments[0]); location.reload(); return true;`, JSON.stringify(session));
  await waitFor(() => app.find("//*[@data-testid='message-content' and normalize-space(.)='message 3']"), { what: 'newest message' });
  // a click lands once nothing lies over its target (the splash fades out after the first page)
  const press = (xpath, what) =>
    waitFor(async () => {
      await app.click(await app.find(xpath));
      return true;
    }, { what });

  // "On" a day typed into the date field: from that local midnight to the next
  await press("//button[@aria-label='Search messages']", 'search button');
  await press("//button[@aria-label='Advanced filters']", 'filters button');
  await press("//button[normalize-space(.)='Add date']", 'Add date');
  await app.exec(`const s = document.querySelector('select[aria-label="Date operator"]'); s.value = 'on'; s.dispatchEvent(new Event('change', { bubbles: true })); return true;`);
  const dateField = await app.find("//input[@aria-label='Date']");
  const kind = await app.exec(`return document.querySelector('input[aria-label="Date"]').type`);
  // the engine draws its own date control: month, day and year typed as a person types them (an English locale)
  await app.type(dateField, kind === 'date' ? '3/8/2026' : '\uE009a\uE000\uE0172026-03-08');
  await waitFor(() => app.exec(`return document.querySelector('input[aria-label="Date"]').value === '2026-03-08'`), { what: 'the typed date' });
  await press("//button[normalize-space(.)='Apply Filters']", 'Apply Filters');
  await waitFor(() => app.find("//*[@data-testid='search-chip' and contains(., 'on: 2026-03-08')]"), { what: 'the date chip' });
  const asked = await waitFor(async () => (await control.requests({ method: 'GET', path: '/api/messages/general/search' })).at(-1), { what: 'the search' });
  const day = (d) => String(new Date(2026, 2, d).getTime() / 1000);
  assert.deepEqual([asked.query.date_after, asked.query.date_before], [day(8), day(9)]);
  await press("//button[@aria-label='Close (Escape)']", 'closing the search');

  // a cover chosen through the form's file field is uploaded and becomes the card's cover
  await press("//*[@data-testid='channel-row-ideas']//button", 'forum row');
  await press("//button[normalize-space(.)='New Post']", 'New Post');
  await app.type(await waitFor(() => app.find("//input[@data-testid='cover-input']"), { what: 'cover field' }), cover);
  await waitFor(() => app.exec(`return document.querySelector('img[alt="Cover"]')?.src.startsWith('blob:') === true`), { what: 'the cover preview' });
  await app.type(await app.find("//input[@aria-label='Title']"), 'With a cover');
  await app.type(await app.find("//textarea[@aria-label='Message']"), 'Body text');
  await press("//button[normalize-space(.)='Post']", 'Post');
  await waitFor(() => app.exec(`return /\\/uploads\\//.test(document.querySelector('[data-testid^="post-card-"] [data-testid="post-cover"]')?.src ?? '')`), { what: 'the card with its cover' });
  const made = (await control.requests()).filter((r) => r.method === 'POST' && ['/api/uploads/chat', '/api/messages/forum', '/api/threads'].includes(r.path));
  assert.deepEqual(made.map((r) => r.path), ['/api/uploads/chat', '/api/messages/forum', '/api/threads']);
  assert.match(made[2].body.coverImage, /^\/uploads\//);
});
