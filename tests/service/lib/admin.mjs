// The realm administration side of the replacement realm: the settings record
// of the realm settings modal. Every call is in the request log like any other.
import { randomBytes } from 'node:crypto';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { multipartParts } from './media.mjs';
import { DEFAULT_WELCOME } from './realms.mjs';
import { addRealmExpressionAdminRoutes } from './expressions.mjs';
import { mayRemove } from './people.mjs';

const SETTINGS_DEFAULTS = {
  mediaMaxMb: 50,
  theaterUploadMaxMb: 2048,
  theaterUploadHardMaxMb: 10240,
  maxPins: 300,
  avatarMaxMb: 10,
  maxEmotes: 100,
  maxAnimatedEmotes: 50,
  maxStickers: 100,
  maxAnimatedStickers: 50,
  mediaRemoveLimits: false,
};

/** Fields of the realm's public info that the settings record edits too. */
const INFO_FIELDS = ['name', 'description', 'registrationOpen', 'mentionAlias', 'serverIcon', 'serverBanner', 'mediaMaxMb'];

function settingsOf(server) {
  const d = server.data;
  d.adminSettings ??= { ...SETTINGS_DEFAULTS };
  const info = Object.fromEntries(INFO_FIELDS.map((k) => [k, d.info[k] ?? null]));
  return { ...d.adminSettings, ...info };
}

/** Routes of a realm; `requireMember(ctx)` answers the signed-in member or fails. */
export function addRealmAdminRoutes(router, requireMember) {
  const requireManager = async (ctx) => {
    const m = await requireMember(ctx);
    const bits = BigInt(Math.max(0, Math.trunc(Number(m.permissions) || 0)));
    const manages = (bits & ((1n << 41n) | (1n << 43n))) !== 0n;
    if (!m.isOwner && m.role !== 'owner' && !manages) fail(403, 'Insufficient permissions');
    return m;
  };

  addRoleRoutes(router, requireManager);
  addAuditRoutes(router, requireManager);
  addMemberRoutes(router, requireManager, requireMember);
  addWelcomeRoutes(router, requireManager);
  addBotAdminRoutes(router, requireManager);
  addWebhookRoutes(router, requireManager);
  addRealmExpressionAdminRoutes(router, requireManager);
  addTheaterCookieRoutes(router, requireManager);
  addTemplateRoutes(router, requireManager);

  router.add('GET', '/api/admin/settings', async (ctx) => {
    await requireManager(ctx);
    return settingsOf(ctx.server);
  });

  // the whole record; read-only fields are kept as they are
  router.add('PUT', '/api/admin/settings', async (ctx) => {
    await requireManager(ctx);
    const body = ctx.body;
    if (typeof body !== 'object' || body === null || Array.isArray(body)) fail(400, 'Invalid settings');
    if (typeof body.name !== 'string' || body.name.trim().length < 2 || body.name.length > 50) fail(400, 'Server name must be 2-50 characters');
    const d = ctx.server.data;
    const current = settingsOf(ctx.server);
    for (const key of Object.keys(current)) {
      if (key === 'theaterUploadHardMaxMb' || key === 'mediaRemoveLimits' || !Object.hasOwn(body, key)) continue;
      if (INFO_FIELDS.includes(key)) d.info[key] = body[key];
      else d.adminSettings[key] = body[key];
    }
    return settingsOf(ctx.server);
  });

  // the realm's icon and banner: the uploaded file is described for the tests (name, type, PNG size)
  for (const [kind, field, base] of [['icon', 'serverIcon', 'RealmIcon'], ['banner', 'serverBanner', 'RealmBanner']]) {
    const path = `/api/admin/server-${kind}`;
    router.add('POST', path, async (ctx) => {
      await requireManager(ctx);
      const file = multipartParts(ctx.body, ctx.headers['content-type']).find((p) => p.name === 'file' && p.filename !== undefined);
      if (!file) fail(400, 'No file uploaded');
      const ext = file.filename.includes('.') ? file.filename.slice(file.filename.lastIndexOf('.')) : '.png';
      const d = ctx.server.data;
      d.info[field] = `/data/ugc/server/${base}${ext}`;
      d.uploads ??= {};
      d.uploads[path] = { filename: file.filename, type: file.type, ...pngSize(file.data) };
      keepImage(ctx.server, `server/${base}${ext}`, file);
      return { [field]: d.info[field] };
    });
    router.add('DELETE', path, async (ctx) => {
      await requireManager(ctx);
      ctx.server.data.info[field] = null;
      return { ok: true };
    });
  }
  // the stored images, without credentials, as the realm's file host serves them
  router.add('GET', '/data/ugc/:folder/:name', ({ params, server }) => {
    const image = server.data.realmImages?.[`${params.folder}/${params.name}`];
    if (!image) fail(404, 'Not found');
    return new Reply(200, image.body, { 'Content-Type': image.type, 'Cache-Control': 'no-store' });
  });
}

