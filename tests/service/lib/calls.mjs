// Direct and group calls as the central server brokers them on its socket:
// the caller's "call:initiate" rings the other side, answers, state updates
// and ends are relayed, a member whose last socket drops "leaves" (the others
// are told and may be offered a rejoin) and is back when a socket connects
// again. Group calls live per group chat. The call media comes from the media
// server (when the service runs with one): a room "call:{callId}" whose
// identities are the central user ids.
//
// Rules the client leaves to the server, as this service plays them:
// - a call with a user already in a call (ringing or active) answers the caller "call:busy";
// - "call:end" ends a direct call for both; the other side hears the reason given;
// - a dropped member stays in the call; the call ends only when it is ended or a group call's last member leaves.
// Controls: POST /__test/calls {ping: "ack"|"withheld", media: "on"|"off", calls: [seeded call records]}.
import { randomUUID } from 'node:crypto';
import { fail } from './http.mjs';

export const callData = () => ({ calls: [], callControls: { ping: 'ack', media: 'on' } });

const nowSeconds = () => Math.floor(Date.now() / 1000);
const userOf = (server, id) => server.data.users.find((u) => u.id === id) ?? null;
const nameOf = (user) => user?.profile?.displayName || user?.username || null;
const personOf = (server, id) => {
  const u = userOf(server, id);
  return { userId: id, username: u?.username ?? null, displayName: u?.profile?.displayName ?? null, avatar: u?.profile?.avatar ?? null };
};

/** True while the user has a connected socket. */
const online = (server, userId) => (server.io?.sockets.adapter.rooms.get(`user:${userId}`)?.size ?? 0) > 0;

/** The call (ringing or active) the user is a member of, or null. */
const callOfUser = (server, userId) => server.data.calls.find((c) => c.memberIds.includes(userId)) ?? null;
const callById = (server, id) => server.data.calls.find((c) => c.id === id) ?? null;
const dropCall = (server, call) => {
  server.data.calls = server.data.calls.filter((c) => c !== call);
};

const others = (call, userId) => call.memberIds.filter((id) => id !== userId);

function newCall(fields) {
  return { id: `call-${randomUUID()}`, status: 'ringing', startedAt: nowSeconds(), present: [], ...fields };
}

/** The capability of call media under the controls. */
function callCapability(server) {
  const enabled = !!server.media && server.data.callControls.media === 'on';
  return { enabled, configured: !!server.media, contexts: ['dm', 'group'], publicUrl: server.media?.url ?? null, liveKitFallbackContexts: [], ingress: null };
}

export function addCallRoutes(router, { requireUser }) {
  router.add('GET', '/health', () => ({ ok: true }));

  router.add('GET', '/api/calls/active', async (ctx) => {
    const user = await requireUser(ctx);
    const { server } = ctx;
    const activeCalls = server.data.calls
      .filter((c) => c.status === 'active' && c.memberIds.includes(user.id))
      .map((c) => {
        if (c.type === 'group') {
          const group = server.data.groupChats?.find((g) => g.id === c.groupChatId);
          return { callType: 'group', status: c.status, callId: c.id, mediaType: c.mediaType, groupChatId: c.groupChatId, groupName: group?.name ?? null, groupAvatar: group?.avatar ?? null };
        }
        const other = others(c, user.id)[0];
        return { callType: 'dm', status: c.status, callId: c.id, mediaType: c.mediaType, conversationId: c.conversationId, otherUser: personOf(server, other) };
      });
    return { activeCalls };
  });
}

export function addCallControlRoutes(router, server) {
  router.add('POST', '/__test/calls', ({ body }) => {
    const b = body ?? {};
    const controls = server.data.callControls;
    if (b.ping !== undefined) {
      if (!['ack', 'withheld'].includes(b.ping)) fail(400, 'ping must be ack or withheld');
      controls.ping = b.ping;
    }
    if (b.media !== undefined) {
      if (!['on', 'off'].includes(b.media)) fail(400, 'media must be on or off');
      controls.media = b.media;
    }
    // seeded calls: {type: "group", groupChatId, memberIds (usernames), mediaType} or {type: "dm", usernames: [a, b], mediaType}
    for (const c of b.calls ?? []) {
      const idOf = (username) => server.data.users.find((u) => u.username === username)?.id ?? fail(400, `no central user ${username}`);
      if (c.type === 'group') {
        server.data.calls.push(newCall({ type: 'group', status: 'active', groupChatId: c.groupChatId, initiatorId: idOf(c.members[0]), memberIds: c.members.map(idOf), mediaType: c.mediaType ?? 'audio', id: c.callId ?? `call-${randomUUID()}` }));
      } else fail(400, 'only group calls are seeded');
    }
    return { ok: true, calls: server.data.calls };
  });
}

