// The channels side of the replacement realm: categories and channels with
// ordering and the user's preferences, message history with the `before`
// cursor (seconds, exclusive), the message socket events with their
// broadcasts, pins, threads, channel settings and the view-as session.
import { fail } from './http.mjs';
import { originFields } from './messageOrigin.mjs';
import { addPosterRoutes } from './poster.mjs';

const MANAGE_CHANNELS = 2 ** 40;
const ADMINISTRATOR = 2 ** 43;
const PAGE_LIMIT = 1_000;

/** True when `permissions` holds `mask` (exact for numbers below 2^53). */
export const holds = (permissions, mask) => {
  const bits = BigInt(Math.trunc(Number(permissions) || 0));
  return (bits & BigInt(ADMINISTRATOR)) !== 0n || (bits & BigInt(mask)) === BigInt(mask);
};

const nowSeconds = () => Math.floor(Date.now() / 1000);

/** The realm's channel data, made on first use (the default channels come with the realm list side). */
export function channelState(server) {
  const d = server.data;
  d.channels ??= [
    { id: 'general', name: 'general', type: 'text', position: 0 },
    { id: 'rules', name: 'rules', type: 'rules', position: 1 },
  ];
  d.categories ??= [];
  d.messages ??= {};
  d.pins ??= {};
  d.threads ??= [];
  d.prefs ??= {};
  d.scheduled ??= [];
  d.messageSeq ??= 0;
  d.sendDrops ??= 0;
  d.threadFailures ??= 0;
  return d;
}

const sorted = (list) => [...list].sort((a, b) => (a.position ?? 0) - (b.position ?? 0));

/** A channel as the member sees it: `effective_permissions` only when the fixture sets one. */
function channelReply(c, m) {
  const { effectiveByUser, ...rest } = c;
  const out = { description: '', category_id: null, nsfw: false, slowmode: 0, forum_layout: null, ...rest };
  const own = effectiveByUser?.[m.id];
  if (own !== undefined) out.effective_permissions = own;
  return out;
}

function findChannel(server, id) {
  const c = channelState(server).channels.find((x) => x.id === id);
  if (!c) fail(404, 'Channel not found');
  return c;
}

const slug = (name) => name.trim().toLowerCase().replace(/\s+/g, '-').replace(/[^a-z0-9_-]/g, '');

function requireManager(m) {
  if (!holds(m.permissions, MANAGE_CHANNELS)) fail(403, 'Missing permission: manage_channels');
}

/** A message record as the realm sends it. */
export function newMessage(server, { channelId, member, content = '', created_at = nowSeconds(), extra = {} }) {
  const d = channelState(server);
  d.messageSeq += 1;
  return {
    id: `m${d.messageSeq}`,
    channel_id: channelId,
    thread_id: null,
    user_id: member.id,
    username: member.username,
    display_name: null,
    avatar: null,
    verified: false,
    is_bot: false,
    is_owner: member.isOwner ? 1 : 0,
    content,
    edited: 0,
    embeds_enabled: 1,
    message_type: 'user',
    created_at,
    attachments: null,
    reactions: [],
    reply_to: null,
    scheduled_at: null,
    client_nonce: null,
    ...extra,
  };
}

function appendMessage(server, message) {
  const d = channelState(server);
  (d.messages[message.channel_id] ??= []).push(message);
  return message;
}

function findMessage(server, id) {
  for (const list of Object.values(channelState(server).messages)) {
    const m = list.find((x) => x.id === id);
    if (m) return { message: m, list };
  }
  return null;
}

/** A forum post as the realm lists it: the thread, its body message's author and text, replies and cover. */
function forumPost(server, t) {
  const all = Object.values(channelState(server).messages).flat();
  const body = all.find((x) => x.id === t.parent_message_id);
  return {
    ...t,
    author_username: body?.username ?? '',
    author_avatar: body?.avatar ?? null,
    author_account_type: 'local',
    author_display_name: body?.display_name ?? null,
    preview_content: body?.content ?? '',
    reply_count: all.filter((x) => x.thread_id === t.id).length,
    cover_image: t.cover_image ?? null,
    body_attachments: body?.attachments ?? null,
  };
}