/** Width and height of a PNG, or nulls for anything else. */
function pngSize(bytes) {
  const at = bytes.indexOf('IHDR');
  if (bytes.subarray(1, 4).toString('latin1') !== 'PNG' || at < 0) return { width: null, height: null };
  return { width: bytes.readUInt32BE(at + 4), height: bytes.readUInt32BE(at + 8) };
}

/** The realm's roles and role categories, made on first use (the default role "@everyone"). */
function roleState(server) {
  const d = server.data;
  d.roles ??= [{ id: 1, name: '@everyone', color: null, permissions: 0xffff, position: 0, is_default: 1 }];
  d.roleCategories ??= [];
  return d;
}

const nextId = (list) => Math.max(0, ...list.map((x) => Number(x.id)).filter(Number.isFinite)) + 1;

/** A role as the admin list answers it. */
const adminRole = (r) => ({
  mentionable: false,
  hoist: false,
  category_id: null,
  icon: null,
  style_type: 'solid',
  style_colors: null,
  ...r,
});

function roleOf(server, id) {
  const role = roleState(server).roles.find((r) => String(r.id) === id);
  if (!role) fail(404, 'Role not found');
  return role;
}

/** Role and member routes of the realm settings. */
function addRoleRoutes(router, requireManager) {
  router.add('GET', '/api/admin/roles', async (ctx) => {
    await requireManager(ctx);
    return roleState(ctx.server).roles.map(adminRole);
  });

  router.add('GET', '/api/admin/role-categories', async (ctx) => {
    await requireManager(ctx);
    return roleState(ctx.server).roleCategories;
  });

  router.add('POST', '/api/admin/role-categories', async (ctx) => {
    await requireManager(ctx);
    const name = typeof ctx.body?.name === 'string' ? ctx.body.name.trim() : '';
    if (!name) fail(400, 'Category name is required');
    const cats = roleState(ctx.server).roleCategories;
    const category = { id: nextId(cats), name, position: cats.length };
    cats.push(category);
    return category;
  });

  // users with their role ids; members seeded with `roleIds` keep them
  router.add('GET', '/api/admin/users', async (ctx) => {
    await requireManager(ctx);
    return {
      users: ctx.server.data.members.map((m) => ({
        id: m.id,
        username: m.username,
        role: m.role,
        isOwner: m.isOwner,
        avatar: m.avatar ?? null,
        ...(Array.isArray(m.roleIds) ? { roleIds: m.roleIds } : {}),
      })),
    };
  });

  router.add('POST', '/api/admin/roles', async (ctx) => {
    await requireManager(ctx);
    const b = ctx.body ?? {};
    if (typeof b.name !== 'string' || !b.name.trim() || b.name.length > 32) fail(400, 'Role name is required');
    const d = roleState(ctx.server);
    const role = {
      id: nextId(d.roles),
      name: b.name.trim(),
      color: typeof b.color === 'string' ? b.color : null,
      permissions: Number.isSafeInteger(b.permissions) ? b.permissions : 0,
      mentionable: b.mentionable === true,
      hoist: b.hoist === true,
      category_id: b.categoryId ?? null,
      position: d.roles.length,
      is_default: 0,
    };
    d.roles.push(role);
    return adminRole(role);
  });

  // the body mixes cases as the client writes it: categoryId with style_type and style_colors
  router.add('PUT', '/api/admin/roles/:id', async (ctx) => {
    await requireManager(ctx);
    const role = roleOf(ctx.server, ctx.params.id);
    const b = ctx.body ?? {};
    if (b.permissions !== undefined && !Number.isSafeInteger(b.permissions)) fail(400, 'Invalid permissions');
    if (b.name !== undefined && (typeof b.name !== 'string' || !b.name.trim())) fail(400, 'Role name is required');
    for (const key of ['name', 'color', 'permissions', 'mentionable', 'hoist', 'style_type', 'style_colors']) if (Object.hasOwn(b, key)) role[key] = b[key];
    if (Object.hasOwn(b, 'categoryId')) role.category_id = b.categoryId;
    return adminRole(role);
  });

  router.add('DELETE', '/api/admin/roles/:id', async (ctx) => {
    await requireManager(ctx);
    const role = roleOf(ctx.server, ctx.params.id);
    if (role.is_default) fail(400, 'The default role cannot be deleted');
    const d = roleState(ctx.server);
    d.roles = d.roles.filter((r) => r !== role);
    return { ok: true };
  });
  // a role's icon: PNG, WebP or GIF, answered with its path
  router.add('POST', '/api/admin/roles/:id/icon', async (ctx) => {
    await requireManager(ctx);
    const role = roleOf(ctx.server, ctx.params.id);
    const file = multipartParts(ctx.body, ctx.headers['content-type']).find((p) => p.name === 'file' && p.filename !== undefined);
    if (!file) fail(400, 'No file uploaded');
    if (!['image/png', 'image/webp', 'image/gif'].includes(file.type)) fail(400, 'Icons must be PNG, WebP or GIF');
    const name = `role-${role.id}-${Date.now().toString(36)}.${file.type.slice(6)}`;
    keepImage(ctx.server, `roles/${name}`, file);
    role.icon = `/data/ugc/roles/${name}`;
    return { icon: role.icon };
  });
  router.add('DELETE', '/api/admin/roles/:id/icon', async (ctx) => {
    await requireManager(ctx);
    roleOf(ctx.server, ctx.params.id).icon = null;
    return { ok: true };
  });
}

