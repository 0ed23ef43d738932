// The voice side of the replacement realm: who is in which voice channel
// (the join acknowledgement with the caller's `you`, the roster broadcasts and
// the room counts), own and moderator state, the live marks, and scripted
// answers for the voice tests: POST /__test/voice sets how the capability,
// the room token and "voice:join" answer.
import { createServer } from 'node:net';
import { fail } from './http.mjs';
import { channelState, holds } from './channels.mjs';

const CONNECT_TO_VOICE = 2 ** 13;
const MOVE_VOICE_MEMBERS = 2 ** 22;
const SERVER_DEAFEN_MEMBERS = 2 ** 23;
const SERVER_MUTE_MEMBERS = 2 ** 24;

const CONNECT_REFUSAL = 'Missing permission: connect_to_voice';

const CAPABILITY_MODES = ['on', 'off', 'fallback-only'];
const ROUTE_MODES = ['ok', '404'];
const TOKEN_MODES = ['ok', '404', 'hung', 'closed-port', 'bad-signature'];
const JOIN_MODES = ['ok', 'refused', 'withheld', 'late'];

const nowSeconds = () => Math.floor(Date.now() / 1000);

/** The default answers: the capability and token as the media server allows, joins accepted at once. */
function defaultControls() {
  return { capability: 'on', capabilityRoute: 'ok', token: 'ok', join: 'ok', joinError: CONNECT_REFUSAL, lateMs: 13_000, ingress: 'off', ping: 'ok' };
}

/** The realm's voice data, made on first use: rooms by channel id and the test controls. */
export function voiceState(server) {
  const d = server.data;
  d.voice ??= { rooms: new Map(), controls: defaultControls() };
  return d.voice;
}

/** The capability the realm reports under the current controls. */
export function mediaCapability(server) {
  const media = server.media;
  const mode = voiceState(server).controls.capability;
  const contexts = ['voice', 'theater'];
  if (mode === 'off' || !media) return { enabled: false, configured: false, contexts: media ? contexts : [], publicUrl: null, liveKitFallbackContexts: [], ingress: null };
  return {
    enabled: mode === 'on',
    configured: true,
    contexts,
    publicUrl: media.url,
    liveKitFallbackContexts: mode === 'fallback-only' ? contexts : [],
    ingress: voiceState(server).controls.ingress === 'whip' ? { whip: { enabled: true }, maxHeight: 1440 } : null,
  };
}

/** A loopback port nothing listens on (bound, then closed). */
async function closedPort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

/**
 * The room token for `member` under the current controls: "closed-port" points
 * at a port nothing answers on, "bad-signature" signs with another secret.
 * The identity is always the member's realm id, the `you` of a voice join.
 */
export async function mediaToken(server, member, context, channelId) {
  const media = server.media;
  const roomName = `${context}:${channelId}`;
  const identity = String(member.id);
  const mode = voiceState(server).controls.token;
  const grant = { identity, room: roomName, name: member.username };
  const token = mode === 'bad-signature' ? await media.token({ ...grant, secret: 'not-the-server-secret' }) : await media.token(grant);
  return {
    ok: true,
    token,
    url: mode === 'closed-port' ? `ws://127.0.0.1:${await closedPort()}` : media.url,
    roomName,
    identity,
    publishSources: ['microphone', 'camera', 'screen_share', 'screen_share_audio'],
  };
}

const voiceUser = (member, { muted, deafened }) => ({
  id: String(member.id),
  username: member.username,
  avatar: null,
  accountType: member.centralUserId ? 'central' : 'local',
  muted: muted === true,
  deafened: deafened === true,
});

/** The room of a channel: { startedAt (s), entries: Map userId -> { user, socketId }, live: Set }. */
function roomOf(state, channelId, create) {
  let room = state.rooms.get(channelId);
  if (!room && create) {
    room = { startedAt: nowSeconds(), entries: new Map(), live: new Set() };
    state.rooms.set(channelId, room);
  }
  return room ?? null;
}

const usersOf = (room) => [...room.entries.values()].map((e) => e.user);
const roomSummary = (channelId, room) => ({ channelId, count: room.entries.size, users: usersOf(room), liveUserIds: [...room.live], startedAt: room.startedAt });

/** The channel and room the user is in, or null. */
function whereIs(state, userId) {
  for (const [channelId, room] of state.rooms) if (room.entries.has(userId)) return { channelId, room };
  return null;
}

function broadcastCount(server, channelId, room) {
  server.io.emit('voice:room-count', { channelId, count: room.entries.size, startedAt: room.entries.size ? room.startedAt : null });
}

