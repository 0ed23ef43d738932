import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { openAsLocal } from './layoutSession';
import type { ServiceServer } from './service';

// Bot commands in the composer: "/" completes the realm's commands, sending
// "/name args" invokes the bot over the realm socket instead of posting, the
// bot's answer shows as a line that can be dismissed, and a "/" word that
// names no command is an ordinary message.

interface Invocation {
  userId: number;
  payload: { botId: string; command: string; channelId: string; threadId: string | null; options: Record<string, string> };
  ack: { status: string };
}

const interactions = (realm: ServiceServer) => realm.control<Invocation[]>('GET', 'interactions');
const answerInvocations = (realm: ServiceServer, ack: Record<string, unknown> | null) => realm.control('POST', 'interaction-ack', { ack });

const fieldOf = (page: Page) => page.getByRole('textbox', { name: 'Send a message...' });
const fieldText = (page: Page) => fieldOf(page).evaluate((el) => (el instanceof HTMLTextAreaElement ? el.value : (el.textContent ?? '')));

test('"/pi" offers "/ping" under Commands; picking and sending invokes the bot with the first option and posts nothing', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const field = fieldOf(page);
  await field.click();
  await field.pressSequentially('/pi');

  const list = page.getByTestId('completion-list');
  await expect(list.getByText('Commands', { exact: true })).toBeVisible();
  const options = list.getByRole('option');
  await expect(options).toHaveCount(1);
  await expect(options.first()).toContainText('/ping');
  await expect(options.first()).toContainText('[target]');
  await expect(options.first()).toContainText('Pinger');

  await field.press('Enter');
  await expect.poll(() => fieldText(page)).toBe('/ping ');
  await expect(list).toHaveCount(0);
  await field.pressSequentially('x');
  await field.press('Enter');

  await expect.poll(async () => (await interactions(realm)).length).toBe(1);
  const [call] = await interactions(realm);
  expect(call.payload).toEqual({ botId: 'bot-pinger', command: 'ping', channelId: 'general', threadId: null, options: { target: 'x' } });
  expect(call.ack.status).toBe('ok');
  await expect.poll(() => fieldText(page)).toBe('');
  await expect(page.getByTestId('command-error')).toHaveCount(0);
  expect(await realm.socketEvents('message:send')).toEqual([]);
});

test('an offline bot\'s answer shows as a line that can be dismissed; a consent request opens the consent dialog', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  await answerInvocations(realm, { status: 'bot_offline' });
  const field = fieldOf(page);
  await field.click();
  await field.pressSequentially('/ping x');
  await field.press('Enter');

  const line = page.getByTestId('command-error');
  await expect(line).toContainText('Pinger is offline right now.');
  await line.getByRole('button', { name: 'Dismiss' }).click();
  await expect(line).toHaveCount(0);

  await answerInvocations(realm, { status: 'consent_required', bot: { username: 'pinger', displayName: 'Pinger', avatar: null }, requestedScopes: ['interactions'] });
  await field.pressSequentially('/ping');
  await field.press('Escape');
  await field.press('Enter');
  await expect(page.getByRole('dialog', { name: 'Authorize Bot' })).toBeVisible();
  await expect(line).toHaveCount(0);
  expect((await interactions(realm)).map((i) => [i.payload.options, i.ack.status])).toEqual([
    [{ target: 'x' }, 'bot_offline'],
    [{}, 'consent_required'],
  ]);
});

test('a "/" word that names no command is sent as a message; a changed command list is fetched again', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const field = fieldOf(page);
  await field.click();
  await field.pressSequentially('/nosuch hi');
  await field.press('Enter');

  await expect(page.getByTestId('message-row').getByTestId('message-content')).toHaveText('/nosuch hi');
  const sent = (await realm.socketEvents('message:send')).map((e) => (e.payload as { content: string }).content);
  expect(sent).toEqual(['/nosuch hi']);
  expect(await interactions(realm)).toEqual([]);

  const fetches = async () => (await realm.requests({ method: 'GET', path: '/api/bots/commands' })).length;
  const before = await fetches();
  expect(before).toBeGreaterThan(0);
  await realm.emit('bots:commands_updated');
  await expect.poll(fetches).toBe(before + 1);
});