/** Routes of a realm; `requireMember(ctx)` answers the signed-in member or fails. Registered before the realm-list side. */
export function addRealmChannelRoutes(router, requireMember) {
  router.add('GET', '/api/channels', async (ctx) => {
    const m = await requireMember(ctx);
    return sorted(channelState(ctx.server).channels).map((c) => channelReply(c, m));
  });

  router.add('POST', '/api/channels', async (ctx) => {
    const m = await requireMember(ctx);
    requireManager(m);
    const { name, description = '', type = 'basic', categoryId = null, allowDisplayName = false } = ctx.body ?? {};
    if (typeof name !== 'string' || !name.trim()) fail(400, 'Channel name is required');
    const d = channelState(ctx.server);
    const id = `ch${++d.messageSeq}`;
    const channel = { id, name: allowDisplayName ? name.trim() : slug(name), description, type, category_id: categoryId, position: d.channels.length };
    d.channels.push(channel);
    return channelReply(channel, m);
  });

  router.add('PATCH', '/api/channels/:id/prefs', async (ctx) => {
    const m = await requireMember(ctx);
    const d = channelState(ctx.server);
    findChannel(ctx.server, ctx.params.id);
    const { muted, lastReadAt } = ctx.body ?? {};
    if (muted === undefined && lastReadAt === undefined) fail(400, 'lastReadAt must be a number');
    if (lastReadAt !== undefined && typeof lastReadAt !== 'number') fail(400, 'lastReadAt must be a number');
    if (muted !== undefined && typeof muted !== 'boolean') fail(400, 'muted must be a boolean');
    const key = `${m.id}:${ctx.params.id}`;
    const prefs = (d.prefs[key] ??= { muted: false, lastReadAt: null });
    if (muted !== undefined) prefs.muted = muted;
    if (lastReadAt !== undefined) {
      prefs.lastReadAt = lastReadAt;
      (d.readMarks ??= {})[key] = lastReadAt;
    }
    return { ok: true, ...prefs };
  });

  router.add('PATCH', '/api/channels/:id', async (ctx) => {
    const m = await requireMember(ctx);
    requireManager(m);
    const c = findChannel(ctx.server, ctx.params.id);
    const b = ctx.body ?? {};
    if (b.position !== undefined) c.position = Number(b.position);
    if (b.categoryId !== undefined) c.category_id = b.categoryId;
    if (typeof b.name === 'string') c.name = b.allowDisplayName ? b.name.trim() : slug(b.name);
    if (typeof b.description === 'string') c.description = b.description;
    if (typeof b.type === 'string') c.type = b.type;
    if (typeof b.nsfw === 'boolean') c.nsfw = b.nsfw;
    if (typeof b.forumLayout === 'string' || b.forumLayout === null) c.forum_layout = b.forumLayout;
    return channelReply(c, m);
  });

  router.add('POST', '/api/channels/:id/duplicate', async (ctx) => {
    const m = await requireMember(ctx);
    requireManager(m);
    const c = findChannel(ctx.server, ctx.params.id);
    const d = channelState(ctx.server);
    const copy = { ...c, id: `ch${++d.messageSeq}`, name: `${c.name}-copy`, position: d.channels.length };
    d.channels.push(copy);
    return channelReply(copy, m);
  });

  router.add('DELETE', '/api/channels/:id', async (ctx) => {
    const m = await requireMember(ctx);
    requireManager(m);
    findChannel(ctx.server, ctx.params.id);
    const d = channelState(ctx.server);
    d.channels = d.channels.filter((c) => c.id !== ctx.params.id);
    delete d.messages[ctx.params.id];
    return { ok: true };
  });

  router.add('POST', '/api/channels/:id/pins', async (ctx) => {
    await requireMember(ctx);
    findChannel(ctx.server, ctx.params.id);
    const found = findMessage(ctx.server, String(ctx.body?.messageId ?? ''));
    if (!found) fail(404, 'Message not found');
    const pins = (channelState(ctx.server).pins[ctx.params.id] ??= []);
    if (!pins.some((p) => p.message_id === found.message.id)) {
      pins.push({ message_id: found.message.id, username: found.message.username, created_at: found.message.created_at, content: found.message.content });
    }
    return { ok: true };
  });

  router.add('DELETE', '/api/channels/:id/pins/:messageId', async (ctx) => {
    await requireMember(ctx);
    const d = channelState(ctx.server);
    d.pins[ctx.params.id] = (d.pins[ctx.params.id] ?? []).filter((p) => p.message_id !== ctx.params.messageId);
    return { ok: true };
  });

  router.add('GET', '/api/categories', async (ctx) => {
    await requireMember(ctx);
    return sorted(channelState(ctx.server).categories);
  });

  router.add('POST', '/api/categories', async (ctx) => {
    requireManager(await requireMember(ctx));
    const name = ctx.body?.name;
    if (typeof name !== 'string' || !name.trim()) fail(400, 'Category name is required');
    const d = channelState(ctx.server);
    const category = { id: `cat${++d.messageSeq}`, name: name.trim(), position: d.categories.length };
    d.categories.push(category);
    return category;
  });

  router.add('PATCH', '/api/categories/:id', async (ctx) => {
    requireManager(await requireMember(ctx));
    const category = channelState(ctx.server).categories.find((c) => c.id === ctx.params.id);
    if (!category) fail(404, 'Category not found');
    if (typeof ctx.body?.name === 'string') category.name = ctx.body.name;
    if (ctx.body?.position !== undefined) category.position = Number(ctx.body.position);
    return category;
  });

  router.add('DELETE', '/api/categories/:id', async (ctx) => {
    requireManager(await requireMember(ctx));
    const d = channelState(ctx.server);
    d.categories = d.categories.filter((c) => c.id !== ctx.params.id);
    for (const c of d.channels) if (c.category_id === ctx.params.id) c.category_id = null;
    return { ok: true };
  });

  // History: oldest first, the newest `limit` messages older than `before` (seconds, exclusive).
  router.add('GET', '/api/messages/:channelId', async (ctx) => {
    const m = await requireMember(ctx);
    const c = findChannel(ctx.server, ctx.params.channelId);
    const effective = c.effectiveByUser?.[m.id];
    if (effective !== undefined && !holds(effective, 2)) fail(403, 'Missing permission: read_chat_history');
    const limit = Math.min(PAGE_LIMIT, Math.max(1, Number(ctx.query.get('limit')) || 50));
    const beforeText = ctx.query.get('before');
    const before = beforeText === null ? Infinity : Number(beforeText);
    // Seeded records may have any shape (a hostile realm): those without a numeric time come with every page.
    // a thread's messages are its own history, not the channel's (a thread id of the wrong kind names no thread)
    const inThread = (x) => typeof x?.thread_id === 'string' ? x.thread_id !== '' : typeof x?.thread_id === 'number';
    const list = (channelState(ctx.server).messages[c.id] ?? []).filter((x) => !inThread(x) && (typeof x?.created_at !== 'number' || x.created_at < before));
    return list.slice(-limit);
  });

  // Search, newest first: `q` substring, `from` (username or display name), `has` kinds, `mentions`,
  // `date_after` (inclusive) and `date_before`, `before` (cursor, exclusive); pages of `limit`.
  // POST /__test/config {searchNextBefore: false} leaves `nextBefore` out of the replies.
  router.add('GET', '/api/messages/:channelId/search', async (ctx) => {
    await requireMember(ctx);
    const c = findChannel(ctx.server, ctx.params.channelId);
    const q = ctx.query;
    const list = (name) => (q.get(name) ?? '').split(',').map((x) => x.trim().toLowerCase()).filter(Boolean);
    const number = (name, fallback) => (q.get(name) === null ? fallback : Number(q.get(name)));
    const text = (q.get('q') ?? '').toLowerCase();
    const from = list('from');
    const has = list('has');
    const mentions = list('mentions');
    const after = number('date_after', -Infinity);
    const dateBefore = number('date_before', Infinity);
    const cursor = number('before', Infinity);
    const limit = Math.min(100, Math.max(1, number('limit', 25) || 25));
    const kinds = (m) => {
      const types = (m.attachments ?? []).map((a) => String(a.mime ?? a.type ?? ''));
      const out = new Set();
      if (types.some((t) => t.startsWith('image/'))) out.add('image');
      if (types.some((t) => t.startsWith('video/'))) out.add('video');
      if (types.length) out.add('file');
      if (/https?:\/\//i.test(m.content ?? '')) {
        out.add('link');
        out.add('embed');
      }
      if (m.forwarded_from_id || m.forward_meta) out.add('forward');
      return out;
    };
    const hits = (channelState(ctx.server).messages[c.id] ?? [])
      .filter((m) => !m.thread_id && m.message_type !== 'system' && typeof m.created_at === 'number')
      .filter((m) => !text || String(m.content ?? '').toLowerCase().includes(text))
      .filter((m) => !from.length || from.some((f) => [m.username, m.display_name].some((n) => String(n ?? '').toLowerCase() === f)))
      .filter((m) => !has.length || has.some((k) => kinds(m).has(k)))
      .filter((m) => !mentions.length || mentions.some((who) => String(m.content ?? '').toLowerCase().includes(`@${who}`)))
      .filter((m) => m.created_at >= after && m.created_at < dateBefore && m.created_at < cursor)
      .sort((a, b) => b.created_at - a.created_at || String(b.id).localeCompare(String(a.id)));
    const page = hits.slice(0, limit);
    const results = page.map((m) => ({ id: m.id, content: m.content, created_at: m.created_at, display_name: m.display_name ?? null, username: m.username, avatar: m.avatar ?? null, role_color: m.role_color ?? null }));
    const reply = { results, hasMore: hits.length > limit };
    if (ctx.server.config.searchNextBefore && page.length) reply.nextBefore = page.at(-1).created_at;
    return reply;
  });

  // A forum's posts: each thread with its body message's author and text, reply count and cover.
  router.add('GET', '/api/threads/forum', async (ctx) => {
    await requireMember(ctx);
    const channelId = ctx.query.get('channelId');
    const withArchived = ctx.query.get('archived') === '1';
    const d = channelState(ctx.server);
    return d.threads.filter((t) => t.channel_id === channelId && (withArchived || !t.archived)).map((t) => forumPost(ctx.server, t));
  });

  // The body message of a new forum post (its thread follows with POST /api/threads).
  router.add('POST', '/api/messages/forum', async (ctx) => {
    const m = await requireMember(ctx);
    const { channelId, content, attachments } = ctx.body ?? {};
    const c = findChannel(ctx.server, String(channelId ?? ''));
    if (c.type !== 'forum') fail(400, 'Not a forum channel');
    if (typeof content !== 'string' || !content.trim()) fail(400, 'Content is required');
    const extra = { attachments: Array.isArray(attachments) && attachments.length ? attachments : null, account_type: 'local' };
    return appendMessage(ctx.server, newMessage(ctx.server, { channelId: c.id, member: m, content: content.slice(0, 2000), extra }));
  });

  router.add('GET', '/api/threads', async (ctx) => {
    await requireMember(ctx);
    const channelId = ctx.query.get('channelId');
    return channelState(ctx.server).threads.filter((t) => !channelId || t.channel_id === channelId);
  });

  // A thread's history pages like a channel's: the newest `limit` older than `before` (seconds, exclusive).
  router.add('GET', '/api/threads/:id/messages', async (ctx) => {
    await requireMember(ctx);
    const beforeText = ctx.query.get('before');
    const before = beforeText === null ? Infinity : Number(beforeText);
    const list = Object.values(channelState(ctx.server).messages)
      .flat()
      .filter((x) => x.thread_id === ctx.params.id && x.created_at < before)
      .sort((a, b) => a.created_at - b.created_at);
    return list.slice(-Math.min(PAGE_LIMIT, Number(ctx.query.get('limit')) || 50));
  });

  router.add('POST', '/api/threads', async (ctx) => {
    const m = await requireMember(ctx);
    const { channelId, messageId, name, coverImage = null } = ctx.body ?? {};
    const c = findChannel(ctx.server, String(channelId ?? ''));
    if (typeof name !== 'string' || !name.trim()) fail(400, 'Thread name is required');
    const d = channelState(ctx.server);
    if (d.threadFailures > 0) {
      d.threadFailures -= 1;
      fail(500, 'Thread could not be created');
    }
    const thread = {
      id: `t${++d.messageSeq}`,
      channel_id: c.id,
      parent_message_id: messageId == null ? null : String(messageId),
      name: name.trim().slice(0, 100),
      created_by: m.id,
      created_at: nowSeconds(),
      archived: 0,
      last_message_at: null,
      cover_image: coverImage,
    };
    d.threads.unshift(thread);
    if (c.type === 'forum') ctx.server.emit('forum:created', forumPost(ctx.server, thread));
    return thread;
  });

  const findThread = (server, id) => {
    const t = channelState(server).threads.find((x) => x.id === id);
    if (!t) fail(404, 'Thread not found');
    return t;
  };

  router.add('PATCH', '/api/threads/:id', async (ctx) => {
    await requireMember(ctx);
    const t = findThread(ctx.server, ctx.params.id);
    const name = ctx.body?.name;
    if (typeof name !== 'string' || !name.trim()) fail(400, 'Thread name is required');
    t.name = name.trim().slice(0, 100);
    return t;
  });

  router.add('DELETE', '/api/threads/:id', async (ctx) => {
    await requireMember(ctx);
    const t = findThread(ctx.server, ctx.params.id);
    const d = channelState(ctx.server);
    d.threads = d.threads.filter((x) => x !== t);
    if (findChannel(ctx.server, t.channel_id).type === 'forum') ctx.server.emit('forum:deleted', { id: t.id, channel_id: t.channel_id });
    for (const [key, list] of Object.entries(d.messages)) d.messages[key] = list.filter((x) => x.thread_id !== t.id);
    return { ok: true };
  });

  for (const action of ['archive', 'unarchive']) {
    router.add('POST', `/api/threads/:id/${action}`, async (ctx) => {
      await requireMember(ctx);
      findThread(ctx.server, ctx.params.id).archived = action === 'archive' ? 1 : 0;
      return { ok: true };
    });
  }

  router.add('POST', '/api/roles/view-as', async (ctx) => {
    const m = await requireMember(ctx);
    const role = (ctx.server.data.roles ?? []).find((r) => String(r.id) === String(ctx.body?.roleId));
    if (!role) fail(404, 'Role not found');
    m.viewAsRole = { roleId: role.id, roleName: role.name };
    return { ok: true };
  });
}

