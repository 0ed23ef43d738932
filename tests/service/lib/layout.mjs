// The realm calls of the client's main layout: the user's presence (status,
// custom status, activity), roles and the view-as session, channel pins.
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
    return { roles: ctx.server.data.roles ?? [] };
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
}
