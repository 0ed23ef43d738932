// Group chats as the central server keeps them: an owner, members who are
// the owner's friends, versioned keys (a new version whenever a member is
// removed), messages stored as the clients encrypted them, and the "gc:*"
// events to the members.
//
// Rules the client leaves to the server, as this service plays them:
// - only the owner adds or removes members and changes retention; added members must be the owner's friends;
// - a message naming a key version other than the active one is refused with 409;
// - friends are the pairs set through POST /__test/friends.
import { randomUUID } from 'node:crypto';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { multipartParts } from './media.mjs';
import { rotateGroupKey } from './devices.mjs';

export const groupData = () => ({ gcMessages: [], gcScheduled: [], friendships: [] });

const nowSeconds = () => Date.now() / 1000;
const RETENTIONS = [7, 30, 90, 180, 365, 1825];

const asTags = (value) => {
  let list = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      list = [];
    }
  }
  return Array.isArray(list) ? list.filter((t) => typeof t === 'string').map((t) => t.trim().toLowerCase()).filter(Boolean) : [];
};
const areFriends = (server, a, b) => server.data.friendships.some(([x, y]) => (x === a && y === b) || (x === b && y === a));

function groupMessageView(m, userId, server) {
  const sender = server.data.users.find((u) => u.id === m.senderId);
  const group = server.data.groupChats.find((g) => g.id === m.groupChatId);
  return {
    id: m.id,
    group_chat_id: m.groupChatId,
    sender_id: m.senderId,
    username: sender?.username ?? null,
    display_name: sender?.profile?.displayName ?? null,
    avatar: sender?.profile?.avatar ?? null,
    is_owner: group?.ownerId === m.senderId,
    key_version: m.keyVersion,
    encrypted_payload: m.encryptedPayload,
    message_type: m.messageType,
    system_type: m.systemType ?? null,
    system_data: m.systemData ?? null,
    attachments: m.attachments,
    nsfw_tags: m.nsfwTags,
    reactions: m.reactions.map((r) => ({ emoji: r.emoji, users: [...r.users], count: r.users.length, reacted: r.users.includes(userId) })),
    created_at: m.createdAt,
    edited_at: m.editedAt ?? null,
  };
}

/** Tells every member (and `extra` users) an event. */
function tellMembers(server, group, event, payload, extra = []) {
  for (const userId of new Set([...group.memberIds, ...extra])) server.emit(event, typeof payload === 'function' ? payload(userId) : payload, { userId });
}