/** The socket events of messages and typing. */
export function channelSocketEvents(memberOf) {
  const broadcast = (server, event, payload) => server.io.emit(event, payload);
  return {
    'message:send': (server, socket, payload, ack) => {
      const member = memberOf(server, socket);
      const p = payload ?? {};
      const channelId = String(p.channelId ?? '');
      if (!member || !channelState(server).channels.some((c) => c.id === channelId)) return ack?.({ ok: false, error: 'Channel not found' });
      const d = channelState(server);
      // POST /__test/message-sends {drop: n}: the next n sends get no answer at all
      if (d.sendDrops > 0) {
        d.sendDrops -= 1;
        return;
      }
      const extra = {
        client_nonce: typeof p.client_nonce === 'string' ? p.client_nonce : null,
        attachments: Array.isArray(p.attachments) && p.attachments.length ? p.attachments : null,
        thread_id: p.threadId ?? null,
        nsfw_tags: Array.isArray(p.nsfwTags) ? p.nsfwTags : [],
        voice_expires_at: p.voice_expires_at ?? null,
        ...originFields(p, (id) => findMessage(server, id)?.message ?? null, d.channels),
      };
      const content = typeof p.content === 'string' ? p.content.slice(0, 2000) : '';
      if (typeof p.scheduled_at === 'number') {
        const message = newMessage(server, { channelId, member, content, extra: { ...extra, scheduled_at: p.scheduled_at } });
        d.scheduled.push(message);
        server.emit('message:scheduled', message, { userId: member.id });
        return ack?.({ ok: true });
      }
      const message = appendMessage(server, newMessage(server, { channelId, member, content, extra }));
      const thread = message.thread_id ? d.threads.find((t) => t.id === message.thread_id) : null;
      if (thread) thread.last_message_at = message.created_at;
      broadcast(server, 'message:new', message);
      ack?.({ ok: true, id: message.id });
    },
    'message:edit': (server, socket, payload) => {
      const member = memberOf(server, socket);
      const found = findMessage(server, String(payload?.messageId ?? ''));
      if (!member || !found || found.message.user_id !== member.id) return;
      found.message.content = String(payload.content ?? '');
      found.message.edited = 1;
      broadcast(server, 'message:edited', { messageId: found.message.id, content: found.message.content, threadId: found.message.thread_id, embeds_enabled: found.message.embeds_enabled });
    },
    'message:delete': (server, socket, payload) => {
      const member = memberOf(server, socket);
      const found = findMessage(server, String(payload?.messageId ?? ''));
      if (!member || !found) return;
      found.list.splice(found.list.indexOf(found.message), 1);
      broadcast(server, 'message:deleted', { messageId: found.message.id, channelId: found.message.channel_id, threadId: found.message.thread_id });
    },
    'message:react': (server, socket, payload) => {
      const member = memberOf(server, socket);
      const found = findMessage(server, String(payload?.messageId ?? ''));
      const emoji = payload?.emoji;
      if (!member || !found || typeof emoji !== 'string') return;
      const reactions = found.message.reactions;
      let r = reactions.find((x) => x.emoji === emoji);
      if (!r) reactions.push((r = { emoji, count: 0, users: [] }));
      r.users = r.users.includes(member.id) ? r.users.filter((u) => u !== member.id) : [...r.users, member.id];
      r.count = r.users.length;
      found.message.reactions = reactions.filter((x) => x.count > 0);
      broadcast(server, 'message:reaction:update', { messageId: found.message.id, threadId: found.message.thread_id, reactions: found.message.reactions });
    },
    'typing:start': (server, socket) => {
      const member = memberOf(server, socket);
      if (member) socket.broadcast.emit('typing:update', { userId: member.id, username: member.username, typing: true });
    },
    'typing:stop': (server, socket) => {
      const member = memberOf(server, socket);
      if (member) socket.broadcast.emit('typing:update', { userId: member.id, username: member.username, typing: false });
    },
  };
}

