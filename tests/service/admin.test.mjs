import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bearer, call, json, serviceForTests, waitFor } from './testing.mjs';

const { R } = await serviceForTests();
const tokenOf = async (username) => (await call(`${R}/__test/token`, json({ username }))).body.token;

test('realm settings: the owner reads and saves the whole record; read-only fields stay; members are refused', async () => {
  await call(`${R}/__test/seed`, json({ members: [{ username: 'rolemgr', permissions: 2 ** 41 }] }));
  const owner = await tokenOf('owner');
  const first = (await call(`${R}/api/admin/settings`, bearer(owner))).body;
  assert.equal(first.name, 'Test Realm');
  assert.equal(first.mediaRemoveLimits, false);
  assert.equal(first.theaterUploadHardMaxMb, 10240);

  const saved = await call(`${R}/api/admin/settings`, bearer(owner, json({ ...first, name: 'Renamed', maxPins: 60, mediaRemoveLimits: true }, 'PUT')));
  assert.equal(saved.status, 200);
  assert.equal(saved.body.name, 'Renamed');
  assert.equal(saved.body.maxPins, 60);
  assert.equal(saved.body.mediaRemoveLimits, false, 'read only');
  assert.equal((await call(`${R}/api/server`)).body.name, 'Renamed', 'the public info follows');
  assert.equal((await call(`${R}/api/admin/settings`, bearer(owner, json({ ...first, name: 'x' }, 'PUT')))).status, 400);

  assert.equal((await call(`${R}/api/admin/settings`, bearer(await tokenOf('bob')))).status, 403);
  assert.equal((await call(`${R}/api/admin/settings`, bearer(await tokenOf('rolemgr')))).status, 200, 'MANAGE_ROLES manages the realm');

  await call(`${R}/__test/admin-settings`, json({ mediaRemoveLimits: true }));
  assert.equal((await call(`${R}/api/admin/settings`, bearer(owner))).body.mediaRemoveLimits, true);
});

test('roles: list with defaults, create, category, PUT with mixed-case body merged, delete; the default role stays', async () => {
  const owner = await tokenOf('owner');
  const get = async (path) => (await call(`${R}${path}`, bearer(owner))).body;
  assert.deepEqual((await get('/api/admin/roles')).map((r) => r.name), ['@everyone']);
  const cat = (await call(`${R}/api/admin/role-categories`, bearer(owner, json({ name: 'Staff' })))).body;
  const created = (await call(`${R}/api/admin/roles`, bearer(owner, json({ name: 'Mod', color: '#99AAB5', permissions: 0, mentionable: false, hoist: false, categoryId: cat.id })))).body;
  assert.equal(created.category_id, cat.id);
  const put = await call(`${R}/api/admin/roles/${created.id}`, bearer(owner, json({ name: 'Mods', permissions: 2 ** 40, categoryId: null, style_type: 'glow', style_colors: null }, 'PUT')));
  assert.deepEqual([put.body.name, put.body.permissions, put.body.category_id, put.body.style_type], ['Mods', 2 ** 40, null, 'glow']);
  assert.equal((await call(`${R}/api/admin/roles/${created.id}`, bearer(owner, json({ permissions: 1.5 }, 'PUT')))).status, 400);
  assert.equal((await call(`${R}/api/admin/roles/1`, bearer(owner, { method: 'DELETE' }))).status, 400);
  assert.equal((await call(`${R}/api/admin/roles/${created.id}`, bearer(owner, { method: 'DELETE' }))).status, 200);
  assert.deepEqual((await get('/api/admin/roles')).map((r) => r.name), ['@everyone']);

  await call(`${R}/__test/admin-roles`, json({ memberRoles: { bob: [1] } }));
  const users = (await get('/api/admin/users')).users;
  assert.deepEqual(users.find((u) => u.username === 'bob').roleIds, [1]);
  assert.equal(Object.hasOwn(users.find((u) => u.username === 'owner'), 'roleIds'), false);
});

