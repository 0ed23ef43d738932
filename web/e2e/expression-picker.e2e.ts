import { expect, test } from './fixtures';
import { ALICE, openAsLocal, realmMessage, seedGeneral } from './layoutSession';
import { fieldValue } from './richText';

// The expression picker: "Add reaction" on a message opens it for a reaction
// that goes to the realm and stays after a reload; the composer's button
// puts emoji and realm emotes into the field, and the sent message draws
// both; the key binding toggles it on a tab.

test('"Add reaction" opens the picker for a reaction; a searched emoji becomes a chip that the realm keeps', async ({ page, service }) => {
  const realm = service.realms[0];
  await seedGeneral(realm, [realmMessage('m1', 'react to me')]);
  await openAsLocal(page, realm, 'owner');
  const row = page.locator('#msg-m1');
  const picker = page.getByTestId('expression-picker');

  await row.hover();
  await row.getByTitle('Add reaction').click();
  await expect(picker).toBeVisible();
  await expect(picker.getByRole('tab', { name: 'Emojis' })).toHaveAttribute('aria-selected', 'true');
  await picker.getByRole('button', { name: 'Default' }).click();
  await expect(picker.getByRole('tab', { name: 'People' })).toHaveAttribute('aria-selected', 'true');

  const search = picker.getByPlaceholder('Search emojis...');
  await search.fill('zzzzqq');
  await expect(picker).toContainText('No matching default emojis.');
  await search.fill('red heart');
  await expect(picker).toContainText('Default Emoji Results');
  await expect(picker.getByTitle('❤️ • Symbols')).toBeVisible();
  await search.fill('grinning face');
  await picker.getByTitle('😀 • People').click();
  await expect(picker).toHaveCount(0);

  const chip = row.getByTitle('Toggle reaction');
  await expect(chip).toHaveCount(1);
  await expect(chip).toContainText('😀');
  await expect(chip).toContainText('1');
  const reacts = await realm.socketEvents('message:react');
  expect(reacts.map((e) => e.payload)).toEqual([expect.objectContaining({ messageId: 'm1', emoji: '😀' })]);

  await page.reload();
  const again = page.locator('#msg-m1').getByTitle('Toggle reaction');
  await expect(again).toContainText('😀');
  await expect(again).toContainText('1');
  await expect(again).toHaveAttribute('aria-pressed', 'true');
});

test('the picker button inserts a realm emote and an emoji into the field, and the message draws both', async ({ page, service }) => {
  const realm = service.realms[0];
  await openAsLocal(page, realm, 'bob');
  const field = page.getByPlaceholder('Send a message...');
  const picker = page.getByTestId('expression-picker');
  const button = page.getByRole('button', { name: 'Open emoji/sticker picker' });

  await field.pressSequentially('hi ');
  await button.click();
  // the current realm is selected first
  await expect(picker.getByText('Server Emotes')).toBeVisible();
  const wave = picker.getByRole('button', { name: 'wave' });
  await expect(wave.locator('img')).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);
  await wave.click();
  await expect(picker).toHaveCount(0);
  await expect(field.locator('img[data-token=":wave:"]')).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);

  await button.click();
  await picker.getByRole('button', { name: 'Default' }).click();
  await picker.getByRole('button', { name: '😀' }).click();
  // an emoji leaves the picker open; a press outside closes it
  await expect(picker).toBeVisible();
  await page.getByTestId('channel-title').click();
  await expect(picker).toHaveCount(0);
  expect(await fieldValue(field)).toBe('hi :wave:😀');

  await field.press('End');
  await field.press('Enter');
  await expect.poll(async () => (await realm.socketEvents('message:send')).length).toBe(1);
  const [sent] = (await realm.socketEvents('message:send')).map((e) => e.payload as { content: string });
  expect(sent.content).toBe('hi :wave:😀');
  const content = page.getByTestId('message-row').getByTestId('message-content');
  await expect(content).toContainText('😀');
  const drawn = content.locator('img[alt=":wave:"]');
  await expect(drawn).toHaveAttribute('src', `${realm.url}/uploads/expressions/wave.png`);
  await expect(drawn).toBeVisible();
});