export function addGroupRoutes(router, { requireUser }) {
  const userById = (server, id) => server.data.users.find((u) => u.id === id);
  const memberGroup = async (ctx) => {
    const user = await requireUser(ctx);
    const group = ctx.server.data.groupChats.find((g) => g.id === ctx.params.id);
    if (!group || !group.memberIds.includes(user.id)) fail(404, 'Group chat not found');
    return { user, group };
  };
  const ownerGroup = async (ctx) => {
    const found = await memberGroup(ctx);
    if (found.group.ownerId !== found.user.id) fail(403, 'Only the owner can do that');
    return found;
  };
  const summary = (server, group, user) => {
    const owner = userById(server, group.ownerId);
    const last = server.data.gcMessages.filter((m) => m.groupChatId === group.id).at(-1);
    return {
      id: group.id,
      name: group.name,
      avatar: group.avatar ?? null,
      ownerId: group.ownerId,
      ownerUsername: owner?.username ?? null,
      ownerDisplayName: owner?.profile?.displayName ?? null,
      ownerAvatar: owner?.profile?.avatar ?? null,
      retentionDays: group.retentionDays ?? 365,
      activeKeyVersion: group.activeKeyVersion,
      memberCount: group.memberIds.length,
      unreadCount: 0,
      isOwner: group.ownerId === user.id,
      lastMessageAt: last ? last.createdAt : null,
      createdAt: group.createdAt ?? nowSeconds(),
      updatedAt: last ? last.createdAt : (group.createdAt ?? nowSeconds()),
    };
  };
  const detail = (server, group, user) => ({
    ...summary(server, group, user),
    members: group.memberIds.map((id) => {
      const u = userById(server, id);
      return { id, username: u?.username ?? null, displayName: u?.profile?.displayName ?? null, avatar: u?.profile?.avatar ?? null, isOwner: id === group.ownerId, status: u?.profile?.status ?? null };
    }),
  });

  router.add('GET', '/api/group-chats/uploads/:id', (ctx) => {
    const upload = Object.hasOwn(ctx.server.data.dmUploads, ctx.params.id) ? ctx.server.data.dmUploads[ctx.params.id] : null;
    if (!upload) fail(404, 'Not found');
    return new Reply(200, upload.data, { 'Content-Type': upload.type });
  });

  router.add('GET', '/api/group-chats', async (ctx) => {
    const user = await requireUser(ctx);
    return ctx.server.data.groupChats.filter((g) => g.memberIds.includes(user.id)).map((g) => summary(ctx.server, g, user));
  });

  router.add('POST', '/api/group-chats', async (ctx) => {
    const user = await requireUser(ctx);
    const { server, body } = ctx;
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (!name || name.length > 80) fail(400, 'Group chat name must be 1-80 characters');
    const memberIds = Array.isArray(body?.memberIds) ? body.memberIds.filter((id) => typeof id === 'string') : [];
    if (memberIds.some((id) => !areFriends(server, id, user.id))) fail(403, 'Members must be your friends');
    const retentionDays = RETENTIONS.includes(body?.retentionDays) ? body.retentionDays : 365;
    const group = { id: `gc-${randomUUID()}`, name, ownerId: user.id, memberIds: [user.id, ...new Set(memberIds)], keys: [], activeKeyVersion: null, retentionDays, createdAt: nowSeconds() };
    rotateGroupKey(server, group);
    server.data.groupChats.push(group);
    tellMembers(server, group, 'gc:list:update', { groupChatId: group.id });
    return new Reply(201, { id: group.id });
  });

  router.add('GET', '/api/group-chats/:id', async (ctx) => {
    const { user, group } = await memberGroup(ctx);
    return detail(ctx.server, group, user);
  });

  router.add('POST', '/api/group-chats/:id/members', async (ctx) => {
    const { user, group } = await ownerGroup(ctx);
    const ids = Array.isArray(ctx.body?.memberIds) ? ctx.body.memberIds.filter((id) => typeof id === 'string') : [];
    if (ids.length === 0) fail(400, 'memberIds must be a non-empty list');
    if (ids.some((id) => !areFriends(ctx.server, id, user.id))) fail(403, 'Members must be your friends');
    group.memberIds = [...new Set([...group.memberIds, ...ids])];
    tellMembers(ctx.server, group, 'gc:member:added', { groupChatId: group.id });
    return { ok: true };
  });

  router.add('DELETE', '/api/group-chats/:id/members/:user', async (ctx) => {
    const { group } = await ownerGroup(ctx);
    const removed = ctx.params.user;
    if (removed === group.ownerId) fail(400, 'The owner cannot be removed');
    if (!group.memberIds.includes(removed)) fail(404, 'Not a member');
    group.memberIds = group.memberIds.filter((id) => id !== removed);
    ctx.server.emit('gc:removed', { groupChatId: group.id }, { userId: removed });
    const keyVersion = rotateGroupKey(ctx.server, group);
    tellMembers(ctx.server, group, 'gc:key:rotated', { groupChatId: group.id, keyVersion });
    tellMembers(ctx.server, group, 'gc:member:removed', { groupChatId: group.id });
    return { ok: true };
  });

  router.add('PATCH', '/api/group-chats/:id/avatar', async (ctx) => {
    const { group } = await ownerGroup(ctx);
    const parts = multipartParts(ctx.body, ctx.headers['content-type']);
    const file = parts.find((p) => p.name === 'avatar' && p.filename !== undefined);
    if (!file) fail(400, 'No avatar file');
    group.avatar = `/api/group-chats/${group.id}/avatar.png`;
    tellMembers(ctx.server, group, 'gc:list:update', { groupChatId: group.id });
    return { ok: true, avatar: group.avatar };
  });

  router.add('PATCH', '/api/group-chats/:id/retention', async (ctx) => {
    const { group } = await ownerGroup(ctx);
    if (!RETENTIONS.includes(ctx.body?.retentionDays)) fail(400, 'Invalid retention period');
    group.retentionDays = ctx.body.retentionDays;
    tellMembers(ctx.server, group, 'gc:retention:update', { groupChatId: group.id, retentionDays: group.retentionDays });
    return { ok: true };
  });

  router.add('GET', '/api/group-chats/:id/messages', async (ctx) => {
    const { user, group } = await memberGroup(ctx);
    const limit = Math.min(Math.max(Number(ctx.query.get('limit')) || 50, 1), 100);
    const before = Number(ctx.query.get('before'));
    const list = ctx.server.data.gcMessages
      .filter((m) => m.groupChatId === group.id && (!Number.isFinite(before) || before <= 0 || m.createdAt * 1000 < before))
      .sort((a, b) => a.createdAt - b.createdAt)
      .slice(-limit);
    return { messages: list.map((m) => groupMessageView(m, user.id, ctx.server)) };
  });

  router.add('POST', '/api/group-chats/:id/mark-read', async (ctx) => {
    await memberGroup(ctx);
    return { ok: true };
  });

  router.add('POST', '/api/group-chats/:id/messages', async (ctx) => {
    const { user, group } = await memberGroup(ctx);
    const { server } = ctx;
    let fields = ctx.body ?? {};
    const attachments = [];
    const type = String(ctx.headers['content-type'] ?? '');
    if (type.startsWith('multipart/form-data')) {
      const parts = multipartParts(ctx.body, type);
      fields = Object.fromEntries(parts.filter((p) => p.filename === undefined).map((p) => [p.name, p.data.toString('utf8')]));
      for (const file of parts.filter((p) => p.name === 'attachment' && p.filename !== undefined).slice(0, 1)) {
        const uploadId = randomUUID();
        server.data.dmUploads[uploadId] = { type: file.type ?? 'application/octet-stream', data: Buffer.from(file.data) };
        attachments.push({ url: `/api/group-chats/uploads/${uploadId}`, type: file.type ?? 'application/octet-stream', size: file.data.length, name: file.filename });
      }
    }
    if (typeof fields.encryptedPayload !== 'string') fail(400, 'encryptedPayload is required');
    if (Number(fields.keyVersion) !== group.activeKeyVersion) fail(409, 'Group key was rotated. Reload keys and try again.', { code: 'GC_KEY_VERSION_MISMATCH' });
    const scheduledAt = Number(fields.scheduledAt);
    if (Number.isFinite(scheduledAt) && scheduledAt * 1000 > Date.now()) {
      const pending = { id: `gcm-${randomUUID()}`, groupChatId: group.id, senderId: user.id, keyVersion: group.activeKeyVersion, encryptedPayload: fields.encryptedPayload, scheduledAt };
      server.data.gcScheduled.push(pending);
      return { id: pending.id, group_chat_id: group.id, sender_id: user.id, key_version: pending.keyVersion, encrypted_payload: pending.encryptedPayload, scheduled_at: scheduledAt };
    }
    const message = {
      id: `gcm-${randomUUID()}`,
      groupChatId: group.id,
      senderId: user.id,
      keyVersion: group.activeKeyVersion,
      encryptedPayload: fields.encryptedPayload,
      messageType: 'user',
      attachments,
      nsfwTags: asTags(fields.nsfwTags),
      reactions: [],
      createdAt: nowSeconds(),
    };
    server.data.gcMessages.push(message);
    tellMembers(server, group, 'gc:message', (userId) => {
      const view = groupMessageView(message, userId, server);
      return { ...view, groupChatId: group.id, senderId: message.senderId, keyVersion: message.keyVersion, encryptedPayload: message.encryptedPayload, createdAt: message.createdAt };
    });
    return groupMessageView(message, user.id, server);
  });

  const ownMessage = async (ctx, { sender = false } = {}) => {
    const { user, group } = await memberGroup(ctx);
    const message = ctx.server.data.gcMessages.find((m) => m.id === ctx.params.message && m.groupChatId === group.id);
    if (!message) fail(404, 'Message not found');
    if (sender && message.senderId !== user.id) fail(403, 'Not your message');
    return { user, group, message };
  };

  router.add('POST', '/api/group-chats/:id/messages/:message/reactions', async (ctx) => {
    const { user, group, message } = await ownMessage(ctx);
    const emoji = typeof ctx.body?.emoji === 'string' ? ctx.body.emoji.trim() : '';
    if (!emoji) fail(400, 'emoji is required');
    let entry = message.reactions.find((r) => r.emoji === emoji);
    if (!entry) message.reactions.push((entry = { emoji, users: [] }));
    entry.users = entry.users.includes(user.id) ? entry.users.filter((id) => id !== user.id) : [...entry.users, user.id];
    message.reactions = message.reactions.filter((r) => r.users.length > 0);
    tellMembers(ctx.server, group, 'gc:reaction:update', (userId) => ({ groupChatId: group.id, messageId: message.id, reactions: groupMessageView(message, userId, ctx.server).reactions }));
    return { ok: true };
  });

  router.add('PATCH', '/api/group-chats/:id/messages/:message', async (ctx) => {
    const { group, message } = await ownMessage(ctx, { sender: true });
    if (typeof ctx.body?.encryptedPayload !== 'string') fail(400, 'encryptedPayload is required');
    if (Number(ctx.body.keyVersion) !== group.activeKeyVersion) fail(409, 'Group key was rotated. Reload keys and try again.');
    Object.assign(message, { encryptedPayload: ctx.body.encryptedPayload, keyVersion: group.activeKeyVersion, editedAt: nowSeconds() });
    tellMembers(ctx.server, group, 'gc:message:update', (userId) => ({ ...groupMessageView(message, userId, ctx.server), groupChatId: group.id }));
    return { ok: true };
  });

  router.add('DELETE', '/api/group-chats/:id/messages/:message', async (ctx) => {
    const { group, message } = await ownMessage(ctx, { sender: true });
    ctx.server.data.gcMessages = ctx.server.data.gcMessages.filter((m) => m !== message);
    tellMembers(ctx.server, group, 'gc:message:delete', { groupChatId: group.id, messageId: message.id });
    return { ok: true };
  });
}