/** Keeps an uploaded image for GET /data/ugc/{folder}/{name}. */
function keepImage(server, key, file) {
  server.data.realmImages ??= {};
  server.data.realmImages[key] = { type: file.type || 'application/octet-stream', body: Buffer.from(file.data) };
}

/** The audit log: entries newest first, the users named in them, retention, and a hold on the next page. */
function auditState(server) {
  const d = server.data;
  d.audit ??= { entries: [], users: {}, retentionDays: 90, held: null };
  return d.audit;
}

function addAuditRoutes(router, requireManager) {
  // pages of `limit` entries; the cursor is the id of the last entry of the page before
  router.add('GET', '/api/moderation/audit-log', async (ctx) => {
    await requireManager(ctx);
    const audit = auditState(ctx.server);
    if (audit.held) {
      const hold = audit.held;
      audit.held = null;
      hold.seen = true;
      await hold.released;
    }
    const q = ctx.query;
    const limit = Math.min(100, Math.max(1, Number(q.get('limit')) || 50));
    const types = q.get('action_types') ? q.get('action_types').split(',') : null;
    const actor = q.get('actor_id');
    const after = q.get('after') === null ? null : Number(q.get('after'));
    const before = q.get('before') === null ? null : Number(q.get('before'));
    const matching = audit.entries.filter(
      (e) =>
        (!types || types.includes(e.action_type)) &&
        (actor === null || String(e.actor_id) === actor) &&
        (after === null || e.created_at >= after) &&
        (before === null || e.created_at <= before),
    );
    const cursor = q.get('cursor');
    const start = cursor === null ? 0 : matching.findIndex((e) => String(e.id) === cursor) + 1;
    const logs = matching.slice(start, start + limit);
    const more = start + limit < matching.length;
    return { logs, users: audit.users, cursor: more ? String(logs[logs.length - 1].id) : null, total: matching.length };
  });

  router.add('GET', '/api/moderation/audit-log/retention', async (ctx) => {
    await requireManager(ctx);
    return { retention_days: auditState(ctx.server).retentionDays };
  });
  router.add('PUT', '/api/moderation/audit-log/retention', async (ctx) => {
    const m = await requireManager(ctx);
    if (!m.isOwner) fail(403, 'Only the owner can change retention');
    const days = ctx.body?.retention_days;
    if (days !== null && ![30, 90, 365].includes(days)) fail(400, 'Invalid retention');
    auditState(ctx.server).retentionDays = days;
    return { retention_days: days };
  });
}

/** The canned template the realm "fetches" from the chat service for any link but ones naming "missing". */
export const CANNED_TEMPLATE = {
  name: 'Fetched Guild',
  description: 'From a template link',
  roles: [{ name: '@everyone', color: 0 }, { name: 'Staff', color: 0x3366ff, hoist: true }],
  channels: [{ name: 'Text Channels', type: 4 }, { name: 'general', type: 0 }, { name: 'news', type: 5 }, { name: 'Voice', type: 2 }],
};

function templateState(server) {
  const d = server.data;
  d.templateImport ??= { consoleToken: null, imports: [] };
  return d.templateImport;
}

function addTemplateRoutes(router, requireManager) {
  router.add('POST', '/api/admin/fetch-template', async (ctx) => {
    await requireManager(ctx);
    const url = ctx.body?.url;
    if (typeof url !== 'string' || !url.trim()) fail(400, 'Template URL is required');
    if (url.includes('missing')) fail(404, 'Template not found');
    return { template: CANNED_TEMPLATE };
  });

  // the realm "prints" the token on its console: GET /__test/import-token reads it
  router.add('POST', '/api/admin/generate-import-token', async (ctx) => {
    const m = await requireManager(ctx);
    if (!m.isOwner) fail(403, 'Only the owner can import templates');
    templateState(ctx.server).consoleToken = Math.random().toString(36).slice(2, 10).toUpperCase().padEnd(8, 'X');
    return { ok: true };
  });

  router.add('POST', '/api/admin/import-template', async (ctx) => {
    const m = await requireManager(ctx);
    if (!m.isOwner) fail(403, 'Only the owner can import templates');
    const t = templateState(ctx.server);
    const { template, verificationToken, totp } = ctx.body ?? {};
    if (typeof template !== 'object' || template === null || typeof template.name !== 'string') fail(400, 'Invalid template');
    if (m.centralUserId) {
      if (totp !== '123456') fail(401, 'Invalid TOTP code');
    } else if (!t.consoleToken || verificationToken !== t.consoleToken) fail(401, 'Invalid or expired verification token');
    t.consoleToken = null;
    t.imports.push(template);
    ctx.server.emit('server:import:status', { status: 'start', message: 'Import started' });
    ctx.server.emit('server:import:status', { status: 'complete', message: 'Import complete' });
    return { ok: true };
  });
}