test('audit log: filters, cursor pages, a held page, and retention for the owner only', async () => {
  const owner = await tokenOf('owner');
  const entries = Array.from({ length: 60 }, (_, i) => ({ id: 100 - i, actor_id: i % 2 ? 1 : null, action_type: i % 3 ? 'MEMBER_KICK' : 'ROLE_CREATE', created_at: 1_700_000_000 - i, details: null }));
  await call(`${R}/__test/audit-log`, json({ entries }));
  const page = async (query) => (await call(`${R}/api/moderation/audit-log?${query}`, bearer(owner))).body;
  const first = await page('limit=50');
  assert.deepEqual([first.logs.length, first.total, first.cursor], [50, 60, '51']);
  const second = await page('limit=50&cursor=51');
  assert.deepEqual([second.logs.length, second.logs[0].id, second.cursor], [10, 50, null]);
  assert.equal((await page('limit=50&action_types=ROLE_CREATE')).total, 20);
  assert.equal((await page('limit=50&actor_id=1&action_types=ROLE_CREATE,MEMBER_KICK')).total, 30);
  assert.equal((await page(`limit=50&after=${1_700_000_000 - 9}&before=${1_700_000_000}`)).total, 10);

  await call(`${R}/__test/audit-hold`, json({}));
  const held = page('limit=5');
  await waitFor(async () => (await call(`${R}/__test/audit-hold`)).body.waiting, { what: 'the held request' });
  assert.deepEqual((await call(`${R}/__test/audit-release`, json({}))).body, { waiting: true });
  assert.equal((await held).logs.length, 5);

  assert.equal((await call(`${R}/api/moderation/audit-log/retention`, bearer(owner, json({ retention_days: 45 }, 'PUT')))).status, 400);
  assert.equal((await call(`${R}/api/moderation/audit-log/retention`, bearer(owner, json({ retention_days: null }, 'PUT')))).status, 200);
  assert.deepEqual((await call(`${R}/api/moderation/audit-log/retention`, bearer(owner))).body, { retention_days: null });
  await call(`${R}/__test/seed`, json({ members: [{ username: 'auditmgr', permissions: 2 ** 41 }] }));
  assert.equal((await call(`${R}/api/moderation/audit-log/retention`, bearer(await tokenOf('auditmgr'), json({ retention_days: 30 }, 'PUT')))).status, 403);
});

test('template import: fetch, console token for a local owner, one use only', async () => {
  const owner = await tokenOf('owner');
  const post = (path, body) => call(`${R}${path}`, bearer(owner, json(body)));
  assert.equal((await post('/api/admin/fetch-template', { url: 'https://x/missing' })).status, 404);
  const { template } = (await post('/api/admin/fetch-template', { url: 'https://x/abc' })).body;
  assert.equal(template.name, 'Fetched Guild');
  assert.equal((await post('/api/admin/import-template', { template, verificationToken: 'NOPE' })).status, 401);
  await post('/api/admin/generate-import-token', {});
  const { token } = (await call(`${R}/__test/import-token`)).body;
  assert.match(token, /^[A-Z0-9]{8}$/);
  assert.equal((await post('/api/admin/import-template', { template, verificationToken: token })).status, 200);
  assert.equal((await post('/api/admin/import-template', { template, verificationToken: token })).status, 401);
  assert.equal((await call(`${R}/__test/template-imports`)).body.length, 1);
});

test('members and invites: role list, kick, never the owner; invites listed and revoked', async () => {
  const owner = await tokenOf('owner');
  await call(`${R}/__test/seed`, json({ members: [{ username: 'kickme' }] }));
  const users = (await call(`${R}/api/admin/users`, bearer(owner))).body.users;
  const kickme = users.find((u) => u.username === 'kickme');
  assert.equal((await call(`${R}/api/admin/users/${kickme.id}/roles`, bearer(owner, json({ roleIds: [1, 2] }, 'PUT')))).status, 200);
  assert.deepEqual((await call(`${R}/api/admin/users`, bearer(owner))).body.users.find((u) => u.id === kickme.id).roleIds, [1, 2]);
  assert.equal((await call(`${R}/api/admin/users/1/kick`, bearer(owner, json({ reason: '' })))).status, 403);
  assert.equal((await call(`${R}/api/admin/users/${kickme.id}/kick`, bearer(owner, json({ reason: '' })))).status, 200);
  assert.equal((await call(`${R}/api/admin/users`, bearer(owner))).body.users.some((u) => u.id === kickme.id), false);

  const made = (await call(`${R}/api/invites`, bearer(owner, json({ channelId: null, maxUses: 3, expiresIn: null })))).body;
  await call(`${R}/__test/admin-invites`, json({ rows: [{ code: 'seeded', channel_name: 'general', creator_username: 'owner', current_uses: 1, max_uses: 0, expires_at: null }] }));
  const list = (await call(`${R}/api/invites`, bearer(owner))).body;
  assert.deepEqual(list.map((i) => [i.code, i.max_uses]), [[made.code, 3], ['seeded', 0]]);
  assert.equal((await call(`${R}/api/invites/seeded`, bearer(owner, { method: 'DELETE' }))).status, 200);
  assert.equal((await call(`${R}/api/invites/seeded`, bearer(owner, { method: 'DELETE' }))).status, 404);
});

