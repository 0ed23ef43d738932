// The theater side of the replacement realm: a room per theater channel with
// its members, host, queue, votes and playback state; the join acknowledgement
// (refused or withheld on demand), broadcasts to the room, kicks, reactions and
// the rooms snapshot; the queue routes, links "downloaded" in steps and then
// played from the service's WebM clip, uploads (size check with the limit and
// the owner's bypass, a multipart upload whose reply can be held back) and
// "/uploads/theater/..." with Range and the realm token.
// POST /__test/theater sets the controls; POST /__test/theater/sync pushes a
// scripted "theater:sync".
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { fail } from './http.mjs';
import { Reply } from './listener.mjs';
import { channelState, holds } from './channels.mjs';
import { multipartParts } from './media.mjs';

const MANAGE_CHANNELS = 2 ** 40;
const PLAY_IN_THEATER = 2 ** 47;

export const THEATER_CLIP = fileURLToPath(new URL('../fixtures/theater-clip.webm', import.meta.url));
/** The clip's length, as made by fixtures/make-theater-clip.sh. */
export const CLIP_DURATION_MS = 120_000;

const JOIN_MODES = ['ok', 'refused', 'silent'];

function defaultControls() {
  return {
    join: 'ok',
    joinError: null,
    uploadLimitMb: 500,
    canBypass: null,
    uploadReplyDelayMs: 0,
    downloadStepMs: 150,
    // a link becomes the current item while it is still downloading (else only once ready)
    playWhileDownloading: false,
    // a download stops with an error once it reaches this share (null: never)
    downloadFailsAt: null,
    autoAdvanceMs: 3000,
  };
}

export function theaterState(server) {
  const d = server.data;
  d.theaterRooms ??= { rooms: new Map(), controls: defaultControls(), itemSeq: 0, uploads: {} };
  return d.theaterRooms;
}

const settingsOf = (server, channelId) => {
  const t = channelState(server).theater?.[channelId];
  return { settings: t?.settings ?? { theater_open_queuing: 0, theater_auto_advance: 1, theater_skip_voting_enabled: 0, theater_queue_voting_enabled: 0 }, domains: t?.domains ?? [] };
};

const roomKey = (channelId) => `theater:${channelId}`;

function roomOf(server, channelId) {
  const rooms = theaterState(server).rooms;
  let room = rooms.get(channelId);
  if (!room) {
    room = {
      channelId,
      members: new Map(),
      startedAt: null,
      hostUserId: null,
      queue: [],
      skipVotes: new Set(),
      state: { current_item_id: null, position_ms: 0, duration_ms: 0, playing: false, updated_at: Date.now(), videoUrl: null, pendingAutoAdvance: null },
      timers: new Set(),
    };
    rooms.set(channelId, room);
  }
  return room;
}

const publicUser = (entry) => ({ ...entry.user });

function stateRecord(room) {
  return { channel_id: room.channelId, ...room.state, host_user_id: room.hostUserId };
}

function syncPayload(room) {
  const s = room.state;
  return {
    channelId: room.channelId,
    currentItemId: s.current_item_id,
    positionMs: s.position_ms,
    durationMs: s.duration_ms,
    playing: s.playing,
    updatedAt: s.updated_at,
    hostUserId: room.hostUserId,
    videoUrl: s.videoUrl,
    pendingAutoAdvance: s.pendingAutoAdvance,
  };
}

const broadcastSync = (server, room) => server.io.to(roomKey(room.channelId)).emit('theater:sync', syncPayload(room));

function broadcastRoomUsers(server, room) {
  server.io.emit('theater:room-users', { channelId: room.channelId, users: [...room.members.values()].map(publicUser), startedAt: room.startedAt });
}

function queueReply(room, userId) {
  return room.queue.map((item) => ({
    id: item.id,
    title: item.title,
    thumbnail_url: null,
    duration_seconds: item.duration_seconds,
    added_by: item.added_by,
    added_by_username: item.added_by_username,
    cache_status: item.cache_status,
    cache_progress: item.cache_progress,
    votes: item.votes.size,
    myVote: item.votes.has(userId),
  }));
}

