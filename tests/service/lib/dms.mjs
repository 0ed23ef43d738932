// Direct conversations as the central server keeps them: messages stored as
// the clients encrypted them (the service never reads them), delivery and read
// marks, reactions, edits, deletes, pins, scheduled messages and retention
// agreed by both users; typing, delivery and retention relayed between the two.
//
// Rules the client leaves to the server, as this service plays them:
// - messages come back newest last, at most `limit` (50) of them, older than `before` (ms) when given;
// - a send carries at most 8 `attachment` parts; one larger than config `dmMaxAttachmentBytes` is refused with 413;
// - a scheduled message is kept aside until POST /__test/dm-publish; a delete of it cancels it;
// - a retention request with the same days as now is `immediate`; any other waits for the other user's answer.
import { randomUUID } from 'node:crypto';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { multipartParts } from './media.mjs';
import { dmConversation } from './devices.mjs';

export const dmDefaults = () => ({ dmMaxAttachmentBytes: 50 * 1024 * 1024 });
export const dmData = () => ({ dmMessages: [], dmScheduled: [], dmPins: [], dmRetentionRequests: [], dmUploads: {} });

const nowSeconds = () => Date.now() / 1000;
const DEFAULT_RETENTION = 365;

function reactionsFor(message, userId) {
  return (message.reactions ?? []).map((r) => ({ emoji: r.emoji, users: [...r.users], count: r.users.length, reacted: r.users.includes(userId) }));
}

/** The stored message as the HTTP replies carry it (snake case, times in seconds). */
export function snakeMessage(m, userId) {
  return {
    id: m.id,
    conversation_id: m.conversationId,
    sender_id: m.senderId,
    recipient_id: m.recipientId,
    encrypted_payload: m.encryptedPayload,
    message_type: m.messageType,
    system_type: m.systemType ?? null,
    system_data: m.systemData ?? null,
    attachments: m.attachments,
    attachment_url: m.attachments[0]?.url ?? null,
    attachment_type: m.attachments[0]?.type ?? null,
    attachment_size: m.attachments[0]?.size ?? null,
    attachment_name: m.attachments[0]?.name ?? null,
    nsfw_tags: m.nsfwTags,
    reactions: reactionsFor(m, userId),
    created_at: m.createdAt,
    edited_at: m.editedAt ?? null,
    delivered: m.delivered,
    voice_expires_at: m.voiceExpiresAt ?? null,
    ...(m.scheduledAt ? { scheduled_at: m.scheduledAt } : {}),
  };
}

/** The same in the socket's camel case. */
export function camelMessage(m, userId) {
  return {
    id: m.id,
    conversationId: m.conversationId,
    senderId: m.senderId,
    recipientId: m.recipientId,
    encryptedPayload: m.encryptedPayload,
    messageType: m.messageType,
    systemType: m.systemType ?? null,
    systemData: m.systemData ?? null,
    attachments: m.attachments,
    nsfwTags: m.nsfwTags,
    reactions: reactionsFor(m, userId),
    createdAt: m.createdAt,
    editedAt: m.editedAt ?? null,
    delivered: m.delivered,
    voiceExpiresAt: m.voiceExpiresAt ?? null,
  };
}

const otherOf = (conversation, userId) => conversation.userIds.find((id) => id !== userId) ?? userId;

/** Sends one message to both users' sockets (the sender's other devices too). */
function broadcast(server, conversation, event, make) {
  for (const userId of new Set(conversation.userIds)) server.emit(event, make(userId), { userId });
}

/** Stores a message and tells both users; answers it. */
export function postDirectMessage(server, conversation, fields) {
  const message = {
    id: `dmm-${randomUUID()}`,
    conversationId: conversation.id,
    senderId: fields.senderId,
    recipientId: otherOf(conversation, fields.senderId),
    encryptedPayload: fields.encryptedPayload ?? '',
    messageType: fields.messageType ?? 'user',
    systemType: fields.systemType ?? null,
    systemData: fields.systemData ?? null,
    attachments: fields.attachments ?? [],
    nsfwTags: fields.nsfwTags ?? [],
    reactions: [],
    createdAt: fields.createdAt ?? nowSeconds(),
    editedAt: null,
    delivered: false,
    voiceExpiresAt: fields.voiceExpiresAt ?? null,
    previewEnvelopes: fields.previewEnvelopes ?? [],
  };
  server.data.dmMessages.push(message);
  conversation.lastMessageAt = message.createdAt;
  if (fields.quiet) return message;
  broadcast(server, conversation, 'dm:message', (userId) => camelMessage(message, userId));
  return message;
}