const CONSENT_ASK = { status: 'consent_required', bot: { username: 'pinger', displayName: 'Pinger', avatar: null }, requestedScopes: ['interactions', 'profile'] };

test('consent: "Allow" saves the checked scopes with "Use commands" fixed on and invokes once more; "Deny" saves all off and invokes nothing', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  const field = fieldOf(page);
  const ask = async () => {
    await field.click();
    await field.pressSequentially('/ping x');
    await field.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Authorize Bot' });
    await expect(dialog).toContainText('wants permission to interact with you');
    await expect(dialog).toContainText('BOT');
    return dialog;
  };

  await answerInvocations(realm, CONSENT_ASK);
  let dialog = await ask();
  await expect(dialog.getByRole('checkbox', { name: /Use commands/ })).toBeChecked();
  await expect(dialog.getByRole('checkbox', { name: /Use commands/ })).toBeDisabled();
  await expect(dialog.getByRole('checkbox', { name: /Read your profile/ })).toBeChecked();
  await dialog.getByRole('checkbox', { name: /Read your profile/ }).uncheck();
  await dialog.getByRole('button', { name: 'Deny' }).click();
  await expect(dialog).toHaveCount(0);
  const consents = () => realm.control<Record<string, Record<string, unknown>>>('GET', 'bot-consents');
  await expect.poll(async () => Object.values(await consents())[0]?.['bot-pinger']).toEqual({ decision: 'denied', scopes: { interactions: false, profile: false } });
  // a denial asks nothing again
  expect((await interactions(realm)).length).toBe(1);

  dialog = await ask();
  await dialog.getByRole('checkbox', { name: /Read your profile/ }).uncheck();
  await dialog.getByRole('button', { name: 'Allow' }).click();
  await expect(dialog).toHaveCount(0);
  await expect.poll(async () => (await interactions(realm)).map((i) => i.ack.status)).toEqual(['consent_required', 'consent_required', 'ok']);
  expect(Object.values(await consents())[0]?.['bot-pinger']).toEqual({ decision: 'allowed', scopes: { interactions: true, profile: false } });
  expect((await interactions(realm))[2].payload).toEqual({ botId: 'bot-pinger', command: 'ping', channelId: 'general', threadId: null, options: { target: 'x' } });
});

test.describe('with a failing realm', () => {
  test.use({ allowedConsoleErrors: [/Failed to load resource: the server responded with a status of 500/] });
  test('a failed consent save keeps the dialog with the realm\'s text and invokes nothing', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  await answerInvocations(realm, CONSENT_ASK);
  await realm.fault({ method: 'PUT', path: '/api/bots/bot-pinger/consent', status: 500, body: {}, times: 1 });
  const field = fieldOf(page);
  await field.click();
  await field.pressSequentially('/ping');
  await field.press('Escape');
  await field.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Authorize Bot' });
  await dialog.getByRole('button', { name: 'Allow' }).click();
  await expect(dialog.getByText('Failed to save your choice')).toBeVisible();
  expect((await interactions(realm)).length).toBe(1);
  });
});

test('an ephemeral reply shows above its channel\'s composer only, its content as text; dismissing removes it', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm);
  await expect(fieldOf(page)).toBeVisible();
  // the realm socket is connected (it joins the open channel first)
  await expect.poll(async () => (await realm.socketEvents('channel:join')).length).toBeGreaterThan(0);
  const payload = { channelId: 'general', username: 'pinger', displayName: 'Pinger', avatar: null, content: 'pong <img src=x onerror="window.__pwned=1">', interaction: { command: 'ping' } };
  await realm.emit('bot:ephemeral', payload);
  await realm.emit('bot:ephemeral', { ...payload, channelId: 'elsewhere', content: 'not here' });
  const reply = page.getByTestId('ephemeral-reply');
  await expect(reply).toHaveCount(1);
  await expect(reply).toContainText('Pinger');
  await expect(reply).toContainText('BOT');
  await expect(reply).toContainText('/ping');
  await expect(reply).toContainText('Only you can see this');
  await expect(reply).toContainText('pong <img src=x');
  expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
  await reply.getByRole('button', { name: 'Dismiss' }).click();
  await expect(reply).toHaveCount(0);
});

