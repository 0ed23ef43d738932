// Expressions of the replacement servers: each realm's manifest (one emote,
// "wave", drawn by the realm's expression image), and the central server's
// personal expressions (uploaded through the settings, or put there by a test).
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { multipartParts } from './media.mjs';

/** The manifest every realm starts with. */
export const REALM_MANIFEST = {
  emotes: [{ id: 'e-wave', name: 'wave', file_url: '/uploads/expressions/wave.png' }],
  'anim-emotes': [],
  stickers: [],
  'anim-stickers': [],
};

const EMPTY_MANIFEST = { emotes: [], 'anim-emotes': [], stickers: [], 'anim-stickers': [] };

function realmManifest(server) {
  server.data.expressionManifest ??= structuredClone(REALM_MANIFEST);
  return server.data.expressionManifest;
}

/**
 * GET /api/expressions/manifest: with a token (the realm client) it must be a
 * member's; without one it is the public read used to draw tokens.
 */
export function addRealmExpressionRoutes(router, requireMember) {
  router.add('GET', '/api/expressions/manifest', async (ctx) => {
    if (ctx.bearer) await requireMember(ctx);
    return realmManifest(ctx.server);
  });
}

/** The expressions tab's calls over the same manifest: list, limits, multipart upload (a file named "bad…" is refused), delete. */
export function addRealmExpressionAdminRoutes(router, requireManager) {
  router.add('GET', '/api/expressions', async (ctx) => {
    await requireManager(ctx);
    const m = realmManifest(ctx.server);
    return Object.entries(m).flatMap(([type, list]) => list.map((e) => ({ ...e, type })));
  });
  router.add('GET', '/api/expressions/limits', async (ctx) => {
    await requireManager(ctx);
    return { maxEmotes: 100, maxAnimatedEmotes: 50, maxStickers: 100, maxAnimatedStickers: 50 };
  });
  router.add('POST', '/api/expressions/:type', async (ctx) => {
    await requireManager(ctx);
    const m = realmManifest(ctx.server);
    if (!Object.hasOwn(m, ctx.params.type)) fail(400, 'Unknown expression type');
    const body = typeof ctx.body === 'string' ? ctx.body : '';
    const name = /name="name"\r\n\r\n([^\r]*)\r\n/.exec(body)?.[1];
    const file = /name="file"; filename="([^"]*)"/.exec(body)?.[1];
    if (!name || !file) fail(400, 'A name and a file are required');
    if (file.startsWith('bad')) fail(400, 'Unsupported image');
    const e = { id: `e-${Date.now().toString(36)}-${m[ctx.params.type].length}`, name, file_url: `/uploads/expressions/${encodeURIComponent(file)}` };
    m[ctx.params.type].push(e);
    return { ...e, type: ctx.params.type };
  });
  router.add('DELETE', '/api/expressions/:id', async (ctx) => {
    await requireManager(ctx);
    const m = realmManifest(ctx.server);
    for (const type of Object.keys(m)) m[type] = m[type].filter((e) => e.id !== ctx.params.id);
    return { ok: true };
  });
}

/** POST /__test/expressions {manifest}: replaces the realm's manifest. */
export function addRealmExpressionControlRoutes(router) {
  router.add('POST', '/__test/expressions', ({ body, server }) => {
    server.data.expressionManifest = { ...EMPTY_MANIFEST, ...(body?.manifest ?? {}) };
    return server.data.expressionManifest;
  });
}

/**
 * GET /api/profile/personal-expressions/manifest (the signed-in account's) and
 * GET /api/profile/{id}/personal-expressions/manifest (anyone's, public).
 */
export function addCentralExpressionRoutes(router, requireUser) {
  router.add('GET', '/api/profile/personal-expressions/manifest', async (ctx) => {
    const user = await requireUser(ctx);
    return ctx.server.data.personalExpressions?.[user.id] ?? EMPTY_MANIFEST;
  });
  router.add('GET', '/api/profile/:id/personal-expressions/manifest', ({ params, server }) => server.data.personalExpressions?.[params.id] ?? EMPTY_MANIFEST);
  addPersonalExpressionRoutes(router, requireUser);
}

const LISTS = { emotes: ['emotes', 'anim-emotes'], stickers: ['stickers', 'anim-stickers'] };

