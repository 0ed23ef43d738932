// The bots side of the replacement realm: the slash commands members can
// invoke and the "interaction:invoke" socket event, answered with an
// acknowledgement a control route chooses; every invocation is recorded.

import { fail } from './http.mjs';

/** The realm's bots and their commands: "Pinger" with "ping [target]" and "roll <sides>". */
export const BOT_COMMANDS = [
  {
    botId: 'bot-pinger',
    name: 'ping',
    description: 'Checks that someone is there',
    options: [{ name: 'target', description: 'Who to ping', required: false }],
    botUsername: 'pinger',
    botDisplayName: 'Pinger',
  },
  {
    botId: 'bot-pinger',
    name: 'roll',
    description: 'Rolls a die',
    options: [{ name: 'sides', description: 'How many sides', required: true }],
    botUsername: 'pinger',
    botDisplayName: 'Pinger',
  },
];

/** The realm's bot data, made on first use. */
function botState(server) {
  const d = server.data;
  d.botCommands ??= structuredClone(BOT_COMMANDS);
  // null: answer "ok" with a fresh interaction id
  d.interactionAck ??= null;
  d.interactions ??= [];
  // user id -> bot id -> {decision, scopes}
  d.botConsents ??= {};
  // user id -> [{botId, botUserId, username, displayName, avatar, unread, lastMessageAt}]
  d.botDms ??= {};
  // user id -> bot id -> [{id, botId, sender, content, created_at}]
  d.botDmMessages ??= {};
  // "ok", or another status the replies to bots are answered with
  d.botDmReplyStatus ??= 'ok';
  return d;
}

const userKey = (member) => String(member.id);

/** Routes of a realm; `requireMember(ctx)` answers the signed-in member or fails. */
export function addRealmBotRoutes(router, requireMember) {
  router.add('GET', '/api/bots/commands', async (ctx) => {
    await requireMember(ctx);
    return { commands: botState(ctx.server).botCommands };
  });
  router.add('GET', '/api/bots/dms', async (ctx) => {
    const me = await requireMember(ctx);
    return { conversations: botState(ctx.server).botDms[userKey(me)] ?? [] };
  });
  router.add('GET', '/api/bots/dms/:botId', async (ctx) => {
    const me = await requireMember(ctx);
    return { messages: botState(ctx.server).botDmMessages[userKey(me)]?.[ctx.params.botId] ?? [] };
  });
  router.add('POST', '/api/bots/dms/:botId/read', async (ctx) => {
    const me = await requireMember(ctx);
    const c = (botState(ctx.server).botDms[userKey(me)] ?? []).find((x) => x.botId === ctx.params.botId);
    if (c) c.unread = 0;
    return { ok: true };
  });
  router.add('GET', '/api/bots/:id/consent', async (ctx) => {
    const me = await requireMember(ctx);
    return { consent: botState(ctx.server).botConsents[userKey(me)]?.[ctx.params.id] ?? null, requestedScopes: ['interactions'] };
  });
  router.add('PUT', '/api/bots/:id/consent', async (ctx) => {
    const me = await requireMember(ctx);
    const b = ctx.body ?? {};
    if (b.decision !== 'allowed' && b.decision !== 'denied') fail(400, 'Invalid decision');
    const d = botState(ctx.server);
    d.botConsents[userKey(me)] ??= {};
    d.botConsents[userKey(me)][ctx.params.id] = { decision: b.decision, scopes: b.scopes ?? {} };
    // an allowed bot answers the next invocation
    if (b.decision === 'allowed' && d.interactionAck?.status === 'consent_required') d.interactionAck = null;
    return { ok: true };
  });
}

/** The socket events of bots. */
export function botSocketEvents() {
  return {
    'interaction:invoke': (server, socket, payload, ack) => {
      const d = botState(server);
      const answer = d.interactionAck ?? { status: 'ok', interactionId: `int-${d.interactions.length + 1}` };
      d.interactions.push({ userId: socket.data.userId, payload: payload ?? null, ack: answer });
      ack?.(answer);
    },
    'bot:dm:reply': (server, socket, payload, ack) => {
      const d = botState(server);
      d.botDmReplies ??= [];
      d.botDmReplies.push({ userId: socket.data.userId, payload: payload ?? null });
      if (d.botDmReplyStatus !== 'ok') return ack?.({ status: d.botDmReplyStatus });
      ack?.({ status: 'ok', id: `bdm-${d.botDmReplies.length}` });
    },
  };
}

/** Control routes: the acknowledgement of "interaction:invoke" and the invocations seen. */
export function addRealmBotControlRoutes(router) {
  // POST /__test/interaction-ack {ack}: every later invocation is answered with `ack` as it is; {ack: null} answers "ok" again.
  router.add('POST', '/__test/interaction-ack', ({ body, server }) => {
    const d = botState(server);
    d.interactionAck = body?.ack ?? null;
    return { ok: true };
  });
  // GET /__test/interactions: [{userId, payload, ack}] in the order they came.
  router.add('GET', '/__test/interactions', ({ server }) => botState(server).interactions);
  // POST /__test/bot-dms {userId, conversations?, messages?: {botId: [...]}, replyStatus?}: one user's Bot DMs as given
  router.add('POST', '/__test/bot-dms', ({ body, server }) => {
    const d = botState(server);
    const user = String(body?.userId);
    if (Array.isArray(body?.conversations)) d.botDms[user] = structuredClone(body.conversations);
    if (body?.messages && typeof body.messages === 'object') d.botDmMessages[user] = structuredClone(body.messages);
    if (typeof body?.replyStatus === 'string') d.botDmReplyStatus = body.replyStatus;
    return { ok: true };
  });
  // GET /__test/bot-consents: {userId: {botId: {decision, scopes}}}
  router.add('GET', '/__test/bot-consents', ({ server }) => botState(server).botConsents);
  // GET /__test/bot-dm-replies: [{userId, payload}]
  router.add('GET', '/__test/bot-dm-replies', ({ server }) => botState(server).botDmReplies ?? []);
}