/** Member actions and the realm's invite list. */
function addMemberRoutes(router, requireManager, requireMember) {
  const memberOf = (server, id) => {
    const m = server.data.members.find((x) => String(x.id) === id);
    if (!m) fail(404, 'User not found');
    return m;
  };

  router.add('PUT', '/api/admin/users/:id/roles', async (ctx) => {
    await requireManager(ctx);
    const m = memberOf(ctx.server, ctx.params.id);
    const ids = ctx.body?.roleIds;
    if (!Array.isArray(ids)) fail(400, 'roleIds must be a list');
    m.roleIds = ids;
    return { ok: true, roleIds: ids };
  });

  for (const kind of ['kick', 'ban']) {
    router.add('POST', `/api/admin/users/:id/${kind}`, async (ctx) => {
      const caller = await requireMember(ctx);
      if (!mayRemove(caller, kind)) fail(403, 'Missing permission');
      const m = memberOf(ctx.server, ctx.params.id);
      if (m.isOwner) fail(403, `Cannot ${kind} the owner`);
      ctx.server.data.members = ctx.server.data.members.filter((x) => x !== m);
      if (kind === 'ban') (ctx.server.data.bans ??= []).push({ id: m.id, username: m.username, reason: ctx.body?.reason ?? '' });
      // the removed member is told, then that member's sockets are closed
      ctx.server.emit('server:kicked', { removeServer: true }, { userId: m.id });
      setTimeout(() => ctx.server.io.in(`user:${m.id}`).disconnectSockets(true), 50);
      return { ok: true };
    });
  }

  router.add('GET', '/api/moderation/settings', async (ctx) => {
    await requireManager(ctx);
    return (ctx.server.data.moderation ??= { banned_words: [], default_slowmode: 0, timeout_defaults: { minutes: 10 } });
  });
  router.add('PUT', '/api/moderation/settings', async (ctx) => {
    await requireManager(ctx);
    const b = ctx.body ?? {};
    if (!Array.isArray(b.banned_words) || !b.banned_words.every((w) => typeof w === 'string')) fail(400, 'banned_words must be a list of texts');
    if (!Number.isInteger(b.default_slowmode) || b.default_slowmode < 0 || b.default_slowmode > 3600) fail(400, 'default_slowmode must be 0-3600');
    ctx.server.data.moderation = { banned_words: b.banned_words, default_slowmode: b.default_slowmode, timeout_defaults: b.timeout_defaults ?? {} };
    return ctx.server.data.moderation;
  });

  // the invites made through POST /api/invites and those a test seeds as rows
  router.add('GET', '/api/invites', async (ctx) => {
    await requireManager(ctx);
    const d = ctx.server.data;
    const channels = d.channels ?? [];
    return (d.realmInvites ?? []).map((i) =>
      i.row
        ? i.row
        : {
            code: i.code,
            channel_name: channels.find((c) => c.id === i.channelId)?.name ?? null,
            creator_username: d.members.find((m) => m.id === i.createdBy)?.username ?? null,
            current_uses: i.uses ?? 0,
            max_uses: i.maxUses ?? 0,
            expires_at: i.expiresAt ?? null,
          },
    );
  });

  router.add('DELETE', '/api/invites/:code', async (ctx) => {
    await requireManager(ctx);
    const d = ctx.server.data;
    const before = (d.realmInvites ?? []).length;
    d.realmInvites = (d.realmInvites ?? []).filter((i) => (i.row?.code ?? i.code) !== ctx.params.code);
    if (d.realmInvites.length === before) fail(404, 'Invite not found');
    return { ok: true };
  });
}

/** The welcome board the onboarding reads, edited here. */
function welcomeOf(server) {
  const d = server.data;
  d.welcome ??= structuredClone(DEFAULT_WELCOME);
  d.welcomeIds ??= 100;
  return d.welcome;
}

