// Friends as the central server keeps them: friendships (shared with the
// group chats, which check that members are friends), requests by exact
// username, and each user's private personal roles.
//
// Rules the client leaves to the server, as this service plays them:
// - a request names an existing user other than oneself who is not already a friend, at most one open request per pair
//   (either direction);
// - only the receiver accepts; either side rejects (the sender's reject cancels);
// - at most 69 personal roles a user; a role name is 1-32 characters, a colour "#rrggbb" or null;
// - every change of a friendship or a request tells both users "friends:sync".
import { randomUUID } from 'node:crypto';
import { fail } from './http.mjs';

export const MAX_PERSONAL_ROLES = 69;

export const friendData = () => ({ friendRequests: [], personalRoles: [], roleAssignments: [] });

export const areFriends = (server, a, b) => server.data.friendships.some(([x, y]) => (x === a && y === b) || (x === b && y === a));

const COLOR = /^#[0-9a-f]{6}$/i;

function friendView(u) {
  const p = u.profile ?? {};
  return {
    id: u.id,
    username: u.username,
    avatar: p.avatar ?? null,
    banner: p.banner ?? null,
    status: p.status ?? null,
    customStatusText: p.customStatusText ?? null,
    activityType: p.activityType ?? null,
    activityText: p.activityText ?? null,
    activityStartedAt: p.activityStartedAt ?? null,
  };
}

function roleFields(body) {
  const name = typeof body?.name === 'string' ? body.name.trim() : '';
  if (!name || name.length > 32) fail(400, 'Role name must be 1-32 characters');
  const color = body?.color ?? null;
  if (color !== null && !(typeof color === 'string' && COLOR.test(color))) fail(400, 'Color must be #rrggbb or null');
  return { name, color };
}

function addFriendship(server, a, b) {
  if (!areFriends(server, a, b)) server.data.friendships.push([a, b]);
}

function tellSync(server, ...userIds) {
  for (const userId of userIds) server.emit('friends:sync', undefined, { userId });
}

