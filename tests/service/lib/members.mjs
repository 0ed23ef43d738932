import { fail } from './http.mjs';

// Members and presence of a realm: the member list with role styling and
// presence fields, the online list sent as "presence:update", and the control
// route that changes a member's presence and sends the list.

const ROLE_FIELDS = ['displayName', 'avatar', 'isBot', 'roleName', 'roleHoist', 'rolePosition', 'roleIcon', 'roleColor', 'roleStyleType', 'roleStyleColors'];
const PRESENCE_FIELDS = ['status', 'customStatusText', 'activityType', 'activityText', 'activityStartedAt', 'clients'];

/** The fields of a seeded member this module keeps: role styling, `presence` ({status, ...}), `hiddenChannels` (ids it cannot see). */
export function seededMemberFields(seed) {
  const out = {};
  for (const k of ROLE_FIELDS) if (k in seed) out[k] = seed[k];
  if (seed.presence && typeof seed.presence === 'object') applyPresence(out, seed.presence);
  if (Array.isArray(seed.hiddenChannels)) out.hiddenChannels = seed.hiddenChannels.map(String);
  return out;
}

function applyPresence(m, presence) {
  for (const k of PRESENCE_FIELDS) {
    if (!(k in presence)) continue;
    if (k === 'status' || k === 'customStatusText' || k === 'clients') m[k] = presence[k];
    else m.activity = { ...(m.activity ?? {}), [k]: presence[k] };
  }
}

/** The member record the realm hands out (presence fields as last set; the layout's status routes write the same fields). */
export function memberRecord(m) {
  const record = {
    id: m.id,
    username: m.username,
    displayName: m.displayName ?? null,
    avatar: m.avatar ?? null,
    accountType: m.centralUserId ? 'central' : 'local',
    role: m.role,
    isOwner: m.isOwner === true,
    isBot: m.isBot === true,
    verified: m.verified === true,
    roleName: m.roleName ?? null,
    roleHoist: m.roleHoist === true,
    rolePosition: m.rolePosition ?? 0,
    roleIcon: m.roleIcon ?? null,
    roleColor: m.roleColor ?? null,
    roleStyleType: m.roleStyleType ?? null,
    roleStyleColors: m.roleStyleColors ?? null,
    status: m.status ?? 'offline',
    customStatusText: m.customStatusText ?? null,
  };
  for (const k of ['activityType', 'activityText', 'activityStartedAt']) record[k] = m.activity?.[k] ?? null;
  if (Array.isArray(m.clients)) record.clients = m.clients;
  return record;
}

/** The online list: every member whose status has been set and is not "offline" (case as stored). */
export const onlineList = (server) => server.data.members.filter((m) => typeof m.status === 'string' && m.status !== 'offline').map(memberRecord);

/** GET /api/users [?channelId]: the members (who can see the channel, when one is named). */
export function addRealmMemberRoutes(router, requireMember) {
  router.add('GET', '/api/users', async (ctx) => {
    await requireMember(ctx);
    const channelId = ctx.query.get('channelId');
    const members = ctx.server.data.members.filter((m) => !channelId || !(m.hiddenChannels ?? []).includes(channelId));
    return members.map(memberRecord);
  });
}

/** Control routes: presence changes and the online list sent. */
export function addRealmMemberControlRoutes(router) {
  // POST /__test/presence {updates?: [{username | userId, ...presence fields (null clears, "offline" leaves)}], send?: true, list?: [...], burst?: {count, intervalMs}}
  // applies the updates, then sends "presence:update" with `list` when given (as is), else the online list; answers {reached, online}.
  router.add('POST', '/__test/presence', ({ body, server }) => {
    for (const u of body?.updates ?? []) {
      const m = server.data.members.find((x) => (u.userId !== undefined ? x.id === u.userId : x.username === u.username));
      if (!m) fail(400, `no member ${u.username ?? u.userId}`);
      applyPresence(m, u);
    }
    const list = Array.isArray(body?.list) ? body.list : onlineList(server);
    const reached = body?.send === false ? 0 : server.emit('presence:update', list);
    // burst {count, intervalMs}: that many more full lists, spaced; each one flips a tenth of the online members between "online" and "away"
    const burst = body?.burst;
    if (burst && Number.isInteger(burst.count) && burst.count > 0) {
      const step = Number.isFinite(burst.intervalMs) ? Math.max(0, burst.intervalMs) : 20;
      for (let n = 1; n <= burst.count; n += 1) {
        setTimeout(() => {
          const online = onlineList(server).map((u, i) => (i % 10 === n % 10 ? { ...u, status: u.status === 'away' ? 'online' : 'away' } : u));
          server.emit('presence:update', online);
        }, n * step);
      }
    }
    return { reached, online: list.length };
  });
}