/** Control routes: message history and other members' messages. */
export function addRealmChannelControlRoutes(router) {
  addPosterRoutes(router, {
    findChannel,
    post: (server, channelId, member, content) => {
      const message = appendMessage(server, newMessage(server, { channelId, member, content }));
      server.emit('message:new', message);
      return message;
    },
  });
  // POST /__test/messages {channelId, count, startAt?, step?, username?}: history, oldest first, `step` seconds apart (default 1).
  router.add('POST', '/__test/messages', ({ body, server }) => {
    const { channelId = 'general', count = 0, startAt = nowSeconds() - 100_000, step = 1, username = 'owner', contents } = body ?? {};
    findChannel(server, channelId);
    const member = server.data.members.find((x) => x.username === username);
    if (!member) fail(400, `no realm member ${username}`);
    const made = [];
    for (let i = 0; i < count; i += 1) {
      const content = Array.isArray(contents) ? contents[i % contents.length] : `message ${i + 1}`;
      made.push(appendMessage(server, newMessage(server, { channelId, member, content, created_at: startAt + Math.floor(i * step) })));
    }
    return { ids: made.map((m) => m.id) };
  });
  // POST /__test/post {channelId, content, username}: a member's message, stored and broadcast as "message:new".
  router.add('POST', '/__test/post', ({ body, server }) => {
    const { channelId = 'general', content = '', username = 'owner' } = body ?? {};
    findChannel(server, channelId);
    const member = server.data.members.find((x) => x.username === username);
    if (!member) fail(400, `no realm member ${username}`);
    const message = appendMessage(server, newMessage(server, { channelId, member, content }));
    server.emit('message:new', message);
    return message;
  });
  // POST /__test/thread-messages {threadId, count, startAt?, step?, username?}: a thread's history, oldest first.
  router.add('POST', '/__test/thread-messages', ({ body, server }) => {
    const { threadId, count = 0, startAt = nowSeconds() - 100_000, step = 1, username = 'owner' } = body ?? {};
    const thread = channelState(server).threads.find((t) => t.id === threadId);
    if (!thread) fail(400, `no thread ${threadId}`);
    const member = server.data.members.find((x) => x.username === username);
    if (!member) fail(400, `no realm member ${username}`);
    const made = [];
    for (let i = 0; i < count; i += 1) {
      const extra = { thread_id: thread.id };
      made.push(appendMessage(server, newMessage(server, { channelId: thread.channel_id, member, content: `reply ${i + 1}`, created_at: startAt + Math.floor(i * step), extra })));
    }
    return { ids: made.map((m) => m.id) };
  });
  // POST /__test/thread-failures {count}: the next `count` POST /api/threads fail with 500.
  router.add('POST', '/__test/thread-failures', ({ body, server }) => {
    channelState(server).threadFailures = Math.max(0, Number(body?.count) || 0);
    return { ok: true };
  });
  // POST /__test/message-sends {drop}: the next `drop` "message:send" events get no answer.
  router.add('POST', '/__test/message-sends', ({ body, server }) => {
    channelState(server).sendDrops = Math.max(0, Number(body?.drop) || 0);
    return { ok: true };
  });
}

/** POST /__test/seed on a realm: `categories`, `roles`, `messages` {channelId: [...]} alongside `channels`. */
export function seedRealmChannels(body, server) {
  const d = channelState(server);
  if (Array.isArray(body.categories)) d.categories = body.categories;
  if (Array.isArray(body.roles)) d.roles = body.roles;
  if (body.messages && typeof body.messages === 'object') for (const [id, list] of Object.entries(body.messages)) d.messages[id] = list;
  if (Array.isArray(body.threads)) d.threads = body.threads;
}
