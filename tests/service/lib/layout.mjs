// The realm calls of the client's main layout: the user's presence (status,
// custom status, activity), roles and the view-as session, channel pins, and
// the own-profile drawer's picture and bio, and the member's banner and display name.
import { fail } from './http.mjs';

const STATUSES = new Set(['online', 'away', 'sleeping', 'dnd', 'invisible', 'offline']);

/** Routes of a realm; `requireMember(ctx)` answers the signed-in member or fails. */
export function addRealmLayoutRoutes(router, requireMember) {
  router.add('PUT', '/api/profile/me/status', async (ctx) => {
    const m = await requireMember(ctx);
    const status = ctx.body?.status;
    if (!STATUSES.has(status)) fail(400, 'Invalid status');
    m.status = status;
    return { status };
  });

  router.add('PUT', '/api/profile/me/custom-status', async (ctx) => {
    const m = await requireMember(ctx);
    const text = ctx.body?.customStatusText;
    if (typeof text !== 'string' || text.length > 128) fail(400, 'Invalid custom status');
    m.customStatusText = text;
    return { customStatusText: text };
  });
  router.add('DELETE', '/api/profile/me/custom-status', async (ctx) => {
    (await requireMember(ctx)).customStatusText = null;
    return { customStatusText: null };
  });

  router.add('PUT', '/api/profile/me/activity', async (ctx) => {
    const m = await requireMember(ctx);
    const { activityType, activityText, activityStartedAt = null } = ctx.body ?? {};
    if (typeof activityType !== 'string' || typeof activityText !== 'string') fail(400, 'Invalid activity');
    m.activity = { activityType, activityText, activityStartedAt };
    return m.activity;
  });
  router.add('DELETE', '/api/profile/me/activity', async (ctx) => {
    (await requireMember(ctx)).activity = null;
    return { activityType: null, activityText: null, activityStartedAt: null };
  });

  router.add('GET', '/api/roles', async (ctx) => {
    await requireMember(ctx);
    // the plain list holds the roles one can hand out; all=1 adds the default members role
    const roles = ctx.server.data.roles ?? [];
    return { roles: ctx.query.get('all') === '1' ? roles : roles.filter((r) => !r.is_default) };
  });

  router.add('DELETE', '/api/roles/view-as', async (ctx) => {
    const m = await requireMember(ctx);
    m.viewAsRole = null;
    return { ok: true };
  });

  router.add('GET', '/api/channels/:id/pins', async (ctx) => {
    await requireMember(ctx);
    return (ctx.server.data.pins ?? {})[ctx.params.id] ?? [];
  });

  router.add('PUT', '/api/profile/me', async (ctx) => {
    const m = await requireMember(ctx);
    const bio = ctx.body?.bio;
    if (typeof bio !== 'string' || bio.length > 500) fail(400, 'Bio must be at most 500 characters');
    m.bio = bio;
    return { ok: true };
  });

  router.add('PUT', '/api/profile/me/display-name', async (ctx) => {
    const m = await requireMember(ctx);
    const name = ctx.body?.displayName;
    if (typeof name !== 'string' || !name.trim() || name.length > 32) fail(400, 'Display name must be 1-32 characters');
    m.displayName = name.trim();
    return { displayName: m.displayName };
  });
  router.add('DELETE', '/api/profile/me/display-name', async (ctx) => {
    (await requireMember(ctx)).displayName = null;
    return { displayName: null };
  });

  // multipart with the field "avatar" or "banner"; the picture itself is not kept
  for (const kind of ['avatar', 'banner']) {
    router.add('POST', `/api/profile/me/${kind}`, async (ctx) => {
      const m = await requireMember(ctx);
      const type = String(ctx.headers['content-type'] ?? '');
      if (!type.startsWith('multipart/form-data') || typeof ctx.body !== 'string' || !new RegExp(`name="${kind}"`).test(ctx.body)) fail(400, `No ${kind} file`);
      m[kind] = `/uploads/${kind}-${m.id}-${Date.now()}.png`;
      return { [kind]: m[kind] };
    });
    router.add('DELETE', `/api/profile/me/${kind}`, async (ctx) => {
      (await requireMember(ctx))[kind] = null;
      return { [kind]: null };
    });
  }
}

/** Control routes of the layout. */
export function addRealmLayoutControlRoutes(router) {
  // POST /__test/view-as {username, role: {id, name} | null}: starts (or ends) that member's view-as session;
  // the role joins the realm's roles when it is new.
  router.add('POST', '/__test/view-as', ({ body, server }) => {
    const m = server.data.members.find((x) => x.username === body?.username);
    if (!m) fail(400, `no realm member ${body?.username}`);
    const role = body?.role ?? null;
    if (role === null) {
      m.viewAsRole = null;
      return { ok: true };
    }
    if (typeof role.name !== 'string' || role.id === undefined) fail(400, 'a role needs an id and a name');
    server.data.roles ??= [];
    if (!server.data.roles.some((r) => String(r.id) === String(role.id))) {
      server.data.roles.push({ id: role.id, name: role.name, color: null, permissions: 0, position: server.data.roles.length + 1, is_default: 0 });
    }
    m.viewAsRole = { roleId: role.id, roleName: role.name };
    return { ok: true };
  });
}
