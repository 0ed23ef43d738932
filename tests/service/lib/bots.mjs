// The bots side of the replacement realm: the slash commands members can
// invoke and the "interaction:invoke" socket event, answered with an
// acknowledgement a control route chooses; every invocation is recorded.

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
  return d;
}

/** Routes of a realm; `requireMember(ctx)` answers the signed-in member or fails. */
export function addRealmBotRoutes(router, requireMember) {
  router.add('GET', '/api/bots/commands', async (ctx) => {
    await requireMember(ctx);
    return { commands: botState(ctx.server).botCommands };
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
}
