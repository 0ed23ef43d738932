// The central notification feed: items per user (direct messages, mentions,
// friend requests ...), read marks, and the unread summary the client
// applies to its badges.
//
// Rules the client leaves to the server, as this service plays them:
// - the feed answers the user's items newest first (by `createdAt`, then the later added), at most `limit` (100);
// - a direct-message item may hold one preview envelope per device; the feed hands each device only its own, under
//   `encryptedPreviewEnvelope`;
// - the summary counts unread items: "dm_message" by conversation, "server_mention" by realm and by realm + ":" +
//   channel id (the item's `channelId`); a summary set through the control route answers instead until reset;
// - read marks emit a fresh "notification:summary" to the user.
import { randomUUID } from 'node:crypto';
import { fail } from './http.mjs';

export const notificationData = () => ({ notifications: [], notificationSummaries: {}, readStreams: [] });

const nowSeconds = () => Math.floor(Date.now() / 1000);

function envelopeFor(item, deviceId) {
  if (Array.isArray(item.envelopes)) return item.envelopes.find((e) => e.deviceId === deviceId) ?? null;
  return item.encryptedPreviewEnvelope ?? null;
}

/** An item as the client reads it, for one device. */
function publicItem(item, deviceId) {
  const { userId: _userId, envelopes: _envelopes, channelId: _channelId, ...rest } = item;
  return { ...rest, encryptedPreviewEnvelope: envelopeFor(item, deviceId) };
}

export function summaryOf(server, userId) {
  if (Object.hasOwn(server.data.notificationSummaries, userId)) return server.data.notificationSummaries[userId];
  const summary = { totalUnread: 0, dmByConversation: {}, mentionsByChannel: {}, mentionsByRealm: {} };
  const bump = (map, key) => (map[key] = (map[key] ?? 0) + 1);
  for (const item of server.data.notifications) {
    if (item.userId !== userId || item.readAt !== null) continue;
    summary.totalUnread += 1;
    if (item.type === 'dm_message' && item.sourceId) bump(summary.dmByConversation, item.sourceId);
    if (item.type === 'server_mention' && item.sourceId) {
      bump(summary.mentionsByRealm, item.sourceId);
      if (item.channelId) bump(summary.mentionsByChannel, `${item.sourceId}:${item.channelId}`);
    }
  }
  return summary;
}

const emitSummary = (server, userId) => server.emit('notification:summary', summaryOf(server, userId), { userId });

/** Stores an item for a user and tells that user's sockets (each its devices' view of it); answers the item. */
export function addNotification(server, userId, fields, { quiet = false } = {}) {
  const item = {
    id: typeof fields.id === 'string' ? fields.id : `n-${randomUUID()}`,
    userId,
    type: typeof fields.type === 'string' ? fields.type : 'friend_request',
    sourceId: fields.sourceId ?? null,
    channelId: fields.channelId ?? null,
    messageId: fields.messageId ?? null,
    readAt: fields.readAt ?? null,
    createdAt: Number.isFinite(fields.createdAt) ? fields.createdAt : nowSeconds(),
    actorName: fields.actorName ?? null,
    payload: fields.payload ?? {},
    ...(Array.isArray(fields.envelopes) ? { envelopes: fields.envelopes } : {}),
    ...(fields.encryptedPreviewEnvelope !== undefined ? { encryptedPreviewEnvelope: fields.encryptedPreviewEnvelope } : {}),
  };
  server.data.notifications.push(item);
  if (!quiet) {
    // an event carries no device: only an envelope-free view goes out, the feed answers each device its own
    server.emit('notification:new', publicItem({ ...item, envelopes: [] }, null), { userId });
    emitSummary(server, userId);
  }
  return item;
}

export function addNotificationRoutes(router, { requireUser }) {
  const itemsOf = (server, userId) => server.data.notifications.filter((n) => n.userId === userId);

  router.add('GET', '/api/notifications', async (ctx) => {
    const user = await requireUser(ctx);
    const limit = Math.min(Math.max(Number(ctx.query.get('limit')) || 100, 1), 100);
    const deviceId = ctx.query.get('deviceId');
    // newest first; of two in the same second, the one added later
    const items = itemsOf(ctx.server, user.id).reverse().sort((a, b) => b.createdAt - a.createdAt);
    return items.slice(0, limit).map((item) => publicItem(item, deviceId));
  });

  router.add('GET', '/api/notifications/summary', async (ctx) => summaryOf(ctx.server, (await requireUser(ctx)).id));

  router.add('POST', '/api/notifications/read-all', async (ctx) => {
    const user = await requireUser(ctx);
    for (const item of itemsOf(ctx.server, user.id)) item.readAt ??= nowSeconds();
    delete ctx.server.data.notificationSummaries[user.id];
    emitSummary(ctx.server, user.id);
    return { ok: true };
  });

  // a realm channel read on any device: its mentions are read
  router.add('POST', '/api/notifications/read-stream', async (ctx) => {
    const user = await requireUser(ctx);
    const b = ctx.body ?? {};
    if (b.streamKind !== 'server' || typeof b.streamId !== 'string' || typeof b.subsourceId !== 'string') fail(400, 'Invalid stream');
    ctx.server.data.readStreams.push({ userId: user.id, streamId: b.streamId, subsourceId: b.subsourceId });
    for (const item of itemsOf(ctx.server, user.id)) {
      if (item.type === 'server_mention' && item.sourceId === b.streamId && item.channelId === b.subsourceId) item.readAt ??= nowSeconds();
    }
    emitSummary(ctx.server, user.id);
    return { ok: true };
  });

  router.add('POST', '/api/notifications/:id/read', async (ctx) => {
    const user = await requireUser(ctx);
    const item = itemsOf(ctx.server, user.id).find((n) => n.id === ctx.params.id);
    if (!item) fail(404, 'Notification not found');
    item.readAt ??= nowSeconds();
    emitSummary(ctx.server, user.id);
    return { ok: true };
  });
}

export function addNotificationControlRoutes(router, server) {
  const userNamed = (username) => {
    const user = server.data.users.find((u) => u.username === username);
    if (!user) fail(400, `no central user ${username}`);
    return user;
  };

  // POST /__test/notification {username, item: {type, actorName?, sourceId?, channelId?, messageId?, payload?,
  // envelopes?: [{deviceId, encryptedPayload}], createdAt? (s), readAt?}, quiet?}: stores the item for the user and
  // (unless quiet) emits "notification:new" and the new summary; answers its id.
  router.add('POST', '/__test/notification', ({ body }) => {
    const user = userNamed(body?.username);
    return { id: addNotification(server, user.id, body?.item ?? {}, { quiet: body?.quiet === true }).id };
  });

  // POST /__test/notification-summary {username, summary}: the summary the user's client is sent (by the socket) and
  // answered (by the route) from now on; null goes back to counting the items.
  router.add('POST', '/__test/notification-summary', ({ body }) => {
    const user = userNamed(body?.username);
    if (body?.summary === null) delete server.data.notificationSummaries[user.id];
    else server.data.notificationSummaries[user.id] = body?.summary ?? {};
    return { reached: emitSummary(server, user.id) };
  });
}