test('Bot DMs: "99+" in the channel list; an incoming message for a closed conversation moves it up; replies; a failed reply; a channel click closes the panel', async ({ page, service }) => {
  const realm = service.realms[0];
  const conv = (botId: string, username: string, unread: number, lastMessageAt: number) => ({ botId, botUserId: `u-${botId}`, username, displayName: null, avatar: null, unread, lastMessageAt });
  await realm.control('POST', 'bot-dms', {
    userId: 2,
    conversations: [conv('bot-a', 'alpha', 100, 20), conv('bot-b', 'beta', 0, 10)],
    messages: { 'bot-b': [{ id: 'b1', botId: 'bot-b', sender: 'bot-b', content: 'hello **there**', created_at: 10 }] },
  });
  await openAsLocal(page, realm);
  await expect.poll(async () => (await realm.socketEvents('channel:join')).length).toBeGreaterThan(0);
  const entry = page.getByTestId('bot-dms-entry');
  await expect(entry.getByTestId('bot-dms-unread')).toHaveText('99+');
  await entry.click();
  const panel = page.getByTestId('bot-dms-panel');
  await panel.getByTestId('bot-dm-bot-b').click();
  await expect(panel.getByTestId('bot-dm-message')).toContainText('hello');
  await expect.poll(async () => (await realm.requests({ method: 'POST', path: '/api/bots/dms/bot-b/read' })).length).toBe(1);

  // a message for the closed conversation (and one from a bot never seen) goes on top with an unread
  await realm.emit('bot:dm', { id: 'a2', botId: 'bot-a', botUserId: 'u-bot-a', username: 'alpha', displayName: null, avatar: null, sender: 'bot-a', content: 'ping', created_at: 30 }, 2);
  await realm.emit('bot:dm', { id: 'n1', botId: 'bot-new', botUserId: 'u-new', username: 'newbie', displayName: 'Newbie', avatar: null, sender: 'bot-new', content: 'hi', created_at: 40 }, 2);
  const rows = panel.locator('[data-testid^="bot-dm-bot-"]');
  await expect(rows).toHaveText([/Newbie\s*1$/, /alpha\s*99\+$/, /beta$/]);
  // the open conversation takes its message without an unread
  await realm.emit('bot:dm', { id: 'b2', botId: 'bot-b', username: 'beta', sender: 'bot-b', content: 'more', created_at: 50 }, 2);
  await expect(panel.getByTestId('bot-dm-message')).toHaveCount(2);
  await expect(rows.first()).toHaveText(/^.?beta$/);

  const field = panel.getByRole('textbox', { name: 'Message @beta' });
  await field.fill('first line');
  await field.press('Shift+Enter');
  await field.pressSequentially('second');
  await field.press('Enter');
  await expect(panel.getByTestId('bot-dm-message')).toHaveCount(3);
  expect((await realm.control<Array<{ payload: unknown }>>('GET', 'bot-dm-replies')).map((r) => r.payload)).toEqual([{ botId: 'bot-b', content: 'first line\nsecond' }]);
  await expect(field).toHaveValue('');

  await realm.control('POST', 'bot-dms', { userId: 2, replyStatus: 'bot_disabled' });
  await field.fill('again');
  await field.press('Enter');
  await expect(panel.getByRole('alert')).toHaveText('Failed to send — the bot may be disabled.');
  await expect(field).toHaveValue('again');

  await page.getByTestId('channel-row-general').click();
  await expect(panel).toHaveCount(0);
  await expect(page.getByTestId('composer')).toBeVisible();
});
