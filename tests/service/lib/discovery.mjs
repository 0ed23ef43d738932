// Realm discovery: the central server's list of published realms, and each
// realm's publish status for its owner.
//
// Rules the client leaves to the servers, as this service plays them:
// - only a member with the owner flag may see the status as owner, publish or unpublish (others get `owner: false`
//   and 403);
// - publishing makes a permanent invite, resolvable on the central server, and lists the realm there (when the realm
//   knows its central server: startService links them); unpublishing takes the listing away;
// - the central search matches the trimmed `query` inside the name or the description, ignoring case; `limit` caps
//   the list (at most 100).
import { randomBytes } from 'node:crypto';
import { fail } from './http.mjs';

export const discoveryData = () => ({ discoverable: [] });

export function addCentralDiscoveryRoutes(router, requireUser) {
  router.add('GET', '/api/discovery', async (ctx) => {
    await requireUser(ctx);
    const limit = Math.min(100, Math.max(1, Number.parseInt(ctx.query.get('limit') ?? '60', 10) || 60));
    const query = (ctx.query.get('query') ?? '').trim().toLowerCase();
    const hit = (r) => !query || `${r.serverName ?? ''}\n${r.serverDescription ?? ''}`.toLowerCase().includes(query);
    return ctx.server.data.discoverable.filter(hit).slice(0, limit);
  });
}

export function addCentralDiscoveryControlRoutes(router, server) {
  // POST /__test/discovery {realms: [{serverUrl, serverName, ...}]}: listings as the central server would send them.
  router.add('POST', '/__test/discovery', ({ body }) => {
    if (!Array.isArray(body?.realms)) fail(400, 'realms must be a list');
    server.data.discoverable.push(...body.realms);
    return { count: server.data.discoverable.length };
  });
}

export function addRealmDiscoveryRoutes(router, requireMember) {
  const state = (server) => (server.data.discovery ??= { published: false, inviteCode: null });
  const isOwner = (m) => m.isOwner === true || m.role === 'owner';
  const inviteUrl = (server, code) => `${server.config.inviteCentralBase}/invite/${code}`;
  const requireOwner = async (ctx) => {
    const m = await requireMember(ctx);
    if (!isOwner(m)) fail(403, 'Only the server owner can manage discovery');
    return m;
  };

  router.add('GET', '/api/invites/discovery/status', async (ctx) => {
    const m = await requireMember(ctx);
    const d = state(ctx.server);
    if (!isOwner(m)) return { owner: false, published: d.published, inviteCode: null, inviteUrl: null };
    return { owner: true, published: d.published, inviteCode: d.inviteCode, inviteUrl: d.inviteCode ? inviteUrl(ctx.server, d.inviteCode) : null };
  });

  router.add('POST', '/api/invites/discovery/publish', async (ctx) => {
    await requireOwner(ctx);
    const { server } = ctx;
    const d = state(server);
    d.inviteCode ??= randomBytes(6).toString('base64url');
    d.published = true;
    const central = server.central;
    if (central) {
      const info = server.data.info;
      const listing = {
        serverUrl: server.url,
        serverName: info.name,
        serverDescription: info.description ?? '',
        serverIcon: info.serverIcon ?? null,
        serverBanner: info.serverBanner ?? null,
        memberCount: server.data.members.length,
        inviteCode: d.inviteCode,
        inviteUrl: inviteUrl(server, d.inviteCode),
      };
      central.data.discoverable = central.data.discoverable.filter((r) => r.serverUrl !== server.url);
      central.data.discoverable.push(listing);
      central.data.invites ??= [];
      central.data.invites = central.data.invites.filter((i) => i.code !== d.inviteCode);
      central.data.invites.push({ code: d.inviteCode, serverUrl: server.url, serverName: info.name, serverDescription: info.description ?? '', memberCount: listing.memberCount });
    }
    return { ok: true, inviteCode: d.inviteCode, inviteUrl: inviteUrl(server, d.inviteCode) };
  });

  router.add('DELETE', '/api/invites/discovery/unpublish', async (ctx) => {
    await requireOwner(ctx);
    const { server } = ctx;
    state(server).published = false;
    if (server.central) server.central.data.discoverable = server.central.data.discoverable.filter((r) => r.serverUrl !== server.url);
    return { ok: true };
  });
}