export function callSocketEvents() {
  const emitTo = (server, ids, event, payload) => {
    for (const id of ids) server.emit(event, payload, { userId: id });
  };

  return {
    'call:ping': (server, _socket, _payload, ack) => {
      if (server.data.callControls.ping === 'ack') ack?.({ ok: true });
    },

    'media:v1:capabilities': (server, _socket, _payload, ack) => ack?.({ ok: true, capability: callCapability(server) }),

    'media:v1:token': async (server, socket, payload, ack) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || !call.memberIds.includes(userId) || !callCapability(server).enabled) return ack?.({ ok: false, error: 'No token' });
      const roomName = `call:${call.id}`;
      const user = userOf(server, userId);
      ack?.({
        ok: true,
        token: await server.media.token({ identity: userId, room: roomName, name: user?.username ?? userId }),
        url: server.media.url,
        roomName,
        identity: userId,
        publishSources: ['microphone', 'camera', 'screen_share', 'screen_share_audio'],
      });
    },

    'call:initiate': (server, socket, payload) => {
      const callerId = socket.data.userId;
      const conversation = server.data.dmConversations.find((c) => c.id === payload?.conversationId && c.userIds.includes(callerId));
      if (!conversation) return server.emit('call:error', { error: 'Conversation not found' }, { userId: callerId });
      const calleeId = conversation.userIds.find((id) => id !== callerId);
      if (callOfUser(server, callerId) || callOfUser(server, calleeId)) return server.emit('call:busy', { conversationId: conversation.id }, { userId: callerId });
      const mediaType = payload?.mediaType === 'video' ? 'video' : 'audio';
      const privacyMode = payload?.privacyMode === true;
      const call = newCall({ type: 'dm', conversationId: conversation.id, initiatorId: callerId, memberIds: [callerId, calleeId], mediaType, privacyMode });
      server.data.calls.push(call);
      server.emit('call:initiated', { callId: call.id, conversationId: conversation.id, mediaType, privacyMode }, { userId: callerId });
      const caller = userOf(server, callerId);
      server.emit(
        'call:incoming',
        { callId: call.id, conversationId: conversation.id, callerId, callerName: nameOf(caller), callerAvatar: caller?.profile?.avatar ?? null, mediaType, privacyMode },
        { userId: calleeId },
      );
    },

    'call:answer': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || call.type !== 'dm' || call.status !== 'ringing' || call.initiatorId === userId || !call.memberIds.includes(userId)) return;
      if (payload?.accept === true) {
        call.status = 'active';
        call.startedAt = nowSeconds();
        server.emit('call:accepted', { callId: call.id }, { userId: call.initiatorId });
      } else {
        dropCall(server, call);
        server.emit('call:declined', { callId: call.id, reason: 'declined' }, { userId: call.initiatorId });
      }
    },

    'call:state:update': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || call.type !== 'dm' || !call.memberIds.includes(userId)) return;
      emitTo(server, others(call, userId), 'call:state:update', { callId: call.id, fromUserId: userId, state: payload?.state ?? {} });
    },

    'call:end': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || call.type !== 'dm' || !call.memberIds.includes(userId)) return;
      dropCall(server, call);
      const duration = call.status === 'active' ? nowSeconds() - call.startedAt : 0;
      const reason = typeof payload?.reason === 'string' ? payload.reason : 'ended';
      emitTo(server, others(call, userId), 'call:ended', { callId: call.id, reason, duration });
    },

    'call:rejoin': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || call.type !== 'dm' || call.status !== 'active' || !call.memberIds.includes(userId)) {
        return server.emit('call:rejoin:error', { reason: 'Call not found' }, { userId });
      }
      server.emit('call:rejoined', { callId: call.id }, { userId });
      emitTo(server, others(call, userId), 'call:participant-joined', { callId: call.id, userId });
    },

    'gc:call:initiate': (server, socket, payload) => {
      const userId = socket.data.userId;
      const group = server.data.groupChats?.find((g) => g.id === payload?.groupChatId && g.memberIds.includes(userId));
      if (!group) return server.emit('gc:call:error', { error: 'Group chat not found' }, { userId });
      if (callOfUser(server, userId)) return server.emit('gc:call:error', { error: 'Already in a call' }, { userId });
      const mediaType = payload?.mediaType === 'video' ? 'video' : 'audio';
      const call = newCall({ type: 'group', status: 'active', groupChatId: group.id, initiatorId: userId, memberIds: [userId], mediaType });
      server.data.calls.push(call);
      server.emit('gc:call:initiated', { callId: call.id, groupChatId: group.id, mediaType }, { userId });
      const initiatorName = nameOf(userOf(server, userId));
      emitTo(server, group.memberIds.filter((id) => id !== userId), 'gc:call:started', { callId: call.id, groupChatId: group.id, initiatorId: userId, initiatorName, mediaType });
      server.emit('gc:call:joined', { callId: call.id, participants: [personOf(server, userId)] }, { userId });
    },

    'gc:call:join': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      const group = call && server.data.groupChats?.find((g) => g.id === call.groupChatId);
      if (!call || call.type !== 'group' || !group?.memberIds.includes(userId)) return server.emit('gc:call:error', { error: 'Call not found' }, { userId });
      const fresh = !call.memberIds.includes(userId);
      if (fresh) call.memberIds.push(userId);
      server.emit('gc:call:joined', { callId: call.id, participants: call.memberIds.map((id) => personOf(server, id)) }, { userId });
      if (fresh) emitTo(server, others(call, userId), 'gc:call:participant-joined', { callId: call.id, ...personOf(server, userId) });
    },

    'gc:call:state:update': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || call.type !== 'group' || !call.memberIds.includes(userId)) return;
      emitTo(server, others(call, userId), 'gc:call:state:update', { callId: call.id, fromUserId: userId, state: payload?.state ?? {} });
    },

    'gc:call:leave': (server, socket, payload) => {
      const call = callById(server, payload?.callId);
      const userId = socket.data.userId;
      if (!call || call.type !== 'group' || !call.memberIds.includes(userId)) return;
      call.memberIds = others(call, userId);
      emitTo(server, call.memberIds, 'gc:call:participant-left', { callId: call.id, userId });
      if (call.memberIds.length === 0) {
        dropCall(server, call);
        const group = server.data.groupChats?.find((g) => g.id === call.groupChatId);
        emitTo(server, [...(group?.memberIds ?? []), userId], 'gc:call:ended', { callId: call.id });
      }
    },
  };
}

/** A member's last socket closed: the other side of a direct call is told; a ringing call is ended. */
export function callSocketClosed(server, socket) {
  const userId = socket.data.userId;
  if (online(server, userId)) return;
  const call = callOfUser(server, userId);
  if (!call || call.type !== 'dm') return;
  if (call.status === 'ringing') {
    dropCall(server, call);
    for (const id of others(call, userId)) server.emit('call:ended', { callId: call.id, reason: 'disconnected', duration: 0 }, { userId: id });
    return;
  }
  call.away = [...new Set([...(call.away ?? []), userId])];
  for (const id of others(call, userId)) server.emit('call:participant-left', { callId: call.id, userId }, { userId: id });
}

/** A member of a direct call who had dropped is back: the other side hears it. */
export function callSocketOpened(server, socket) {
  const userId = socket.data.userId;
  const call = callOfUser(server, userId);
  if (!call || call.type !== 'dm' || !(call.away ?? []).includes(userId)) return;
  call.away = call.away.filter((id) => id !== userId);
  for (const id of others(call, userId)) server.emit('call:participant-joined', { callId: call.id, userId }, { userId: id });
}