const asList = (value) => {
  if (Array.isArray(value)) return value;
  if (typeof value !== 'string' || value === '') return [];
  try {
    const parsed = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
};
const tagsOf = (value) => asList(value).filter((t) => typeof t === 'string').map((t) => t.trim().toLowerCase()).filter(Boolean);
const numberOrNull = (value) => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

export function addDmRoutes(router, { requireUser }) {
  const userById = (server, id) => server.data.users.find((u) => u.id === id);
  const conversationById = (server, user, id) => {
    const conversation = server.data.dmConversations.find((c) => c.id === id);
    if (!conversation || !conversation.userIds.includes(user.id)) fail(404, 'Conversation not found');
    return conversation;
  };
  const conversationWith = (server, user, otherId) => {
    if (!userById(server, otherId)) fail(404, 'User not found');
    return dmConversation(server, user.id, otherId);
  };
  const ownMessage = (server, user, id, { sender = false } = {}) => {
    const message = server.data.dmMessages.find((m) => m.id === id);
    if (!message || (message.senderId !== user.id && message.recipientId !== user.id)) fail(404, 'Message not found');
    if (sender && message.senderId !== user.id) fail(403, 'Not your message');
    return message;
  };
  const conversationOfMessage = (server, message) => server.data.dmConversations.find((c) => c.id === message.conversationId);

  const conversationView = (server, conversation, user) => {
    const other = userById(server, otherOf(conversation, user.id));
    return {
      id: conversation.id,
      otherUserId: other?.id ?? null,
      otherUsername: other?.username ?? null,
      otherDisplayName: other?.profile?.displayName ?? other?.username ?? null,
      otherAvatar: other?.profile?.avatar ?? null,
      otherStatus: other?.profile?.status ?? null,
      lastMessageAt: conversation.lastMessageAt ? new Date(conversation.lastMessageAt * 1000).toISOString() : null,
      retentionDays: conversation.retentionDays ?? DEFAULT_RETENTION,
    };
  };

  router.add('GET', '/api/dms/conversations', async (ctx) => {
    const user = await requireUser(ctx);
    return ctx.server.data.dmConversations
      .filter((c) => c.userIds.includes(user.id) && (c.lastMessageAt || c.listed))
      .sort((a, b) => (b.lastMessageAt ?? 0) - (a.lastMessageAt ?? 0))
      .map((c) => conversationView(ctx.server, c, user));
  });

  router.add('GET', '/api/dms/:user/messages', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationWith(ctx.server, user, ctx.params.user);
    conversation.listed = true;
    const limit = Math.min(Math.max(Number(ctx.query.get('limit')) || 50, 1), 100);
    const before = numberOrNull(ctx.query.get('before'));
    const list = ctx.server.data.dmMessages
      .filter((m) => m.conversationId === conversation.id && (before === null || m.createdAt * 1000 < before))
      .sort((a, b) => a.createdAt - b.createdAt)
      .slice(-limit);
    return { conversationId: conversation.id, messages: list.map((m) => snakeMessage(m, user.id)) };
  });

  router.add('POST', '/api/dms/:user/send', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const conversation = conversationWith(server, user, ctx.params.user);
    let fields = ctx.body ?? {};
    const attachments = [];
    const type = String(ctx.headers['content-type'] ?? '');
    if (type.startsWith('multipart/form-data')) {
      const parts = multipartParts(ctx.body, type);
      fields = Object.fromEntries(parts.filter((p) => p.filename === undefined).map((p) => [p.name, p.data.toString('utf8')]));
      const files = parts.filter((p) => p.name === 'attachment' && p.filename !== undefined);
      if (files.length > 8) fail(400, 'Too many attachments');
      for (const file of files) {
        if (file.data.length > server.config.dmMaxAttachmentBytes) fail(413, 'File too large');
        const id = randomUUID();
        server.data.dmUploads[id] = { type: file.type ?? 'application/octet-stream', data: Buffer.from(file.data) };
        attachments.push({ url: `/api/dms/uploads/${id}`, type: file.type ?? 'application/octet-stream', size: file.data.length, name: file.filename });
      }
    }
    if (typeof fields.encryptedPayload !== 'string') fail(400, 'encryptedPayload is required');
    const scheduledAt = numberOrNull(fields.scheduledAt);
    const base = {
      senderId: user.id,
      encryptedPayload: fields.encryptedPayload,
      attachments,
      nsfwTags: tagsOf(fields.nsfwTags),
      voiceExpiresAt: numberOrNull(fields.voiceExpiresAt),
      previewEnvelopes: asList(fields.notificationPreviewEnvelopes),
    };
    if (scheduledAt !== null && scheduledAt * 1000 > Date.now()) {
      const pending = { ...base, id: `dmm-${randomUUID()}`, conversationId: conversation.id, scheduledAt };
      server.data.dmScheduled.push(pending);
      return { id: pending.id, conversation_id: conversation.id, sender_id: user.id, encrypted_payload: pending.encryptedPayload, scheduled_at: scheduledAt, attachments };
    }
    const message = postDirectMessage(server, conversation, base);
    server.emit('dm:sent', { messageId: message.id, delivered: false }, { userId: user.id });
    return snakeMessage(message, user.id);
  });

  router.add('GET', '/api/dms/uploads/:id', (ctx) => {
    const upload = Object.hasOwn(ctx.server.data.dmUploads, ctx.params.id) ? ctx.server.data.dmUploads[ctx.params.id] : null;
    if (!upload) fail(404, 'Not found');
    return new Reply(200, upload.data, { 'Content-Type': upload.type });
  });

  router.add('POST', '/api/dms/:message/reactions', async (ctx) => {
    const user = await requireUser(ctx);
    const message = ownMessage(ctx.server, user, ctx.params.message);
    const emoji = typeof ctx.body?.emoji === 'string' ? ctx.body.emoji.trim() : '';
    if (!emoji) fail(400, 'emoji is required');
    let entry = message.reactions.find((r) => r.emoji === emoji);
    if (!entry) message.reactions.push((entry = { emoji, users: [] }));
    entry.users = entry.users.includes(user.id) ? entry.users.filter((id) => id !== user.id) : [...entry.users, user.id];
    message.reactions = message.reactions.filter((r) => r.users.length > 0);
    broadcast(ctx.server, conversationOfMessage(ctx.server, message), 'dm:reaction:update', (userId) => ({ messageId: message.id, reactions: reactionsFor(message, userId) }));
    return { reactions: reactionsFor(message, user.id) };
  });

  router.add('PATCH', '/api/dms/:message', async (ctx) => {
    const user = await requireUser(ctx);
    const message = ownMessage(ctx.server, user, ctx.params.message, { sender: true });
    if (typeof ctx.body?.encryptedPayload !== 'string') fail(400, 'encryptedPayload is required');
    message.encryptedPayload = ctx.body.encryptedPayload;
    message.editedAt = nowSeconds();
    broadcast(ctx.server, conversationOfMessage(ctx.server, message), 'dm:message:update', (userId) => camelMessage(message, userId));
    return { ok: true };
  });

  router.add('DELETE', '/api/dms/:message', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const scheduled = server.data.dmScheduled.findIndex((m) => m.id === ctx.params.message && m.senderId === user.id);
    if (scheduled >= 0) {
      server.data.dmScheduled.splice(scheduled, 1);
      return { ok: true };
    }
    const message = ownMessage(server, user, ctx.params.message, { sender: true });
    server.data.dmMessages = server.data.dmMessages.filter((m) => m !== message);
    server.data.dmPins = server.data.dmPins.filter((p) => p.messageId !== message.id);
    broadcast(server, conversationOfMessage(server, message), 'dm:message:delete', () => ({ messageId: message.id, conversationId: message.conversationId }));
    return { ok: true };
  });

  router.add('POST', '/api/dms/conversations/:id/mark-read', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationById(ctx.server, user, ctx.params.id);
    conversation.readAt ??= {};
    conversation.readAt[user.id] = nowSeconds();
    return { ok: true };
  });

  router.add('GET', '/api/dms/conversations/:id/pins', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationById(ctx.server, user, ctx.params.id);
    const pins = ctx.server.data.dmPins.filter((p) => p.conversationId === conversation.id);
    return {
      pins: pins.flatMap((p) => {
        const message = ctx.server.data.dmMessages.find((m) => m.id === p.messageId);
        return message ? [{ messageId: p.messageId, pinnedBy: p.pinnedBy, pinnedAt: p.pinnedAt, message: snakeMessage(message, user.id) }] : [];
      }),
    };
  });

  const setPinned = async (ctx, pinned) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const message = ownMessage(server, user, ctx.params.message);
    server.data.dmPins = server.data.dmPins.filter((p) => p.messageId !== message.id);
    if (pinned) server.data.dmPins.push({ conversationId: message.conversationId, messageId: message.id, pinnedBy: user.id, pinnedAt: nowSeconds() });
    broadcast(server, conversationOfMessage(server, message), 'dm:pin:update', () => ({ conversationId: message.conversationId, messageId: message.id, pinned }));
    return { ok: true };
  };
  router.add('PUT', '/api/dms/:message/pin', (ctx) => setPinned(ctx, true));
  router.add('DELETE', '/api/dms/:message/pin', (ctx) => setPinned(ctx, false));

  router.add('GET', '/api/dms/conversations/:id/retention-request', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationById(ctx.server, user, ctx.params.id);
    const request = ctx.server.data.dmRetentionRequests.find((r) => r.conversationId === conversation.id && r.status === 'pending');
    if (!request) return { request: null };
    return { request: { id: request.id, requester_id: request.requesterId, requesterUsername: userById(ctx.server, request.requesterId)?.username ?? null, requested_days: request.days } };
  });

  router.add('POST', '/api/dms/conversations/:id/request-retention', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationById(ctx.server, user, ctx.params.id);
    const days = Number(ctx.body?.retentionDays);
    if (![7, 30, 90, 180, 365, 1825].includes(days)) fail(400, 'Invalid retention period');
    if (days === (conversation.retentionDays ?? DEFAULT_RETENTION)) return { immediate: true, requestId: null };
    for (const r of ctx.server.data.dmRetentionRequests) if (r.conversationId === conversation.id && r.status === 'pending') r.status = 'replaced';
    const request = { id: `ret-${randomUUID()}`, conversationId: conversation.id, requesterId: user.id, days, status: 'pending' };
    ctx.server.data.dmRetentionRequests.push(request);
    return { immediate: false, requestId: request.id };
  });

  router.add('POST', '/api/dms/conversations/:id/respond-retention', async (ctx) => {
    const user = await requireUser(ctx);
    const conversation = conversationById(ctx.server, user, ctx.params.id);
    const request = ctx.server.data.dmRetentionRequests.find((r) => r.conversationId === conversation.id && r.status === 'pending');
    if (!request) fail(404, 'No pending request');
    if (request.requesterId === user.id) fail(403, 'Only the other user can answer');
    const accept = ctx.body?.accept === true;
    request.status = accept ? 'accepted' : 'declined';
    if (accept) conversation.retentionDays = request.days;
    return { retentionDays: conversation.retentionDays ?? DEFAULT_RETENTION };
  });
}

