// The realm side of the channel and category editors: channel settings,
// channel and category permission overwrites, and the theater settings with
// their domain allowlist.
import { fail } from './http.mjs';
import { channelState, holds } from './channels.mjs';

const MANAGE_CHANNELS = 2 ** 40;
const SLOWMODE_MAX = 21600;
const ALL_BITS = 2 ** 49 - 1;

const SETTINGS_DEFAULTS = {
  slowmode: 0,
  userLimit: 0,
  bitrate: 64000,
  videoQualityMode: '720p',
  defaultFramerate: 60,
  threadAutoArchive: 1440,
  threadCreationCooldown: 0,
};

const THEATER_DEFAULTS = {
  theater_max_duration_seconds: 14400,
  theater_open_queuing: 0,
  theater_auto_advance: 1,
  theater_reactions_enabled: 0,
  theater_skip_voting_enabled: 0,
  theater_queue_voting_enabled: 0,
};

function editorState(server) {
  const d = channelState(server);
  d.channelSettings ??= {};
  d.channelOverwrites ??= {};
  d.categoryOverwrites ??= {};
  d.theater ??= {};
  return d;
}

function channelOf(server, id) {
  const c = channelState(server).channels.find((x) => x.id === id);
  if (!c) fail(404, 'Channel not found');
  return c;
}

function categoryOf(server, id) {
  const c = channelState(server).categories.find((x) => x.id === id);
  if (!c) fail(404, 'Category not found');
  return c;
}

function requireManager(m) {
  if (!holds(m.permissions, MANAGE_CHANNELS)) fail(403, 'Missing permission: manage_channels');
}

const isBits = (v) => Number.isSafeInteger(v) && v >= 0 && v <= ALL_BITS;

/** The `overwrites` of a PUT, as stored (snake_case); refuses what a realm would. */
function readOverwritesBody(body) {
  const list = body?.overwrites;
  if (!Array.isArray(list)) fail(400, 'overwrites must be a list');
  return list.map((o) => {
    if (o?.targetType !== 'role' && o?.targetType !== 'user') fail(400, 'targetType must be role or user');
    if (typeof o.targetId !== 'string' && typeof o.targetId !== 'number') fail(400, 'targetId is required');
    if (!isBits(o.allow) || !isBits(o.deny)) fail(400, 'allow and deny must be permission numbers');
    return { target_type: o.targetType, target_id: o.targetId, allow: o.allow, deny: o.deny };
  });
}

const theaterOf = (server, id) => (editorState(server).theater[id] ??= { settings: { ...THEATER_DEFAULTS }, domains: [] });

export function addRealmEditorRoutes(router, requireMember) {
  router.add('GET', '/api/channels/:id/settings', async (ctx) => {
    await requireMember(ctx);
    const c = channelOf(ctx.server, ctx.params.id);
    // only what was set: the client fills in the defaults
    return { slowmode: c.slowmode ?? 0, ...editorState(ctx.server).channelSettings[c.id] };
  });

  router.add('PATCH', '/api/channels/:id/settings', async (ctx) => {
    requireManager(await requireMember(ctx));
    const c = channelOf(ctx.server, ctx.params.id);
    const b = ctx.body ?? {};
    const next = { ...SETTINGS_DEFAULTS, ...editorState(ctx.server).channelSettings[c.id] };
    for (const key of Object.keys(SETTINGS_DEFAULTS)) {
      if (b[key] === undefined) continue;
      if (key === 'videoQualityMode' ? typeof b[key] !== 'string' : !Number.isInteger(b[key]) || b[key] < 0) fail(400, `Invalid ${key}`);
      next[key] = b[key];
    }
    if (next.slowmode > SLOWMODE_MAX) fail(400, 'Slowmode must be between 0 and 21600 seconds');
    editorState(ctx.server).channelSettings[c.id] = next;
    c.slowmode = next.slowmode;
    return next;
  });

  router.add('GET', '/api/channels/:id/permissions', async (ctx) => {
    await requireMember(ctx);
    const c = channelOf(ctx.server, ctx.params.id);
    return { overwrites: editorState(ctx.server).channelOverwrites[c.id] ?? [] };
  });

  router.add('PUT', '/api/channels/:id/permissions', async (ctx) => {
    requireManager(await requireMember(ctx));
    const c = channelOf(ctx.server, ctx.params.id);
    editorState(ctx.server).channelOverwrites[c.id] = readOverwritesBody(ctx.body);
    return { ok: true };
  });

  router.add('GET', '/api/categories/:id/permissions', async (ctx) => {
    await requireMember(ctx);
    const c = categoryOf(ctx.server, ctx.params.id);
    return { overwrites: editorState(ctx.server).categoryOverwrites[c.id] ?? [] };
  });

  router.add('PUT', '/api/categories/:id/permissions', async (ctx) => {
    requireManager(await requireMember(ctx));
    const c = categoryOf(ctx.server, ctx.params.id);
    editorState(ctx.server).categoryOverwrites[c.id] = readOverwritesBody(ctx.body);
    return { ok: true };
  });

  router.add('GET', '/api/theater/:id/settings', async (ctx) => {
    await requireMember(ctx);
    const t = theaterOf(ctx.server, channelOf(ctx.server, ctx.params.id).id);
    return { ...t.settings, domains: [...t.domains] };
  });

  router.add('PATCH', '/api/theater/:id/settings', async (ctx) => {
    requireManager(await requireMember(ctx));
    const t = theaterOf(ctx.server, channelOf(ctx.server, ctx.params.id).id);
    const b = ctx.body ?? {};
    const next = { ...t.settings };
    for (const key of Object.keys(THEATER_DEFAULTS)) {
      if (b[key] === undefined) continue;
      const ok = key === 'theater_max_duration_seconds' ? Number.isInteger(b[key]) && b[key] >= 0 : b[key] === 0 || b[key] === 1;
      if (!ok) fail(400, `Invalid ${key}`);
      next[key] = b[key];
    }
    t.settings = next;
    return { ...next, domains: [...t.domains] };
  });

  router.add('POST', '/api/theater/:id/domains', async (ctx) => {
    requireManager(await requireMember(ctx));
    const t = theaterOf(ctx.server, channelOf(ctx.server, ctx.params.id).id);
    const domain = ctx.body?.domain;
    if (typeof domain !== 'string' || !/^[a-z0-9.-]+$/.test(domain)) fail(400, 'Invalid domain');
    if (t.domains.includes(domain)) fail(409, 'Domain already exists');
    t.domains.push(domain);
    return { domain };
  });

  router.add('DELETE', '/api/theater/:id/domains/:domain', async (ctx) => {
    requireManager(await requireMember(ctx));
    const t = theaterOf(ctx.server, channelOf(ctx.server, ctx.params.id).id);
    if (!t.domains.includes(ctx.params.domain)) fail(404, 'Domain not found');
    t.domains = t.domains.filter((d) => d !== ctx.params.domain);
    return { ok: true };
  });
}

/**
 * POST /__test/seed on a realm: `channelOverwrites` and `categoryOverwrites`
 * ({id: [{target_type, target_id, allow, deny}]}), `channelSettings` ({id: {...}}),
 * `theater` ({id: {settings, domains}}).
 */
export function seedRealmEditors(body, server) {
  const d = editorState(server);
  for (const key of ['channelOverwrites', 'categoryOverwrites', 'channelSettings', 'theater']) {
    if (body[key] && typeof body[key] === 'object') Object.assign(d[key], body[key]);
  }
}