export function addFriendRoutes(router, { requireUser }) {
  const userById = (server, id) => server.data.users.find((u) => u.id === id);

  router.add('GET', '/api/friends', async (ctx) => {
    const user = await requireUser(ctx);
    return ctx.server.data.users.filter((u) => u.id !== user.id && areFriends(ctx.server, u.id, user.id)).map(friendView);
  });

  router.add('GET', '/api/friends/requests', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const incoming = server.data.friendRequests
      .filter((r) => r.toId === user.id)
      .map((r) => ({ id: r.id, from_username: userById(server, r.fromId)?.username ?? null, from_avatar: userById(server, r.fromId)?.profile?.avatar ?? null }));
    const outgoing = server.data.friendRequests
      .filter((r) => r.fromId === user.id)
      .map((r) => ({ id: r.id, to_username: userById(server, r.toId)?.username ?? null, to_avatar: userById(server, r.toId)?.profile?.avatar ?? null }));
    return { incoming, outgoing };
  });

  router.add('POST', '/api/friends/request', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const username = typeof ctx.body?.username === 'string' ? ctx.body.username.trim() : '';
    if (!username) fail(400, 'Username is required');
    const target = server.data.users.find((u) => u.username === username);
    if (!target) fail(404, 'User not found');
    if (target.id === user.id) fail(400, 'You cannot add yourself');
    if (areFriends(server, target.id, user.id)) fail(409, 'You are already friends');
    if (server.data.friendRequests.some((r) => (r.fromId === user.id && r.toId === target.id) || (r.fromId === target.id && r.toId === user.id))) {
      fail(409, 'A friend request between you is already pending');
    }
    const request = { id: `fr-${randomUUID()}`, fromId: user.id, toId: target.id, createdAt: Math.floor(Date.now() / 1000) };
    server.data.friendRequests.push(request);
    tellSync(server, target.id, user.id);
    return { ok: true, id: request.id };
  });

  router.add('POST', '/api/friends/accept', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const request = server.data.friendRequests.find((r) => r.id === ctx.body?.requestId && r.toId === user.id);
    if (!request) fail(404, 'Friend request not found');
    server.data.friendRequests = server.data.friendRequests.filter((r) => r !== request);
    addFriendship(server, request.fromId, request.toId);
    tellSync(server, request.fromId, request.toId);
    return { ok: true, friend: friendView(userById(server, request.fromId)) };
  });

  router.add('POST', '/api/friends/reject', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const request = server.data.friendRequests.find((r) => r.id === ctx.body?.requestId && (r.toId === user.id || r.fromId === user.id));
    if (!request) fail(404, 'Friend request not found');
    server.data.friendRequests = server.data.friendRequests.filter((r) => r !== request);
    tellSync(server, request.fromId, request.toId);
    return { ok: true };
  });

  router.add('DELETE', '/api/friends/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const other = ctx.params.id;
    if (!areFriends(server, user.id, other)) fail(404, 'Friend not found');
    server.data.friendships = server.data.friendships.filter(([x, y]) => !((x === user.id && y === other) || (x === other && y === user.id)));
    server.data.roleAssignments = server.data.roleAssignments.filter((a) => !(a.ownerId === user.id && a.friendId === other) && !(a.ownerId === other && a.friendId === user.id));
    tellSync(server, user.id, other);
    return { ok: true };
  });

  // personal roles: private to their owner
  const ownRole = (ctx, user) => {
    const role = ctx.server.data.personalRoles.find((r) => r.id === ctx.params.id && r.ownerId === user.id);
    if (!role) fail(404, 'Personal role not found');
    return role;
  };

  router.add('GET', '/api/friends/personal-roles', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const roles = server.data.personalRoles.filter((r) => r.ownerId === user.id).map((r) => ({ id: r.id, name: r.name, color: r.color }));
    const assignments = {};
    for (const a of server.data.roleAssignments.filter((x) => x.ownerId === user.id)) (assignments[a.friendId] ??= []).push(a.roleId);
    return { roles, assignments };
  });

  router.add('POST', '/api/friends/personal-roles', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const fields = roleFields(ctx.body);
    if (server.data.personalRoles.filter((r) => r.ownerId === user.id).length >= MAX_PERSONAL_ROLES) fail(400, `At most ${MAX_PERSONAL_ROLES} personal roles`);
    const role = { id: `pr-${randomUUID()}`, ownerId: user.id, ...fields };
    server.data.personalRoles.push(role);
    return { ok: true, role: { id: role.id, name: role.name, color: role.color } };
  });

  router.add('PUT', '/api/friends/personal-roles/:id', async (ctx) => {
    const user = await requireUser(ctx);
    Object.assign(ownRole(ctx, user), roleFields(ctx.body));
    return { ok: true };
  });

  router.add('DELETE', '/api/friends/personal-roles/:id', async (ctx) => {
    const user = await requireUser(ctx);
    const role = ownRole(ctx, user);
    ctx.server.data.personalRoles = ctx.server.data.personalRoles.filter((r) => r !== role);
    ctx.server.data.roleAssignments = ctx.server.data.roleAssignments.filter((a) => a.roleId !== role.id);
    return { ok: true };
  });

  router.add('PUT', '/api/friends/personal-roles/:id/friends/:friend', async (ctx) => {
    const user = await requireUser(ctx);
    const role = ownRole(ctx, user);
    const friendId = ctx.params.friend;
    if (!areFriends(ctx.server, user.id, friendId)) fail(404, 'Friend not found');
    if (typeof ctx.body?.assigned !== 'boolean') fail(400, 'assigned must be true or false');
    const list = ctx.server.data.roleAssignments;
    const at = list.findIndex((a) => a.ownerId === user.id && a.roleId === role.id && a.friendId === friendId);
    if (ctx.body.assigned && at < 0) list.push({ ownerId: user.id, roleId: role.id, friendId });
    if (!ctx.body.assigned && at >= 0) list.splice(at, 1);
    return { ok: true };
  });
}

export function addFriendControlRoutes(router, server) {
  const userNamed = (username) => {
    const user = server.data.users.find((u) => u.username === username);
    if (!user) fail(400, `no central user ${username}`);
    return user;
  };

  // POST /__test/friend-request {from, to}: an open request, as if sent (nobody is told).
  router.add('POST', '/__test/friend-request', ({ body }) => {
    const request = { id: `fr-${randomUUID()}`, fromId: userNamed(body?.from).id, toId: userNamed(body?.to).id, createdAt: Math.floor(Date.now() / 1000) };
    server.data.friendRequests.push(request);
    return { id: request.id };
  });

  // POST /__test/personal-roles {username, roles: [{name, color}]}: roles of that user (added to any there are).
  router.add('POST', '/__test/personal-roles', ({ body }) => {
    const user = userNamed(body?.username);
    const ids = (body?.roles ?? []).map((r) => {
      const role = { id: `pr-${randomUUID()}`, ownerId: user.id, ...roleFields(r) };
      server.data.personalRoles.push(role);
      return role.id;
    });
    return { ids };
  });
}