/** Socket events of direct chats: registration, delivery receipts, typing and retention relayed to the other user. */
export function dmSocketEvents() {
  const conversationOfOther = (server, socket, otherId) => {
    if (typeof otherId !== 'string') return null;
    return server.data.dmConversations.find((c) => c.userIds.includes(socket.data.userId) && c.userIds.includes(otherId)) ?? null;
  };
  const relayTyping = (event) => (server, socket, payload) => {
    const conversation = conversationOfOther(server, socket, payload?.recipientId);
    if (conversation) server.emit(event, { userId: socket.data.userId, conversationId: conversation.id }, { userId: payload.recipientId });
  };
  const relayRetention = (event) => (server, socket, payload) => {
    const conversation = server.data.dmConversations.find((c) => c.id === payload?.conversationId && c.userIds.includes(socket.data.userId));
    if (!conversation) return;
    const requester = server.data.users.find((u) => u.id === socket.data.userId);
    const extra = event === 'dm:retention:request' ? { requesterId: socket.data.userId, requesterUsername: requester?.username ?? null } : {};
    server.emit(event, { ...payload, ...extra }, { userId: otherOf(conversation, socket.data.userId) });
  };
  return {
    'dm:register': () => {},
    'dm:delivered': (server, socket, payload) => {
      const message = server.data.dmMessages.find((m) => m.id === payload?.messageId && m.recipientId === socket.data.userId);
      if (!message || message.delivered) return;
      message.delivered = true;
      server.emit('dm:delivery-ack', { messageId: message.id, conversationId: message.conversationId }, { userId: message.senderId });
    },
    'dm:typing:start': relayTyping('dm:typing:start'),
    'dm:typing:stop': relayTyping('dm:typing:stop'),
    'dm:retention:request': relayRetention('dm:retention:request'),
    'dm:retention:response': relayRetention('dm:retention:response'),
  };
}