const queueUpdated = (server, room) => server.io.to(roomKey(room.channelId)).emit('theater:queue-updated', { channelId: room.channelId });

/** The next ready item by votes (then by order), not played and not current. */
function nextItem(room) {
  const waiting = room.queue.filter((i) => i.cache_status === 'ready' && i.id !== room.state.current_item_id);
  return waiting.sort((a, b) => b.votes.size - a.votes.size || a.seq - b.seq)[0] ?? null;
}

function play(server, room, item) {
  room.skipVotes.clear();
  room.state = {
    current_item_id: item?.id ?? null,
    position_ms: 0,
    duration_ms: item?.duration_seconds ? item.duration_seconds * 1000 : 0,
    playing: Boolean(item),
    updated_at: Date.now(),
    videoUrl: item?.videoUrl ?? null,
    pendingAutoAdvance: null,
  };
  broadcastSync(server, room);
}

/** The current item is done: marked played and left out; the next one plays. */
function advance(server, room) {
  const current = room.queue.find((i) => i.id === room.state.current_item_id);
  if (current) room.queue = room.queue.filter((i) => i !== current);
  play(server, room, nextItem(room));
  queueUpdated(server, room);
}

function later(room, ms, fn) {
  const timer = setTimeout(() => {
    room.timers.delete(timer);
    fn();
  }, ms);
  timer.unref?.();
  room.timers.add(timer);
}

function startIfIdle(server, room) {
  if (!room.state.current_item_id) {
    const item = nextItem(room);
    if (item) play(server, room, item);
  }
}

function newItem(server, room, member, fields) {
  const t = theaterState(server);
  t.itemSeq += 1;
  const item = {
    id: `item-${t.itemSeq}`,
    seq: t.itemSeq,
    title: fields.title,
    duration_seconds: fields.duration_seconds ?? null,
    added_by: String(member.id),
    added_by_username: member.username,
    cache_status: fields.cache_status,
    cache_progress: fields.cache_progress ?? 0,
    votes: new Set(),
    videoUrl: fields.videoUrl ?? null,
  };
  room.queue.push(item);
  return item;
}

/** A link "downloads" in steps of 25 %, then plays from the service's clip. */
function download(server, room, item) {
  const controls = theaterState(server).controls;
  const step = () => {
    if (!room.queue.includes(item)) return;
    item.cache_progress = Math.min(100, item.cache_progress + 25);
    if (controls.downloadFailsAt !== null && item.cache_progress >= controls.downloadFailsAt) {
      item.cache_status = 'error';
      queueUpdated(server, room);
      return;
    }
    if (item.cache_progress >= 100) {
      item.cache_status = 'ready';
      item.videoUrl = '/uploads/theater/clip.webm';
      item.duration_seconds = CLIP_DURATION_MS / 1000;
      queueUpdated(server, room);
      if (room.state.current_item_id === item.id) play(server, room, item);
      else startIfIdle(server, room);
      return;
    }
    queueUpdated(server, room);
    later(room, theaterState(server).controls.downloadStepMs, step);
  };
  later(room, theaterState(server).controls.downloadStepMs, step);
}

const isManager = (m) => holds(m.permissions, MANAGE_CHANNELS);
const mayManageQueue = (m, room) => isManager(m) || holds(m.permissions, PLAY_IN_THEATER) || room.hostUserId === String(m.id);
const mayControl = (m, room) => isManager(m) || room.hostUserId === String(m.id);
const isOwner = (m) => m.isOwner === true || m.role === 'owner';

function removeMember(server, room, userId) {
  const entry = room.members.get(userId);
  if (!entry) return;
  room.members.delete(userId);
  server.io.in(entry.socketId).socketsLeave(roomKey(room.channelId));
  server.io.to(roomKey(room.channelId)).emit('theater:user-left', { channelId: room.channelId, userId });
  if (room.hostUserId === userId) {
    room.hostUserId = room.members.keys().next().value ?? null;
    server.io.to(roomKey(room.channelId)).emit('theater:host-changed', { channelId: room.channelId, hostUserId: room.hostUserId });
  }
  if (room.members.size === 0) room.startedAt = null;
  broadcastRoomUsers(server, room);
}