function addWelcomeRoutes(router, requireManager) {
  const newId = (server, prefix) => `${prefix}${++server.data.welcomeIds}`;
  const questionOf = (server, id) => {
    const q = welcomeOf(server).questions.find((x) => String(x.id) === id);
    if (!q) fail(404, 'Question not found');
    return q;
  };
  const answerOf = (server, id) => {
    for (const q of welcomeOf(server).questions) {
      const a = (q.answers ?? []).find((x) => String(x.id) === id);
      if (a) return { q, a };
    }
    fail(404, 'Answer not found');
  };

  router.add('GET', '/api/admin/welcome', async (ctx) => {
    await requireManager(ctx);
    const w = welcomeOf(ctx.server);
    return {
      enabled: ctx.server.data.info.welcomeBoardEnabled === true,
      bg: w.bg ?? null,
      rulesMode: w.rulesMode ?? 'structured',
      rulesMarkdown: w.rulesMarkdown ?? '',
      rules: (w.rules ?? []).map((r, i) => ({ id: r.id, content: r.content, position: i })),
      questions: w.questions.map((q) => ({ ...q, answers: (q.answers ?? []).map((a) => ({ emoji: null, role_ids: [], channel_ids: [], ...a })) })),
    };
  });

  router.add('PUT', '/api/admin/welcome/settings', async (ctx) => {
    await requireManager(ctx);
    const b = ctx.body ?? {};
    if (Object.hasOwn(b, 'welcome_board_enabled')) ctx.server.data.info.welcomeBoardEnabled = b.welcome_board_enabled === true;
    if (Object.hasOwn(b, 'welcome_board_bg')) welcomeOf(ctx.server).bg = b.welcome_board_bg || null;
    return { ok: true };
  });

  router.add('PUT', '/api/admin/welcome/rules', async (ctx) => {
    await requireManager(ctx);
    const { rulesMode, rulesMarkdown, rules } = ctx.body ?? {};
    if (rulesMode !== 'structured' && rulesMode !== 'markdown') fail(400, 'Invalid rules mode');
    if (!Array.isArray(rules)) fail(400, 'rules must be a list');
    Object.assign(welcomeOf(ctx.server), { rulesMode, rulesMarkdown: String(rulesMarkdown ?? ''), rules });
    return { ok: true };
  });

  router.add('POST', '/api/admin/welcome/reset-onboarding', async (ctx) => {
    await requireManager(ctx);
    for (const m of ctx.server.data.members) m.onboardingCompleted = false;
    return { ok: true };
  });

  router.add('POST', '/api/admin/welcome/questions', async (ctx) => {
    await requireManager(ctx);
    const b = ctx.body ?? {};
    const q = { id: newId(ctx.server, 'q'), question: String(b.question ?? ''), allow_multiple: b.allow_multiple === true, required: b.required === true, answers: [] };
    welcomeOf(ctx.server).questions.push(q);
    return q;
  });

  // before "/questions/:id": "reorder" is no question id
  router.add('PUT', '/api/admin/welcome/questions/reorder', async (ctx) => {
    await requireManager(ctx);
    const w = welcomeOf(ctx.server);
    const ids = ctx.body?.ids;
    if (!Array.isArray(ids) || ids.length !== w.questions.length) fail(400, 'ids must name every question');
    w.questions = ids.map((id) => questionOf(ctx.server, String(id)));
    return { ok: true };
  });

  router.add('PUT', '/api/admin/welcome/questions/:id', async (ctx) => {
    await requireManager(ctx);
    const q = questionOf(ctx.server, ctx.params.id);
    for (const key of ['question', 'allow_multiple', 'required']) if (Object.hasOwn(ctx.body ?? {}, key)) q[key] = ctx.body[key];
    return q;
  });

  router.add('DELETE', '/api/admin/welcome/questions/:id', async (ctx) => {
    await requireManager(ctx);
    const q = questionOf(ctx.server, ctx.params.id);
    const w = welcomeOf(ctx.server);
    w.questions = w.questions.filter((x) => x !== q);
    return { ok: true };
  });

  router.add('POST', '/api/admin/welcome/questions/:id/answers', async (ctx) => {
    await requireManager(ctx);
    const q = questionOf(ctx.server, ctx.params.id);
    const b = ctx.body ?? {};
    const a = { id: newId(ctx.server, 'a'), text: String(b.text ?? ''), emoji: b.emoji ?? null, role_ids: b.role_ids ?? [], channel_ids: b.channel_ids ?? [] };
    (q.answers ??= []).push(a);
    return a;
  });

  router.add('PUT', '/api/admin/welcome/answers/:id', async (ctx) => {
    await requireManager(ctx);
    const { a } = answerOf(ctx.server, ctx.params.id);
    for (const key of ['text', 'emoji', 'role_ids', 'channel_ids']) if (Object.hasOwn(ctx.body ?? {}, key)) a[key] = ctx.body[key];
    return a;
  });

  router.add('DELETE', '/api/admin/welcome/answers/:id', async (ctx) => {
    await requireManager(ctx);
    const { q, a } = answerOf(ctx.server, ctx.params.id);
    q.answers = q.answers.filter((x) => x !== a);
    return { ok: true };
  });
}

/** The realm's bot accounts; a token is handed out only in the reply that makes it. */
function botsOf(server) {
  server.data.adminBots ??= [];
  return server.data.adminBots;
}