export function groupSocketEvents() {
  const relay = (event) => (server, socket, payload) => {
    const group = server.data.groupChats.find((g) => g.id === payload?.groupChatId && g.memberIds.includes(socket.data.userId));
    if (!group) return;
    for (const userId of group.memberIds) if (userId !== socket.data.userId) server.emit(event, { groupChatId: group.id, userId: socket.data.userId }, { userId });
  };
  return { 'gc:typing:start': relay('gc:typing:start'), 'gc:typing:stop': relay('gc:typing:stop') };
}

export function addGroupControlRoutes(router, server) {
  const userNamed = (username) => {
    const user = server.data.users.find((u) => u.username === username);
    if (!user) fail(400, `no central user ${username}`);
    return user;
  };

  // POST /__test/friends {usernames: [a, b, ...]}: every pair of them are friends.
  router.add('POST', '/__test/friends', ({ body }) => {
    const users = (body?.usernames ?? []).map(userNamed);
    for (const a of users) for (const b of users) if (a.id < b.id && !areFriends(server, a.id, b.id)) server.data.friendships.push([a.id, b.id]);
    return { ok: true };
  });

  // POST /__test/group-message {groupId, from, encryptedPayload, keyVersion}: a message as if sent, told to the members.
  router.add('POST', '/__test/group-message', ({ body }) => {
    const group = server.data.groupChats.find((g) => g.id === body?.groupId);
    if (!group) fail(404, 'no group chat');
    const sender = userNamed(body?.from);
    const message = { id: `gcm-${randomUUID()}`, groupChatId: group.id, senderId: sender.id, keyVersion: body.keyVersion, encryptedPayload: body.encryptedPayload, messageType: 'user', attachments: [], nsfwTags: [], reactions: [], createdAt: nowSeconds() };
    server.data.gcMessages.push(message);
    tellMembers(server, group, 'gc:message', (userId) => ({ ...groupMessageView(message, userId, server), groupChatId: group.id, senderId: sender.id, keyVersion: message.keyVersion, encryptedPayload: message.encryptedPayload, createdAt: message.createdAt }));
    return { id: message.id };
  });

  // POST /__test/group-publish {id}: a scheduled group message goes out now.
  router.add('POST', '/__test/group-publish', ({ body }) => {
    const index = server.data.gcScheduled.findIndex((m) => m.id === body?.id);
    if (index < 0) fail(404, 'no scheduled group message');
    const [pending] = server.data.gcScheduled.splice(index, 1);
    const group = server.data.groupChats.find((g) => g.id === pending.groupChatId);
    const message = { ...pending, id: `gcm-${randomUUID()}`, messageType: 'user', attachments: [], nsfwTags: [], reactions: [], createdAt: nowSeconds() };
    delete message.scheduledAt;
    server.data.gcMessages.push(message);
    tellMembers(server, group, 'gc:message', (userId) => ({ ...groupMessageView(message, userId, server), groupChatId: group.id, senderId: message.senderId, keyVersion: message.keyVersion, encryptedPayload: message.encryptedPayload, createdAt: message.createdAt }));
    server.emit('gc:message:published', { id: pending.id, groupChatId: group.id }, { userId: pending.senderId });
    return { id: message.id };
  });

  // POST /__test/group-key {groupId}: a new key version the members are not told about (a rotation the client has not seen).
  router.add('POST', '/__test/group-key', ({ body }) => {
    const group = server.data.groupChats.find((g) => g.id === body?.groupId);
    if (!group) fail(404, 'no group chat');
    return { keyVersion: rotateGroupKey(server, group), keys: group.keys };
  });
}