test('welcome board: questions and answers, reorder matched before the question id, rules, enable', async () => {
  const owner = await tokenOf('owner');
  const send = (method, path, body) => call(`${R}${path}`, bearer(owner, json(body ?? {}, method)));
  const board = async () => (await call(`${R}/api/admin/welcome`, bearer(owner))).body;
  assert.deepEqual((await board()).questions.map((q) => q.id), ['q1', 'q2']);
  const q = (await send('POST', '/api/admin/welcome/questions', { question: 'New question', allow_multiple: false, required: false })).body;
  assert.equal((await send('PUT', '/api/admin/welcome/questions/reorder', { ids: [q.id, 'q1', 'q2'] })).status, 200);
  assert.deepEqual((await board()).questions.map((x) => x.id), [q.id, 'q1', 'q2']);
  const a = (await send('POST', `/api/admin/welcome/questions/${q.id}/answers`, { text: 'New answer', emoji: null, role_ids: [], channel_ids: [] })).body;
  await send('PUT', `/api/admin/welcome/answers/${a.id}`, { text: 'Yes', role_ids: [2] });
  await send('PUT', `/api/admin/welcome/questions/${q.id}`, { question: 'Ready?' });
  const first = (await board()).questions[0];
  assert.deepEqual([first.question, first.answers[0].text, first.answers[0].role_ids], ['Ready?', 'Yes', [2]]);
  assert.equal((await send('PUT', '/api/admin/welcome/rules', { rulesMode: 'markdown', rulesMarkdown: '# Be kind', rules: [] })).status, 200);
  await send('PUT', '/api/admin/welcome/settings', { welcome_board_enabled: true });
  const after = await board();
  assert.deepEqual([after.enabled, after.rulesMode, after.rulesMarkdown], [true, 'markdown', '# Be kind']);
  assert.equal((await call(`${R}/api/welcome/settings`)).body.questions[0].question, 'Ready?', 'the onboarding reads the same board');
});

test('bots: the token only in the creating and regenerating replies; the list shows a preview', async () => {
  const owner = await tokenOf('owner');
  const created = (await call(`${R}/api/bots`, bearer(owner, json({ username: 'MusicBot', requestedScopes: ['interactions', 'profile'] })))).body;
  assert.match(created.token, /^vbt_/);
  const listed = (await call(`${R}/api/bots`, bearer(owner))).body.bots;
  assert.equal(JSON.stringify(listed).includes(created.token), false);
  assert.equal(listed[0].tokenPreview, `${created.token.slice(0, 6)}…`);
  const again = (await call(`${R}/api/bots/${listed[0].id}/regenerate-token`, bearer(owner, json({})))).body.token;
  assert.notEqual(again, created.token);
  assert.equal((await call(`${R}/api/bots`, bearer(owner, json({ username: 'musicbot' })))).status, 409);
  assert.equal((await call(`${R}/api/bots/${listed[0].id}`, bearer(owner, json({ enabled: false }, 'PATCH')))).body.bot.enabled, false);
  assert.equal((await call(`${R}/api/bots/${listed[0].id}`, bearer(owner, { method: 'DELETE' }))).status, 200);
  assert.deepEqual((await call(`${R}/api/bots`, bearer(owner))).body.bots, []);
});

test('webhooks: the secret only in create and regenerate replies; the list has a preview and a URL without token', async () => {
  const owner = await tokenOf('owner');
  const made = (await call(`${R}/api/channels/general/webhooks`, bearer(owner, json({ name: 'Hook', authMode: 'simple', inboundEnabled: true, outboundEnabled: false, callbackUrl: null, ipLockEnabled: true, actionFlags: { allowMessageCreate: true } })))).body;
  assert.ok(made.signingSecret.length > 20);
  assert.ok(made.webhook.inboundUrl.endsWith(made.signingSecret), 'a simple webhook URL carries its token');
  const list = (await call(`${R}/api/admin/webhooks`, bearer(owner))).body.webhooks;
  assert.equal(JSON.stringify(list).includes(made.signingSecret), false);
  assert.equal(list[0].secretPreview, `${made.signingSecret.slice(0, 4)}…`);
  const again = (await call(`${R}/api/admin/webhooks/${list[0].id}/regenerate-secret`, bearer(owner, json({})))).body.signingSecret;
  assert.notEqual(again, made.signingSecret);
  await call(`${R}/api/admin/webhooks/${list[0].id}`, bearer(owner, json({ enabled: false }, 'PATCH')));
  assert.equal((await call(`${R}/api/channels/general/webhooks`, bearer(owner))).body[0].enabled, false);
  assert.equal((await call(`${R}/api/admin/webhooks/${list[0].id}`, bearer(owner, { method: 'DELETE' }))).status, 200);
});

test('theater cookies: the count is of cookie lines; an empty or cookie-less file is refused; delete clears', async () => {
  const owner = await tokenOf('owner');
  const path = `${R}/api/admin/theater-youtube-cookies`;
  assert.equal((await call(path, bearer(owner, json({ cookieText: '# only a comment', source: 'manual_import' }, 'PUT')))).status, 400);
  const put = await call(path, bearer(owner, json({ cookieText: '# c\n.y.com\tTRUE\t/\tTRUE\t0\tA\t1\n', source: 'manual_import' }, 'PUT')));
  assert.deepEqual([put.body.hasCookies, put.body.cookieCount, put.body.updatedBy], [true, 1, 'owner']);
  await call(path, bearer(owner, { method: 'DELETE' }));
  assert.equal((await call(path, bearer(owner))).body.hasCookies, false);
});