const botReply = (b) => {
  const { token, ...rest } = b;
  return { ...rest, tokenPreview: token ? `${token.slice(0, 6)}…` : null };
};

function addBotAdminRoutes(router, requireManager) {
  const botOf = (server, id) => {
    const b = botsOf(server).find((x) => x.id === id);
    if (!b) fail(404, 'Bot not found');
    return b;
  };
  const newToken = () => `vbt_${randomBytes(18).toString('base64url')}`;

  router.add('GET', '/api/bots', async (ctx) => {
    await requireManager(ctx);
    const bots = botsOf(ctx.server);
    // a plugin that installs is running on the next read
    const reply = bots.map(botReply);
    for (const b of bots) if (b.pluginStatus === 'installing') b.pluginStatus = 'running';
    return { bots: reply };
  });

  router.add('POST', '/api/bots', async (ctx) => {
    await requireManager(ctx);
    const { username, requestedScopes } = ctx.body ?? {};
    if (typeof username !== 'string' || !/^[A-Za-z0-9_]{3,32}$/.test(username)) fail(400, 'Invalid bot username');
    if (botsOf(ctx.server).some((b) => b.username.toLowerCase() === username.toLowerCase())) fail(409, 'Username already taken');
    const bot = {
      id: `bot-${botsOf(ctx.server).length + 1}`,
      username,
      displayName: username,
      bio: '',
      avatar: null,
      kind: 'token',
      pluginStatus: null,
      enabled: true,
      online: false,
      token: newToken(),
      requestedScopes: Array.isArray(requestedScopes) ? requestedScopes : ['interactions'],
      commandCount: 0,
    };
    botsOf(ctx.server).push(bot);
    return { bot: botReply(bot), token: bot.token };
  });

  router.add('POST', '/api/bots/:id/regenerate-token', async (ctx) => {
    await requireManager(ctx);
    const bot = botOf(ctx.server, ctx.params.id);
    bot.token = newToken();
    return { token: bot.token };
  });

  router.add('PATCH', '/api/bots/:id', async (ctx) => {
    await requireManager(ctx);
    const bot = botOf(ctx.server, ctx.params.id);
    if (typeof ctx.body?.enabled === 'boolean') bot.enabled = ctx.body.enabled;
    if (Array.isArray(ctx.body?.requestedScopes)) bot.requestedScopes = ctx.body.requestedScopes;
    return { bot: botReply(bot) };
  });

  router.add('PATCH', '/api/bots/:id/profile', async (ctx) => {
    await requireManager(ctx);
    const bot = botOf(ctx.server, ctx.params.id);
    const b = ctx.body ?? {};
    if (typeof b.displayName === 'string') {
      if (b.displayName.trim().length > 32) fail(400, 'Display name is too long');
      bot.displayName = b.displayName.trim() || bot.username;
    }
    if (typeof b.bio === 'string') bot.bio = b.bio;
    return { bot: botReply(bot) };
  });

  // a bot's avatar and banner: the multipart field is named after the kind
  for (const kind of ['avatar', 'banner']) {
    router.add('POST', `/api/bots/:id/${kind}`, async (ctx) => {
      await requireManager(ctx);
      const bot = botOf(ctx.server, ctx.params.id);
      const file = multipartParts(ctx.body, ctx.headers['content-type']).find((p) => p.name === kind && p.filename !== undefined);
      if (!file) fail(400, `No ${kind} uploaded`);
      const name = `${bot.id}-${kind}-${Date.now().toString(36)}.png`;
      keepImage(ctx.server, `bots/${name}`, file);
      bot[kind] = `/data/ugc/bots/${name}`;
      return { [kind]: bot[kind] };
    });
  }

  router.add('POST', '/api/bots/:id/install', async (ctx) => {
    await requireManager(ctx);
    const bot = botOf(ctx.server, ctx.params.id);
    if (bot.kind !== 'plugin') fail(400, 'Not a plugin bot');
    bot.pluginStatus = 'installing';
    return { ok: true };
  });

  router.add('DELETE', '/api/bots/:id', async (ctx) => {
    await requireManager(ctx);
    const bot = botOf(ctx.server, ctx.params.id);
    ctx.server.data.adminBots = botsOf(ctx.server).filter((b) => b !== bot);
    return { ok: true };
  });
}

/** Webhooks of channels and categories. The list's `inboundUrl` carries no token; the full URL and secret are only in create and regenerate replies. */
function hooksOf(server) {
  server.data.webhooks ??= [];
  return server.data.webhooks;
}