/** Takes `userId` out of its room, telling everyone; answers the channel left, or null. */
function removeUser(server, userId) {
  const state = voiceState(server);
  const at = whereIs(state, userId);
  if (!at) return null;
  const { channelId, room } = at;
  room.entries.delete(userId);
  const wasLive = room.live.delete(userId);
  server.io.emit('voice:user-left', { channelId, userId });
  if (wasLive) server.io.emit('voice:live-sync', { channelId, userIds: [...room.live] });
  broadcastCount(server, channelId, room);
  if (room.entries.size === 0) state.rooms.delete(channelId);
  return channelId;
}

/** Puts the member into `channelId`; answers the join acknowledgement. */
function addUser(server, member, socketId, channelId, flags) {
  const state = voiceState(server);
  const room = roomOf(state, channelId, true);
  const user = voiceUser(member, flags);
  room.entries.set(user.id, { user, socketId });
  server.io.except(socketId).emit('voice:user-joined', { channelId, user });
  broadcastCount(server, channelId, room);
  return { ok: true, channelId, users: usersOf(room), you: user.id, startedAt: room.startedAt, liveUserIds: [...room.live] };
}

const isVoiceChannel = (server, channelId) => channelState(server).channels.some((c) => c.id === channelId && c.type === 'voice');

/** The socket handlers; `memberOf(server, socket)` finds the caller's member record. */
export function voiceSocketEvents(memberOf) {
  const forget = (server, socket) => {
    // a closed socket leaves its room, unless a newer client of the user took the place
    if (socket.data.voiceWatch) return;
    socket.data.voiceWatch = true;
    socket.on('disconnect', () => {
      const state = voiceState(server);
      const at = whereIs(state, String(socket.data.userId));
      if (at && at.room.entries.get(String(socket.data.userId))?.socketId === socket.id) removeUser(server, String(socket.data.userId));
    });
  };

  const moderate = (mask, action) => (server, socket, payload, ack) => {
    const member = memberOf(server, socket);
    if (!member) return ack?.({ ok: false, error: 'Not signed in' });
    if (!holds(member.permissions, mask)) return ack?.({ ok: false, error: 'Missing permission' });
    const error = action(server, payload ?? {});
    ack?.(error ? { ok: false, error } : { ok: true });
  };

  return {
    'voice:join': (server, socket, payload, ack) => {
      const member = memberOf(server, socket);
      const p = payload ?? {};
      const channelId = String(p.channelId ?? '');
      const state = voiceState(server);
      const { join, joinError, lateMs } = state.controls;
      if (!member || !isVoiceChannel(server, channelId)) return ack?.({ ok: false, error: 'Voice channel not found', channelId });
      if (join === 'refused' || !holds(member.permissions, CONNECT_TO_VOICE)) return ack?.({ ok: false, error: join === 'refused' ? joinError : CONNECT_REFUSAL, channelId });
      if (join === 'withheld') return;
      const admit = () => {
        if (!socket.connected) return;
        const userId = String(member.id);
        const before = whereIs(state, userId);
        if (before) {
          const previous = before.room.entries.get(userId).socketId;
          removeUser(server, userId);
          // the user's other client is told it was replaced
          if (previous !== socket.id) server.io.to(previous).emit('voice:force-disconnect', { channelId: before.channelId, reason: 'replaced' });
        }
        forget(server, socket);
        ack?.(addUser(server, member, socket.id, channelId, p));
      };
      if (join === 'late') setTimeout(admit, lateMs);
      else admit();
    },

    'voice:leave': (server, socket, payload) => {
      const userId = String(socket.data.userId);
      const at = whereIs(voiceState(server), userId);
      if (at && at.channelId === String(payload?.channelId ?? '') && at.room.entries.get(userId).socketId === socket.id) removeUser(server, userId);
    },

    'voice:state': (server, socket, payload) => {
      const userId = String(socket.data.userId);
      const at = whereIs(voiceState(server), userId);
      if (!at || at.channelId !== String(payload?.channelId ?? '')) return;
      const { user } = at.room.entries.get(userId);
      user.muted = payload.muted === true;
      user.deafened = payload.deafened === true;
      server.io.emit('voice:user-state', { channelId: at.channelId, userId, muted: user.muted, deafened: user.deafened });
    },

    'voice:live-state': (server, socket, payload) => {
      const userId = String(socket.data.userId);
      const at = whereIs(voiceState(server), userId);
      if (!at || at.channelId !== String(payload?.channelId ?? '')) return;
      if (payload.live === true) at.room.live.add(userId);
      else at.room.live.delete(userId);
      server.io.emit('voice:live-sync', { channelId: at.channelId, userIds: [...at.room.live] });
    },

    'voice:rooms:get': (server, _socket, _payload, ack) => ack?.({ rooms: [...voiceState(server).rooms].map(([id, room]) => roomSummary(id, room)) }),

    // withheld on demand: the status panel then shows no ping
    'voice:ping': (server, _socket, _payload, ack) => {
      if (voiceState(server).controls.ping !== 'withheld') ack?.({ ok: true });
    },

    'voice:mod:state': (server, socket, payload, ack) => {
      const p = payload ?? {};
      const mask = typeof p.deafened === 'boolean' ? SERVER_DEAFEN_MEMBERS : SERVER_MUTE_MEMBERS;
      moderate(mask, () => {
        const userId = String(p.userId ?? '');
        const at = whereIs(voiceState(server), userId);
        if (!at || at.channelId !== String(p.channelId ?? '')) return 'User is not in that voice channel';
        const { user } = at.room.entries.get(userId);
        if (typeof p.muted === 'boolean') user.muted = p.muted;
        if (typeof p.deafened === 'boolean') user.deafened = p.deafened;
        server.io.emit('voice:user-state', { channelId: at.channelId, userId, muted: user.muted, deafened: user.deafened });
        return null;
      })(server, socket, payload, ack);
    },

    'voice:mod:move': moderate(MOVE_VOICE_MEMBERS, (server, p) => {
      const userId = String(p.userId ?? '');
      const to = String(p.toChannelId ?? '');
      const state = voiceState(server);
      const at = whereIs(state, userId);
      if (!at || at.channelId !== String(p.fromChannelId ?? '')) return 'User is not in that voice channel';
      if (!isVoiceChannel(server, to)) return 'Voice channel not found';
      const { user, socketId } = at.room.entries.get(userId);
      const member = server.data.members.find((m) => String(m.id) === userId);
      removeUser(server, userId);
      const reply = addUser(server, member, socketId, to, user);
      server.io.to(socketId).emit('voice:join:ok', reply);
      return null;
    }),

    'voice:mod:disconnect': moderate(MOVE_VOICE_MEMBERS, (server, p) => {
      const userId = String(p.userId ?? '');
      const at = whereIs(voiceState(server), userId);
      if (!at || at.channelId !== String(p.channelId ?? '')) return 'User is not in that voice channel';
      const { socketId } = at.room.entries.get(userId);
      removeUser(server, userId);
      server.io.to(socketId).emit('voice:force-disconnect', { channelId: at.channelId, reason: 'moderator', message: 'You were disconnected from voice by a moderator.' });
      return null;
    }),

    'media:v1:capabilities': (server, _socket, _payload, ack) => ack?.({ ok: true, capability: mediaCapability(server) }),

    'media:v1:token': async (server, socket, payload, ack) => {
      const member = memberOf(server, socket);
      const p = payload ?? {};
      if (!member || !server.media || (p.context !== 'voice' && p.context !== 'theater') || !p.channelId) return ack?.({ ok: false, error: 'No token' });
      try {
        ack?.(await mediaToken(server, member, p.context, String(p.channelId)));
      } catch (e) {
        ack?.({ ok: false, error: e.message });
      }
    },
  };
}