function personalOf(server, user) {
  server.data.personalExpressions ??= {};
  server.data.personalExpressions[user.id] ??= structuredClone(EMPTY_MANIFEST);
  return server.data.personalExpressions[user.id];
}

/** The list holding expression `id` of `user`, and its index there. */
function findPersonal(server, user, id) {
  const manifest = personalOf(server, user);
  for (const list of Object.values(manifest)) {
    const at = list.findIndex((e) => e.id === id);
    if (at >= 0) return { list, at };
  }
  fail(404, 'Expression not found');
}

/**
 * The settings' personal expressions: the four lists with counts and limits, uploads (a GIF goes to the animated
 * list), renames and removals; the files at /uploads/personal/{name}. With the `personalExpressions` setting "off"
 * every route answers 404 as a server build without them.
 */
function addPersonalExpressionRoutes(router, requireUser) {
  // as a server build without these routes: a bare 404
  const off = (ctx) => ctx.server.config.personalExpressions === 'off';
  const NOT_HERE = () => new Reply(404, 'Not Found', { 'Content-Type': 'text/plain' });
  const limits = (server) => ({ emotes: server.config.personalEmoteLimit, stickers: server.config.personalStickerLimit });
  router.add('GET', '/api/profile/personal-expressions', async (ctx) => {
    if (off(ctx)) return NOT_HERE();
    const m = personalOf(ctx.server, await requireUser(ctx));
    return {
      ...m,
      counts: { emotes: m.emotes.length, animatedEmotes: m['anim-emotes'].length, stickers: m.stickers.length, animatedStickers: m['anim-stickers'].length },
      limits: limits(ctx.server),
    };
  });
  router.add('POST', '/api/profile/personal-expressions/:kind', async (ctx) => {
    if (off(ctx)) return NOT_HERE();
    const user = await requireUser(ctx);
    const kind = ctx.params.kind;
    if (!Object.hasOwn(LISTS, kind)) fail(400, 'Unknown expression kind');
    const parts = multipartParts(ctx.body, ctx.headers['content-type']);
    const file = parts.find((p) => p.name === 'file' && p.filename !== undefined);
    const name = parts.find((p) => p.name === 'name')?.data.toString('utf8') ?? '';
    if (!file) fail(400, 'No file uploaded');
    if (!/^[a-z0-9_-]{1,64}$/.test(name)) fail(400, 'Invalid expression name');
    const m = personalOf(ctx.server, user);
    const [still, animated] = LISTS[kind];
    if (m[still].length + m[animated].length >= limits(ctx.server)[kind]) fail(400, kind === 'emotes' ? 'Emote limit reached' : 'Sticker limit reached');
    const id = `pe-${(ctx.server.data.personalSeq = (ctx.server.data.personalSeq ?? 0) + 1)}`;
    const ext = file.filename.includes('.') ? file.filename.slice(file.filename.lastIndexOf('.')).toLowerCase() : '.png';
    ctx.server.data.personalFiles ??= {};
    ctx.server.data.personalFiles[`${id}${ext}`] = { body: file.data, type: file.type ?? 'application/octet-stream' };
    const item = { id, name, file_url: `/uploads/personal/${id}${ext}`, owner_id: user.id, token_alias: null };
    m[file.type === 'image/gif' ? animated : still].push(item);
    return new Reply(201, item);
  });
  router.add('PATCH', '/api/profile/personal-expressions/:id', async (ctx) => {
    if (off(ctx)) return NOT_HERE();
    const { list, at } = findPersonal(ctx.server, await requireUser(ctx), ctx.params.id);
    const name = ctx.body?.name;
    if (typeof name !== 'string' || !/^[a-z0-9_-]{1,64}$/.test(name)) fail(400, 'Invalid expression name');
    list[at] = { ...list[at], name };
    return list[at];
  });
  router.add('DELETE', '/api/profile/personal-expressions/:id', async (ctx) => {
    if (off(ctx)) return NOT_HERE();
    const { list, at } = findPersonal(ctx.server, await requireUser(ctx), ctx.params.id);
    list.splice(at, 1);
    return { ok: true };
  });
  router.add('GET', '/uploads/personal/:name', ({ params, server }) => {
    const file = server.data.personalFiles?.[params.name];
    if (!file) fail(404, 'Not found');
    return new Reply(200, file.body, { 'Content-Type': file.type, 'Cache-Control': 'no-store' });
  });
}
