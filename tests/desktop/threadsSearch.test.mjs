// Search and threads inside the program: Ctrl+F opens the search, a query
// finds an older message and the jump brings it into view; a reply typed into
// a thread's panel reaches the realm in that thread.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServiceClient } from '../service/client.mjs';
import { launchWithService, waitFor } from './harness.mjs';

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

  const token = await control.token({ username: 'bob' });
  const session = { token, serverUrl: realm, user: { id: 2, username: 'bob', accountType: 'local', permissions: 0, role: 'member', isOwner: false } };
  await waitFor(() => app.exec(`return document.readyState === 'complete'`), { what: 'page' });
  await app.exec(`localStorage.setItem('vantoria_session', arguments[0]); location.reload(); return true;`, JSON.stringify(session));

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
