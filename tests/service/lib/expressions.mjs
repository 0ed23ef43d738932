// Expressions of the replacement servers: each realm's manifest (one emote,
// "wave", drawn by the realm's expression image), and the central server's
// personal manifests, empty unless a test puts expressions in them.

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
