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