function whereIs(server, userId) {
  for (const room of theaterState(server).rooms.values()) if (room.members.has(userId)) return room;
  return null;
}

export function theaterSocketEvents(memberOf) {
  const watch = (server, socket) => {
    if (socket.data.theaterWatch) return;
    socket.data.theaterWatch = true;
    socket.on('disconnect', () => {
      const userId = String(socket.data.userId);
      const room = whereIs(server, userId);
      if (room && room.members.get(userId)?.socketId === socket.id) removeMember(server, room, userId);
    });
  };
  const joinedRoom = (server, socket, payload) => {
    const room = theaterState(server).rooms.get(String(payload?.channelId ?? ''));
    return room && room.members.get(String(socket.data.userId))?.socketId === socket.id ? room : null;
  };
  const ownState = (field, key) => (server, socket, payload) => {
    const room = joinedRoom(server, socket, payload);
    if (!room || typeof payload?.[field] !== 'boolean') return;
    const userId = String(socket.data.userId);
    const user = room.members.get(userId).user;
    user[key] = payload[field];
    if (key === 'micEnabled') user.muted = !payload[field] || user.deafened;
    if (key === 'deafened') user.muted = payload[field] || !user.micEnabled;
    const change = { channelId: room.channelId, userId, [key]: payload[field], muted: user.muted };
    server.io.to(roomKey(room.channelId)).emit('theater:user-state', change);
  };
  return {
    'theater:join': (server, socket, payload, ack) => {
      watch(server, socket);
      const member = memberOf(server, socket);
      const channelId = String(payload?.channelId ?? '');
      const controls = theaterState(server).controls;
      if (controls.join === 'silent') return;
      if (controls.join === 'refused') return ack?.({ ok: false, ...(controls.joinError ? { error: controls.joinError } : {}) });
      const channel = channelState(server).channels.find((c) => c.id === channelId && c.type === 'theater');
      if (!member || !channel) return ack?.({ ok: false, error: 'Theater channel not found' });
      const userId = String(member.id);
      const before = whereIs(server, userId);
      if (before) removeMember(server, before, userId);
      const room = roomOf(server, channelId);
      const user = { id: userId, username: member.username, avatar: null, accountType: member.centralUserId ? 'central' : 'local', roleColor: null, cameraEnabled: false, micEnabled: false, deafened: false, muted: true };
      room.members.set(userId, { user, socketId: socket.id });
      room.startedAt ??= Date.now();
      if (!room.hostUserId) room.hostUserId = userId;
      socket.join(roomKey(channelId));
      socket.to(roomKey(channelId)).emit('theater:user-joined', { channelId, user });
      broadcastRoomUsers(server, room);
      ack?.({
        ok: true,
        users: [...room.members.values()].map(publicUser),
        you: userId,
        startedAt: room.startedAt,
        queue: queueReply(room, userId),
        state: stateRecord(room),
      });
    },
    'theater:leave': (server, socket, payload) => {
      const room = joinedRoom(server, socket, payload);
      if (room) removeMember(server, room, String(socket.data.userId));
    },
    'theater:state': (server, socket, payload) => {
      const room = joinedRoom(server, socket, payload);
      const member = memberOf(server, socket);
      if (!room || !member || !mayControl(member, room)) return;
      const s = room.state;
      // a report about another item than the current one comes too late
      if (payload.currentItemId !== undefined && payload.currentItemId !== s.current_item_id) return;
      const now = Date.now();
      const where = s.playing ? s.position_ms + (now - s.updated_at) : s.position_ms;
      const position = Number.isFinite(payload.positionMs) ? Math.max(0, payload.positionMs) : where;
      if (Number.isFinite(payload.durationMs) && payload.durationMs > 0) s.duration_ms = payload.durationMs;
      s.position_ms = Math.round(position);
      if (typeof payload.playing === 'boolean') s.playing = payload.playing;
      s.updated_at = now;
      const ended = !s.playing && s.duration_ms > 0 && s.position_ms >= s.duration_ms - 500;
      const next = ended ? nextItem(room) : null;
      const { settings } = settingsOf(server, room.channelId);
      if (ended && next && Number(settings.theater_auto_advance) && !s.pendingAutoAdvance) {
        const ms = theaterState(server).controls.autoAdvanceMs;
        s.pendingAutoAdvance = { startedAt: now, endsAt: now + ms, nextTitle: next.title, nextAddedByUsername: next.added_by_username };
        const item = s.current_item_id;
        later(room, ms, () => {
          if (room.state.current_item_id === item) advance(server, room);
        });
      }
      broadcastSync(server, room);
    },
    'theater:host:grant': (server, socket, payload) => {
      const room = joinedRoom(server, socket, payload);
      const member = memberOf(server, socket);
      const target = String(payload?.userId ?? '');
      if (!room || !member || !isManager(member) || !room.members.has(target)) return;
      room.hostUserId = target;
      server.io.to(roomKey(room.channelId)).emit('theater:host-changed', { channelId: room.channelId, hostUserId: target });
      broadcastSync(server, room);
    },
    'theater:kick': (server, socket, payload) => {
      const room = joinedRoom(server, socket, payload);
      const member = memberOf(server, socket);
      const target = String(payload?.userId ?? '');
      if (!room || !member || !isManager(member) || target === String(member.id)) return;
      const entry = room.members.get(target);
      if (!entry) return;
      server.io.to(entry.socketId).emit('theater:kicked', { channelId: room.channelId });
      removeMember(server, room, target);
    },
    'theater:reaction': (server, socket, payload) => {
      const room = joinedRoom(server, socket, payload);
      if (!room || typeof payload?.emoji !== 'string') return;
      if (!Number(settingsOf(server, room.channelId).settings.theater_reactions_enabled)) return;
      server.io.to(roomKey(room.channelId)).emit('theater:reaction', { channelId: room.channelId, userId: String(socket.data.userId), emoji: payload.emoji, at: Date.now() });
    },
    'theater:mic-state': ownState('micEnabled', 'micEnabled'),
    'theater:camera-state': ownState('cameraEnabled', 'cameraEnabled'),
    'theater:deafen-state': ownState('deafened', 'deafened'),
    'theater:rooms:get': (server, _socket, _payload, ack) =>
      ack?.({
        rooms: [...theaterState(server).rooms.values()]
          .filter((r) => r.members.size > 0)
          .map((r) => ({ channelId: r.channelId, users: [...r.members.values()].map(publicUser), startedAt: r.startedAt })),
      }),
  };
}