function pick(body, key, allowed, controls) {
  if (body[key] === undefined) return;
  if (!allowed.includes(body[key])) fail(400, `${key} must be one of ${allowed.join(', ')}`);
  controls[key] = body[key];
}

export function addRealmVoiceControlRoutes(router) {
  // POST /__test/voice {capability: on|off|fallback-only, capabilityRoute: ok|404,
  //   token: ok|404|hung|closed-port|bad-signature, join: ok|refused|withheld|late,
  //   joinError?, lateMs?, ingress: off|whip, ping: ok|withheld}: how the media routes, "voice:join" and
  //   "voice:ping" answer (until reset).
  router.add('POST', '/__test/voice', ({ body, server }) => {
    const b = body ?? {};
    const { controls } = voiceState(server);
    pick(b, 'capability', CAPABILITY_MODES, controls);
    pick(b, 'capabilityRoute', ROUTE_MODES, controls);
    pick(b, 'token', TOKEN_MODES, controls);
    pick(b, 'join', JOIN_MODES, controls);
    pick(b, 'ingress', ['off', 'whip'], controls);
    pick(b, 'ping', ['ok', 'withheld'], controls);
    if (typeof b.joinError === 'string') controls.joinError = b.joinError;
    if (Number.isFinite(b.lateMs)) controls.lateMs = Math.max(0, b.lateMs);
    return controls;
  });
  // GET /__test/voice: the rooms with their users and live marks.
  router.add('GET', '/__test/voice', ({ server }) => ({ rooms: [...voiceState(server).rooms].map(([id, room]) => roomSummary(id, room)) }));
}
