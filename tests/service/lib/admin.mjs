// The realm administration side of the replacement realm: the settings record
// of the realm settings modal. Every call is in the request log like any other.
import { fail } from './http.mjs';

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
}