function addWebhookRoutes(router, requireManager) {
  const newSecret = () => randomBytes(24).toString('base64url');
  const baseUrl = (server, w) => `${server.url}/api/webhooks/${w.id}`;
  const listed = (server, w) => {
    const { secret, ...rest } = w;
    return { ...rest, inboundUrl: w.inboundEnabled ? baseUrl(server, w) : null, secretPreview: `${secret.slice(0, 4)}…` };
  };
  const secretReply = (server, w) => ({
    webhook: { ...listed(server, w), inboundUrl: w.authMode === 'simple' ? `${baseUrl(server, w)}/${w.secret}` : baseUrl(server, w) },
    signingSecret: w.secret,
  });
  const apply = (w, b) => {
    for (const key of ['name', 'authMode', 'inboundEnabled', 'outboundEnabled', 'callbackUrl', 'ipLockEnabled', 'actionFlags']) if (Object.hasOwn(b, key)) w[key] = b[key];
    if (typeof b.enabled === 'boolean') w.enabled = b.enabled;
    if (b.resetIpLock === true) w.lockedIp = null;
  };
  const hookOf = (server, id) => {
    const w = hooksOf(server).find((x) => x.id === id);
    if (!w) fail(404, 'Webhook not found');
    return w;
  };

  for (const scopeType of ['channel', 'category']) {
    const base = scopeType === 'channel' ? '/api/channels/:scope/webhooks' : '/api/categories/:scope/webhooks';
    router.add('GET', base, async (ctx) => {
      await requireManager(ctx);
      return hooksOf(ctx.server)
        .filter((w) => w.scopeType === scopeType && w.scopeId === ctx.params.scope)
        .map((w) => listed(ctx.server, w));
    });
    router.add('POST', base, async (ctx) => {
      await requireManager(ctx);
      const b = ctx.body ?? {};
      if (typeof b.name !== 'string' || !b.name.trim()) fail(400, 'Webhook name required');
      const w = {
        id: `wh-${hooksOf(ctx.server).length + 1}`,
        scopeType,
        scopeId: ctx.params.scope,
        scopeName: ctx.params.scope,
        enabled: true,
        lockedIp: null,
        lastDeliveryStatus: null,
        lastDeliveryAt: null,
        lastDeliveryError: null,
        secret: newSecret(),
      };
      apply(w, b);
      hooksOf(ctx.server).push(w);
      return secretReply(ctx.server, w);
    });
    const scoped = (ctx) => {
      const w = hookOf(ctx.server, ctx.params.id);
      if (w.scopeType !== scopeType || w.scopeId !== ctx.params.scope) fail(404, 'Webhook not found');
      return w;
    };
    router.add('PATCH', `${base}/:id`, async (ctx) => {
      await requireManager(ctx);
      apply(scoped(ctx), ctx.body ?? {});
      return { ok: true };
    });
    router.add('DELETE', `${base}/:id`, async (ctx) => {
      await requireManager(ctx);
      const w = scoped(ctx);
      ctx.server.data.webhooks = hooksOf(ctx.server).filter((x) => x !== w);
      return { ok: true };
    });
    router.add('POST', `${base}/:id/regenerate-secret`, async (ctx) => {
      await requireManager(ctx);
      const w = scoped(ctx);
      w.secret = newSecret();
      return secretReply(ctx.server, w);
    });
  }

  router.add('GET', '/api/admin/webhooks', async (ctx) => {
    await requireManager(ctx);
    return { webhooks: hooksOf(ctx.server).map((w) => listed(ctx.server, w)) };
  });
  router.add('PATCH', '/api/admin/webhooks/:id', async (ctx) => {
    await requireManager(ctx);
    apply(hookOf(ctx.server, ctx.params.id), ctx.body ?? {});
    return { ok: true };
  });
  router.add('DELETE', '/api/admin/webhooks/:id', async (ctx) => {
    await requireManager(ctx);
    const w = hookOf(ctx.server, ctx.params.id);
    ctx.server.data.webhooks = hooksOf(ctx.server).filter((x) => x !== w);
    return { ok: true };
  });
  router.add('POST', '/api/admin/webhooks/:id/regenerate-secret', async (ctx) => {
    await requireManager(ctx);
    const w = hookOf(ctx.server, ctx.params.id);
    w.secret = newSecret();
    return secretReply(ctx.server, w);
  });
}

/** The realm's cookie file for its video downloader; the count is of the file's cookie lines. */
function addTheaterCookieRoutes(router, requireManager) {
  const status = (server) => server.data.theaterCookies ?? { hasCookies: false, source: null, cookieCount: 0, updatedAt: null, updatedBy: null };
  router.add('GET', '/api/admin/theater-youtube-cookies', async (ctx) => {
    await requireManager(ctx);
    return status(ctx.server);
  });
  router.add('PUT', '/api/admin/theater-youtube-cookies', async (ctx) => {
    const m = await requireManager(ctx);
    const { cookieText, source } = ctx.body ?? {};
    if (typeof cookieText !== 'string' || !cookieText.trim()) fail(400, 'cookieText is required');
    if (source !== 'manual_import' && source !== 'desktop_session') fail(400, 'Invalid source');
    const lines = cookieText.split(/\r?\n/).filter((l) => l.trim() && !l.startsWith('#') && l.split('\t').length >= 7);
    if (lines.length === 0) fail(400, 'No cookies found in the file');
    ctx.server.data.theaterCookies = { hasCookies: true, source, cookieCount: lines.length, updatedAt: Math.floor(Date.now() / 1000), updatedBy: m.username };
    return ctx.server.data.theaterCookies;
  });
  router.add('DELETE', '/api/admin/theater-youtube-cookies', async (ctx) => {
    await requireManager(ctx);
    ctx.server.data.theaterCookies = null;
    return { ok: true };
  });
}