test('the key binding toggles the picker on a tab; realm stickers show with their names', async ({ page, service }) => {
  const realm = service.realms[0];
  await realm.control('POST', 'expressions', {
    manifest: { emotes: [{ id: 'e1', name: 'wave', file_url: '/uploads/expressions/wave.png' }], stickers: [{ id: 's1', name: 'bigwave', file_url: '/uploads/expressions/wave.png' }] },
  });
  await openAsLocal(page, realm, 'bob');
  // the signed-in layout loads as its own chunk: the composer's picker listens once its button is drawn
  await page.getByRole('button', { name: 'Open emoji/sticker picker' }).waitFor();
  const picker = page.getByTestId('expression-picker');
  const toggle = (tab?: string) =>
    page.evaluate((t) => window.dispatchEvent(new CustomEvent('vantoria:keybind:message-input', { detail: { action: 'togglePicker', tab: t } })), tab);

  await toggle('stickers');
  await expect(picker.getByRole('tab', { name: 'Stickers' })).toHaveAttribute('aria-selected', 'true');
  await expect(picker.getByText('Server Stickers')).toBeVisible();
  await picker.getByPlaceholder('Search emojis...').fill('BIG');
  await expect(picker.getByRole('button', { name: 'bigwave' })).toContainText('bigwave');
  await picker.getByRole('button', { name: 'Default' }).click();
  await expect(picker).toContainText('Default stickers are not available.');

  // another tab switches, the same tab closes
  await toggle('emojis');
  await expect(picker.getByRole('tab', { name: 'Emojis' })).toHaveAttribute('aria-selected', 'true');
  await toggle('emojis');
  await expect(picker).toHaveCount(0);

  await page.getByRole('button', { name: 'Open emoji/sticker picker' }).click();
  await picker.getByRole('tab', { name: 'Stickers' }).click();
  await picker.getByTestId('picker-source').first().click();
  await picker.getByRole('button', { name: 'bigwave' }).click();
  const field = page.getByPlaceholder('Send a message...');
  expect(await fieldValue(field)).toBe(':sticker:bigwave:');
});

test('a central account without outside rights sees Personal (closed on both tabs), the current realm and Default', async ({ page, service }) => {
  const central = await service.central.token({ username: ALICE.username });
  const member = async (i: number) => {
    const r = await fetch(`${service.realms[i].url}/api/auth/central`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ token: central }) });
    return ((await r.json()) as { token: string }).token;
  };
  for (const [i, name] of ['Realm A', 'Realm B'].entries()) await service.realms[i].seed({ info: { name } });
  const entries = [
    { url: service.realms[0].url, name: 'Realm A', token: await member(0), info: { name: 'Realm A' } },
    { url: service.realms[1].url, name: 'Realm B', token: await member(1), info: { name: 'Realm B' } },
  ];
  await page.addInitScript(
    ({ token, user, syncKey, servers }) => {
      if (sessionStorage.getItem('e2e-seeded')) return;
      sessionStorage.setItem('e2e-seeded', '1');
      localStorage.setItem('vantoria_session', JSON.stringify({ token, user, syncKey }));
      localStorage.setItem('vantoria_servers', servers);
    },
    { token: central, user: { id: ALICE.id, username: ALICE.username, accountType: 'central' }, syncKey: ALICE.syncKey, servers: JSON.stringify(entries) },
  );
  await page.goto('/');
  await page.getByTestId('realm-rail').getByRole('button', { name: 'Realm A', exact: true }).click();
  await page.getByRole('button', { name: 'Open emoji/sticker picker' }).click();
  const picker = page.getByTestId('expression-picker');
  const sources = picker.getByTestId('picker-source');
  await expect(sources).toHaveCount(3);
  expect(await sources.evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')))).toEqual(['Personal', 'Realm A', 'Default']);
  const personal = picker.getByRole('button', { name: 'Personal' });
  for (const tab of ['Emojis', 'Stickers']) {
    await picker.getByRole('tab', { name: tab }).click();
    await expect(personal).toBeDisabled();
    await expect(personal).toHaveAttribute('title', 'External expressions are not allowed for this tab');
  }
  // the current realm is selected and its expressions are open to use
  await expect(picker.getByRole('button', { name: 'Realm A' })).toHaveAttribute('aria-pressed', 'true');
  await picker.getByRole('tab', { name: 'Emojis' }).click();
  await expect(picker.getByRole('button', { name: 'wave' })).toBeEnabled();
  // the personal set is read on opening
  await expect.poll(async () => (await service.central.requests({ method: 'GET', path: '/api/profile/personal-expressions/manifest' })).length).toBeGreaterThan(0);
});

test.describe('a realm manifest that fails', () => {
  test.use({ allowedConsoleErrors: [[/Failed to load resource: the server responded with a status of 5\d\d/], { scope: 'test' }] });

  test('shows the reply error with "Retry", which loads it again', async ({ page, service }) => {
    const realm = service.realms[0];
    await openAsLocal(page, realm, 'bob');
    // the composer's own read (for completion) is done before the fault is set
    await expect.poll(async () => (await realm.requests({ method: 'GET', path: '/api/expressions/manifest' })).length).toBeGreaterThan(0);
    await realm.fault({ method: 'GET', path: '/api/expressions/manifest', status: 500, body: { error: 'Expressions are resting' }, times: 1 });
    await page.getByRole('button', { name: 'Open emoji/sticker picker' }).click();
    const picker = page.getByTestId('expression-picker');
    await expect(picker.getByRole('alert')).toHaveText('Expressions are resting');
    await picker.getByRole('button', { name: 'Retry' }).click();
    await expect(picker.getByRole('button', { name: 'wave' })).toBeVisible();
  });
});
