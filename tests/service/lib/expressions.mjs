// Expressions of the replacement servers: each realm's manifest (one emote,
// "wave", drawn by the realm's expression image), and the central server's
// personal manifests, empty unless a test puts expressions in them.
import { fail } from './http.mjs';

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
}