export function addDmControlRoutes(router, server) {
  const userNamed = (username) => {
    const user = server.data.users.find((u) => u.username === username);
    if (!user) fail(400, `no central user ${username}`);
    return user;
  };

  // POST /__test/dm-messages {from, to, messages: [{encryptedPayload?, createdAt? (s), messageType?, systemType?, systemData?}], quiet?}
  // stores messages as if `from` had sent them (without telling anyone when `quiet`); answers their ids.
  router.add('POST', '/__test/dm-messages', ({ body }) => {
    const from = userNamed(body?.from);
    const to = userNamed(body?.to);
    const conversation = dmConversation(server, from.id, to.id);
    const ids = (body?.messages ?? []).map((m) => postDirectMessage(server, conversation, { ...m, senderId: from.id, quiet: body.quiet === true }).id);
    return { conversationId: conversation.id, ids };
  });

  // GET-like POST /__test/dm-state {conversationId}: what the service holds of a conversation.
  router.add('POST', '/__test/dm-state', ({ body }) => {
    const conversation = server.data.dmConversations.find((c) => c.id === body?.conversationId);
    if (!conversation) fail(404, 'no conversation');
    return {
      retentionDays: conversation.retentionDays ?? DEFAULT_RETENTION,
      readAt: conversation.readAt ?? {},
      messages: server.data.dmMessages.filter((m) => m.conversationId === conversation.id),
      scheduled: server.data.dmScheduled.filter((m) => m.conversationId === conversation.id),
    };
  });

  // POST /__test/dm-change {ids, remove?, encryptedPayload?}: the service forgets these messages, or rewrites their payload.
  router.add('POST', '/__test/dm-change', ({ body }) => {
    const ids = new Set(body?.ids ?? []);
    if (body?.remove === true) server.data.dmMessages = server.data.dmMessages.filter((m) => !ids.has(m.id));
    else for (const m of server.data.dmMessages) if (ids.has(m.id)) m.encryptedPayload = String(body?.encryptedPayload ?? '');
    return { ok: true };
  });

  // POST /__test/dm-publish {id}: a scheduled message goes out now.
  router.add('POST', '/__test/dm-publish', ({ body }) => {
    const index = server.data.dmScheduled.findIndex((m) => m.id === body?.id);
    if (index < 0) fail(404, 'no scheduled message');
    const [pending] = server.data.dmScheduled.splice(index, 1);
    const conversation = server.data.dmConversations.find((c) => c.id === pending.conversationId);
    const message = postDirectMessage(server, conversation, { ...pending, createdAt: nowSeconds() });
    server.emit('dm:message:published', { id: pending.id, conversationId: conversation.id, messageId: message.id }, { userId: pending.senderId });
    return { id: message.id };
  });
}