/** Control routes: the read-only parts of the settings record. */
export function addRealmAdminControlRoutes(router) {
  // POST /__test/admin-settings {...}: sets fields of the record as they are (mediaRemoveLimits, theaterUploadHardMaxMb ...)
  router.add('POST', '/__test/admin-settings', ({ body, server }) => {
    settingsOf(server);
    for (const [key, value] of Object.entries(body ?? {})) {
      if (INFO_FIELDS.includes(key)) server.data.info[key] = value;
      else server.data.adminSettings[key] = value;
    }
    return settingsOf(server);
  });
  // POST /__test/audit-log {entries?: [{id, actor_id, action_type, created_at, details}] newest first, users?: {id: {display_name, username}}}
  router.add('POST', '/__test/audit-log', ({ body, server }) => {
    const audit = auditState(server);
    if (Array.isArray(body?.entries)) audit.entries = structuredClone(body.entries);
    if (body?.users) audit.users = structuredClone(body.users);
    return { ok: true };
  });
  // POST /__test/audit-hold: the next audit page waits for POST /__test/audit-release (answers whether one was waiting)
  router.add('POST', '/__test/audit-hold', ({ server }) => {
    const audit = auditState(server);
    let release;
    const released = new Promise((done) => (release = done));
    audit.held = { released, release, seen: false };
    audit.lastHold = audit.held;
    return { ok: true };
  });
  // GET /__test/audit-hold: whether a page is waiting on the hold
  router.add('GET', '/__test/audit-hold', ({ server }) => ({ waiting: auditState(server).lastHold?.seen === true }));
  router.add('POST', '/__test/audit-release', ({ server }) => {
    const hold = auditState(server).lastHold;
    if (!hold) fail(400, 'nothing held');
    hold.release();
    return { waiting: hold.seen };
  });
  // POST /__test/admin-invites {rows: [{code, channel_name, creator_username, current_uses, max_uses, expires_at}]}: invite rows as listed
  router.add('POST', '/__test/admin-invites', ({ body, server }) => {
    server.data.realmInvites ??= [];
    for (const row of body?.rows ?? []) server.data.realmInvites.push({ row: structuredClone(row) });
    return { ok: true };
  });
  // POST /__test/admin-bots {bots: [{id, username, kind, pluginStatus, ...}]}: bots as listed (no token)
  router.add('POST', '/__test/admin-bots', ({ body, server }) => {
    server.data.adminBots = (body?.bots ?? []).map((b) => ({ enabled: true, online: false, token: null, requestedScopes: ['interactions'], commandCount: 0, kind: 'token', pluginStatus: null, ...b }));
    return { ok: true };
  });
  // POST /__test/webhook-state {id, lockedIp?, lastDeliveryStatus?, lastDeliveryAt?, lastDeliveryError?}: what delivery made of a webhook
  router.add('POST', '/__test/webhook-state', ({ body, server }) => {
    const w = hooksOf(server).find((x) => x.id === body?.id);
    if (!w) fail(400, `no webhook ${body?.id}`);
    for (const key of ['lockedIp', 'lastDeliveryStatus', 'lastDeliveryAt', 'lastDeliveryError']) if (Object.hasOwn(body, key)) w[key] = body[key];
    return { ok: true };
  });
  // GET /__test/import-token: the verification token the realm last printed on its console (or null)
  // GET /__test/uploads: {path: {filename, type, width, height}} of the icon and banner uploads
  router.add('GET', '/__test/uploads', ({ server }) => server.data.uploads ?? {});
  router.add('GET', '/__test/import-token', ({ server }) => ({ token: templateState(server).consoleToken }));
  // GET /__test/template-imports: the templates imported so far
  router.add('GET', '/__test/template-imports', ({ server }) => templateState(server).imports);
  // POST /__test/admin-roles {roles?, categories?, memberRoles?: {username: [ids]}}: the role list and categories as given
  router.add('POST', '/__test/admin-roles', ({ body, server }) => {
    const d = roleState(server);
    if (Array.isArray(body?.roles)) d.roles = structuredClone(body.roles);
    if (Array.isArray(body?.categories)) d.roleCategories = structuredClone(body.categories);
    for (const [username, ids] of Object.entries(body?.memberRoles ?? {})) {
      const m = d.members.find((x) => x.username === username);
      if (!m) fail(400, `no realm member ${username}`);
      m.roleIds = ids;
    }
    return { ok: true };
  });
}