// ---------------------------------------------------------------- HTTP

const YOUTUBE = /^https?:\/\/(?:www\.)?(?:youtube\.com\/watch\?v=|youtu\.be\/)([A-Za-z0-9_-]{6,})/i;

export function addRealmTheaterRoutes(router, requireMember) {
  const joined = async (ctx) => {
    const member = await requireMember(ctx);
    const channel = channelState(ctx.server).channels.find((c) => c.id === ctx.params.id && c.type === 'theater');
    if (!channel) fail(404, 'Theater channel not found');
    return { member, room: roomOf(ctx.server, channel.id) };
  };
  const itemOf = (room, id) => room.queue.find((i) => i.id === id) ?? fail(404, 'Queue item not found');

  router.add('GET', '/api/theater/:id/queue', async (ctx) => {
    const { member, room } = await joined(ctx);
    return { queue: queueReply(room, String(member.id)) };
  });

  router.add('POST', '/api/theater/:id/queue', async (ctx) => {
    const { member, room } = await joined(ctx);
    const { settings, domains } = settingsOf(ctx.server, room.channelId);
    if (!mayManageQueue(member, room) && !Number(settings.theater_open_queuing)) fail(403, 'You cannot add to this queue');
    const url = typeof ctx.body?.url === 'string' ? ctx.body.url.trim() : '';
    let parsed;
    try {
      parsed = new URL(url);
    } catch {
      fail(400, 'Invalid video URL');
    }
    if (!/^https?:$/.test(parsed.protocol)) fail(400, 'Invalid video URL');
    const yt = YOUTUBE.exec(url);
    if (!yt && domains.length > 0 && !domains.some((d) => parsed.hostname === d || parsed.hostname.endsWith(`.${d}`))) fail(400, 'Domain not allowed');
    if (yt) {
      newItem(ctx.server, room, member, { title: `YouTube ${yt[1]}`, cache_status: 'ready', cache_progress: 100, videoUrl: `youtube:${yt[1]}` });
      queueUpdated(ctx.server, room);
      startIfIdle(ctx.server, room);
    } else {
      const item = newItem(ctx.server, room, member, { title: decodeURIComponent(parsed.pathname.split('/').pop() || parsed.hostname), cache_status: 'downloading', cache_progress: 0 });
      if (theaterState(ctx.server).controls.playWhileDownloading && !room.state.current_item_id) {
        play(ctx.server, room, item);
        room.state.playing = false;
        broadcastSync(ctx.server, room);
      }
      queueUpdated(ctx.server, room);
      download(ctx.server, room, item);
    }
    return new Reply(201, { ok: true });
  });

  router.add('DELETE', '/api/theater/:id/queue/:item', async (ctx) => {
    const { member, room } = await joined(ctx);
    const item = itemOf(room, ctx.params.item);
    if (!mayManageQueue(member, room) && item.added_by !== String(member.id)) fail(403, 'You cannot remove this item');
    if (room.state.current_item_id === item.id) advance(ctx.server, room);
    else room.queue = room.queue.filter((i) => i !== item);
    queueUpdated(ctx.server, room);
    return { ok: true };
  });

  for (const method of ['POST', 'DELETE']) {
    router.add(method, '/api/theater/:id/queue/:item/vote', async (ctx) => {
      const { member, room } = await joined(ctx);
      if (!Number(settingsOf(ctx.server, room.channelId).settings.theater_queue_voting_enabled)) fail(403, 'Queue voting is off');
      const item = itemOf(room, ctx.params.item);
      if (method === 'POST') item.votes.add(String(member.id));
      else item.votes.delete(String(member.id));
      queueUpdated(ctx.server, room);
      return { ok: true, votes: item.votes.size };
    });
  }

  router.add('POST', '/api/theater/:id/skip', async (ctx) => {
    const { member, room } = await joined(ctx);
    if (!mayManageQueue(member, room)) fail(403, 'You cannot skip');
    advance(ctx.server, room);
    return { ok: true };
  });

  router.add('POST', '/api/theater/:id/skip-vote', async (ctx) => {
    const { member, room } = await joined(ctx);
    if (!Number(settingsOf(ctx.server, room.channelId).settings.theater_skip_voting_enabled)) fail(403, 'Skip voting is off');
    if (!room.state.current_item_id) fail(400, 'Nothing is playing');
    room.skipVotes.add(String(member.id));
    const needed = Math.floor(Math.max(1, room.members.size) / 2) + 1;
    if (room.skipVotes.size >= needed) advance(ctx.server, room);
    return { ok: true, votes: room.skipVotes.size, needed };
  });

  const tooLarge = (server, member, size, bypass) => {
    const c = theaterState(server).controls;
    const limit = c.uploadLimitMb * 1024 * 1024;
    const canBypass = c.canBypass ?? isOwner(member);
    if (size > limit && !(bypass && canBypass)) {
      fail(413, `File is larger than ${c.uploadLimitMb} MB`, { code: 'THEATER_UPLOAD_TOO_LARGE', canBypass, limitMb: c.uploadLimitMb });
    }
  };

  router.add('POST', '/api/theater/:id/queue/upload/check', async (ctx) => {
    const { member } = await joined(ctx);
    const size = Number(ctx.body?.fileSize);
    if (!Number.isFinite(size) || size < 0 || typeof ctx.body?.fileName !== 'string') fail(400, 'fileName and fileSize are required');
    tooLarge(ctx.server, member, size, ctx.body?.bypassLimit === true);
    return { ok: true };
  });

  router.add('POST', '/api/theater/:id/queue/upload', async (ctx) => {
    const { member, room } = await joined(ctx);
    const parts = multipartParts(ctx.body, ctx.headers['content-type']);
    const video = parts.find((p) => p.name === 'video' && p.filename !== undefined);
    if (!video) fail(400, 'No video uploaded');
    const declared = Number(ctx.headers['x-vantoria-file-size']);
    tooLarge(ctx.server, member, Number.isFinite(declared) ? declared : video.data.length, ctx.headers['x-vantoria-bypass-upload-limit'] === 'true');
    const title = parts.find((p) => p.name === 'title')?.data.toString('utf8') || video.filename;
    const t = theaterState(ctx.server);
    const name = `upload-${Object.keys(t.uploads).length + 1}.webm`;
    t.uploads[name] = { type: video.type || 'video/webm', body: Buffer.from(video.data) };
    const delay = t.controls.uploadReplyDelayMs;
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
    newItem(ctx.server, room, member, { title, cache_status: 'ready', cache_progress: 100, videoUrl: `/uploads/theater/${name}`, duration_seconds: CLIP_DURATION_MS / 1000 });
    queueUpdated(ctx.server, room);
    startIfIdle(ctx.server, room);
    return new Reply(201, { ok: true });
  });

  // the realm's files are read with its token in the address (a <video> sends no header)
  router.add('GET', '/uploads/theater/:name', async (ctx) => {
    await requireMember({ ...ctx, bearer: ctx.query.get('token') || null });
    const t = theaterState(ctx.server);
    const entry = ctx.params.name === 'clip.webm' ? { type: 'video/webm', body: readFileSync(THEATER_CLIP) } : t.uploads[ctx.params.name];
    if (!entry) fail(404, 'Not found');
    const range = /^bytes=(\d*)-(\d*)$/.exec(String(ctx.headers.range ?? ''));
    const size = entry.body.length;
    const base = { 'Content-Type': entry.type, 'Accept-Ranges': 'bytes', 'Cache-Control': 'no-store' };
    if (!range || (range[1] === '' && range[2] === '')) return new Reply(200, entry.body, base);
    const start = range[1] === '' ? Math.max(0, size - Number(range[2])) : Number(range[1]);
    const end = range[1] !== '' && range[2] !== '' ? Math.min(size - 1, Number(range[2])) : size - 1;
    if (start >= size || start > end) return new Reply(416, Buffer.alloc(0), { ...base, 'Content-Range': `bytes */${size}` });
    return new Reply(206, entry.body.subarray(start, end + 1), { ...base, 'Content-Range': `bytes ${start}-${end}/${size}` });
  });
}

export function addRealmTheaterControlRoutes(router) {
  router.add('POST', '/__test/theater', ({ body, server }) => {
    const c = theaterState(server).controls;
    if (body?.join !== undefined && !JOIN_MODES.includes(body.join)) fail(400, `join must be one of ${JOIN_MODES.join(', ')}`);
    for (const key of Object.keys(defaultControls())) if (body && Object.hasOwn(body, key)) c[key] = body[key];
    return { ...c };
  });
  // {channelId, ...sync fields}: sent to the room as it is
  router.add('POST', '/__test/theater/sync', ({ body, server }) => {
    server.io.to(roomKey(String(body?.channelId ?? ''))).emit('theater:sync', body);
    return { ok: true };
  });
  router.add('GET', '/__test/theater', ({ query, server }) => {
    const room = theaterState(server).rooms.get(query.get('channelId') ?? '');
    return room ? { hostUserId: room.hostUserId, members: [...room.members.keys()], state: stateRecord(room), queue: queueReply(room, '') } : null;
  });
}
